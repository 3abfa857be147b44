// Visits an earlier version stored under their id as it was sent, in any case, with each
// provider: a post in another case goes on in that visit without a second document, a
// support package holds it, the export has one entry for it, and a save reads no document.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/strings.h"
#include "base/uuid.h"
#include "json/codec.h"
#include "storage/file_system.h"
#include "storage/paths.h"
#include "storage/peers.h"
#include "storage/provider.h"
#include "storage/test_support.h"
#include "visit/id_forms.h"
#include "visit/persistence.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kBucket[] = "mybucket";
constexpr char kOssId[] = "LTAI5tEarlierNames";
constexpr char kOssKey[] = "earlier-names-oss-key";

// The machine's file system, counting the reads of visit documents (those of names that
// hold none too) and the listings of the visits folder.
class CountingFileSystem final : public storage::FileSystem {
 public:
  size_t visitReads() const { return visit_reads_; }
  size_t visitListings() const { return visit_listings_; }

  Result<storage::FileInfo> Stat(const std::string& path) override { return real().Stat(path); }
  Result<bool> MakeDir(const std::string& path) override { return real().MakeDir(path); }
  Result<std::vector<storage::DirEntry>> ReadDir(const std::string& path) override {
    if (fs::path(path).filename() == "visits") ++visit_listings_;
    return real().ReadDir(path);
  }
  Result<std::string> ReadFile(const std::string& path) override {
    if (fs::path(path).parent_path().filename() == "visits") ++visit_reads_;
    return real().ReadFile(path);
  }
  Result<int> Open(const std::string& path, OpenMode mode) override {
    return real().Open(path, mode);
  }
  Status Write(int fd, std::string_view bytes) override { return real().Write(fd, bytes); }
  Result<int64_t> Size(int fd) override { return real().Size(fd); }
  Status Truncate(int fd, int64_t size) override { return real().Truncate(fd, size); }
  Status Sync(int fd) override { return real().Sync(fd); }
  Status Close(int fd) override { return real().Close(fd); }
  Status Rename(const std::string& from, const std::string& to) override {
    return real().Rename(from, to);
  }
  Status SyncDir(const std::string& path) override { return real().SyncDir(path); }
  Status Remove(const std::string& path) override { return real().Remove(path); }
  Result<int> OpenFolderShared(const std::string& path) override {
    return real().OpenFolderShared(path);
  }
  Result<bool> IsFolderAt(int fd, const std::string& path) override {
    return real().IsFolderAt(fd, path);
  }
  Result<bool> TryExclusiveFolder(int fd) override { return real().TryExclusiveFolder(fd); }
  Status ShareFolder(int fd) override { return real().ShareFolder(fd); }

 private:
  static storage::FileSystem& real() { return storage::PosixFileSystem(); }
  std::atomic<size_t> visit_reads_{0};
  std::atomic<size_t> visit_listings_{0};
};

// A provider's store and the service on it.
class Store {
 public:
  explicit Store(const std::string& provider) : provider_(provider) {
    if (provider == "s3") {
      s3_ = pyra::testing::StartS3rver(dir_.str(), {kBucket});
      aws_ = std::make_unique<pyra::testing::ScopedAwsEnv>(
          std::map<std::string, std::string>{{"AWS_ACCESS_KEY_ID", "S3RVER"},
                                             {"AWS_SECRET_ACCESS_KEY", "S3RVER"},
                                             {"AWS_ENDPOINT_URL_S3", s3_->url()}});
    } else if (provider == "oss") {
      oss_ = pyra::testing::StartFakeOss(kOssId, kOssKey, kBucket);
      oss_env_.push_back(
          std::make_unique<pyra::testing::ScopedEnv>("ALIBABA_ENDPOINT", oss_->url()));
      oss_env_.push_back(std::make_unique<pyra::testing::ScopedEnv>("ALIBABA_ACCESS_ID", kOssId));
      oss_env_.push_back(std::make_unique<pyra::testing::ScopedEnv>("ALIBABA_ACCESS_KEY", kOssKey));
    } else {
      storage::SetLocalFileSystem(&counting_);
    }
    service_ =
        std::make_unique<Service>(stubs_.steps(), provider, provider == "local" ? "." : kBucket);
  }
  ~Store() {
    service_.reset();
    storage::SetLocalFileSystem(nullptr);
  }

  bool local() const { return provider_ == "local"; }
  // The variable that names the object store's endpoint.
  const char* endpointVariable() const {
    return provider_ == "s3" ? "AWS_ENDPOINT_URL_S3" : "ALIBABA_ENDPOINT";
  }
  bool peerStarted() const { return (!s3_ || s3_->port() != 0) && (!oss_ || oss_->port() != 0); }
  Service& service() { return *service_; }
  size_t visitReads() const { return counting_.visitReads(); }
  size_t visitListings() const { return counting_.visitListings(); }

  // The visit as an earlier version stored it under `name`: holding that id, and one
  // measurement of id `item`.
  void putEarlier(const std::string& name, const std::string& item) {
    auto visit = json::Read<model::VisitOutput>(pyra::testing::ReadAll(
        pyra::testing::SourcePath("tests/fixtures/model/visit_output.json")));
    ASSERT_TRUE(visit.ok()) << visit.message();
    visit->Id = name;
    visit->Measurements[0].ID = item;
    auto bytes = AtRest(json::Write(*visit).value());
    ASSERT_TRUE(bytes.ok()) << bytes.message();
    ASSERT_TRUE(
        provider().PutObject(storage::JoinPath(VisitsBucket(), fileName(name)), *bytes).ok());
  }

  // The names in VisitsBucket of the visit of `lower`, as ids.
  std::set<std::string> namesOf(const std::string& lower) {
    std::set<std::string> names;
    auto listed = provider().ListObjects(VisitsBucket());
    EXPECT_TRUE(listed.ok()) << listed.message();
    if (!listed.ok()) return names;
    for (std::string name : *listed) {
      if (!local() && EndsWith(name, ".json")) name.resize(name.size() - 5);
      if (EqualsIgnoreCase(name, lower)) names.insert(name);
    }
    return names;
  }

  // The names in the support folder.
  std::set<std::string> packages() {
    auto listed = provider().ListObjects(storage::Paths().Support);
    if (!listed.ok()) return {};
    return std::set<std::string>(listed->begin(), listed->end());
  }
  // The entry `entry` of the support package `name`, as stored there (decrypted with the
  // local provider).
  std::string packageEntry(const std::string& name, const std::string& entry) {
    auto bytes = provider().GetObject(storage::JoinPath(storage::Paths().Support, name));
    EXPECT_TRUE(bytes.ok()) << bytes.message();
    if (!bytes.ok()) return "";
    const std::string zip = (work_.path() / "package.zip").string();
    pyra::testing::WriteAll(zip, local() ? Decrypt(*bytes) : *bytes);
    std::string text = Shell("unzip -p '" + zip + "' '" + entry + "'");
    return local() ? Decrypt(text) : text;
  }

  std::string fileName(const std::string& id) const { return local() ? id : id + ".json"; }

 private:
  storage::Provider& provider() {
    if (!provider_object_) provider_object_ = storage::GetStorageProvider().value();
    return *provider_object_;
  }

  std::string provider_;
  pyra::testing::TempDir dir_, work_;
  std::unique_ptr<pyra::testing::PeerProcess> s3_, oss_;
  std::unique_ptr<pyra::testing::ScopedAwsEnv> aws_;
  std::vector<std::unique_ptr<pyra::testing::ScopedEnv>> oss_env_;
  CountingFileSystem counting_;
  StubSteps stubs_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<storage::Provider> provider_object_;
};

// The measurement ids of a visit document, each as often as it holds it.
std::multiset<std::string> itemsOf(const std::string& json) {
  auto visit = json::Read<model::VisitOutput>(json);
  EXPECT_TRUE(visit.ok()) << visit.message();
  std::multiset<std::string> items;
  if (!visit.ok()) return items;
  for (const model::MeasurementOutput& m : visit->Measurements) items.insert(m.ID);
  return items;
}

TEST(EarlierNamesTest, AVisitStoredUnderAnyCaseIsOneVisitWhateverTheCaseItIsAskedIn) {
  struct Case {
    const char* what;
    std::vector<Form> stored;
  };
  const Case cases[] = {
      {"lower case", {kLower}},
      {"upper case", {kUpper}},
      {"mixed case", {kMixed}},
      {"mixed beside lower case", {kMixed, kLower}},
      {"upper beside mixed case", {kUpper, kMixed}},
      {"three cases", {kLower, kUpper, kMixed}},
  };
  for (const char* provider : {"local", "s3", "oss"}) {
    SCOPED_TRACE(provider);
    Store store(provider);
    ASSERT_TRUE(store.peerStarted());
    // Every document is stored before the service's first lookup, as an earlier version
    // left them.
    std::vector<std::string> ids;
    std::vector<std::multiset<std::string>> items(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      ids.push_back(NewUuid());
      for (Form form : cases[i].stored) {
        const std::string item = NewUuid();
        store.putEarlier(named(ids[i], form), item);
        items[i].insert(item);
      }
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].what);
      const std::string& lower = ids[i];
      std::set<std::string> names;
      for (Form form : cases[i].stored) names.insert(named(lower, form));
      ASSERT_EQ(store.namesOf(lower), names);
      for (Form asked : {kLower, kUpper, kMixed, kOtherMixed}) {
        const std::string id = named(lower, asked);
        SCOPED_TRACE(id);
        const std::string item = NewUuid();
        const size_t reads = store.visitReads();
        Reply r = store.service().Post("/api/v1/visit", ToJson(MakeVisit(id, {item})));
        ASSERT_EQ(r.status, 200) << r.body;
        items[i].insert(item);
        // The lookup tries the lower-case name, the id as asked, the upper case and each
        // other name stored, once; the save reads none.
        std::set<std::string> tried = names;
        for (Form form : {kLower, asked, kUpper}) tried.insert(named(lower, form));
        if (store.local()) {
          EXPECT_EQ(store.visitReads() - reads, tried.size());
        }
        EXPECT_EQ(store.namesOf(lower), names);
        auto visit = LoadVisitById(id);
        ASSERT_TRUE(visit.ok()) << visit.message();
        EXPECT_EQ(itemsOf(json::Write(*visit).value()), items[i]);
      }

      const std::set<std::string> before = store.packages();
      const std::string asked = named(lower, kOtherMixed);
      Reply s = store.service().Post(
          "/api/v1/support", R"({"visitId":")" + asked + R"(","title":"T","description":"D"})");
      ASSERT_EQ(s.status, 200) << s.body;
      std::set<std::string> added;
      for (const std::string& name : store.packages()) {
        if (!before.count(name)) added.insert(name);
      }
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(itemsOf(store.packageEntry(*added.begin(), asked)), items[i]);
    }

    if (store.local()) {
      ASSERT_EQ(store.service().Get("/api/v1/export").status, 200);
      std::vector<std::string> archives = store.service().Files("export");
      ASSERT_EQ(archives.size(), 1u);
      const std::string zip = (store.service().base() / "export" / archives[0]).string();
      std::multiset<std::string> entries;
      for (const std::string& entry : Split(Shell("zipinfo -1 '" + zip + "'"), '\n')) {
        if (!entry.empty()) entries.insert(ToLower(entry.substr(0, 36)));
      }
      for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(entries.count(ids[i]), 1u);
        std::string listed;
        for (const std::string& entry : Split(Shell("zipinfo -1 '" + zip + "'"), '\n')) {
          if (EqualsIgnoreCase(entry.substr(0, std::min<size_t>(36, entry.size())), ids[i])) {
            listed = entry;
          }
        }
        EXPECT_EQ(itemsOf(Decrypt(Shell("unzip -p '" + zip + "' '" + listed + "'"))), items[i]);
      }
    }
  }
}

// The local folder is listed for earlier names once, by the first lookup, and never again: a
// post costs the same however many visits are kept. What earlier versions left under the
// lower-case name, the id as sent or the id in upper case after that listing is found all the
// same; under another case, after the next start (a configuration of its own).
TEST(EarlierNamesTest, TheLocalFolderIsListedOnceAndDocumentsLeftSinceAreFound) {
  Store store("local");
  const std::string first = NewUuid();
  ASSERT_EQ(store.service().Post("/api/v1/visit", ToJson(MakeVisit(first, {NewUuid()}))).status,
            200);
  const size_t listings = store.visitListings();
  EXPECT_EQ(listings, 1u);
  for (int i = 0; i < 5; ++i) {
    Reply r = store.service().Post("/api/v1/visit", ToJson(MakeVisit(NewUuid(), {NewUuid()})));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  Reply again = store.service().Post("/api/v1/visit", ToJson(MakeVisit(first, {NewUuid()})));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(store.visitListings(), listings);

  struct Case {
    const char* what;
    Form stored;           // left under this case after the listing
    Form asked;            // posted in this case
    std::set<Form> names;  // the names afterwards
  };
  const Case cases[] = {
      {"upper case, asked in lower case", kUpper, kLower, {kUpper}},
      {"mixed case, asked in that case", kMixed, kMixed, {kMixed}},
      {"mixed case, asked in upper case", kMixed, kUpper, {kMixed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string lower = NewUuid(), stored = NewUuid(), posted = NewUuid();
    store.putEarlier(named(lower, c.stored), stored);
    const size_t before = store.visitListings();
    Reply r =
        store.service().Post("/api/v1/visit", ToJson(MakeVisit(named(lower, c.asked), {posted})));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(store.visitListings(), before);
    std::set<std::string> names;
    for (Form form : c.names) names.insert(named(lower, form));
    // Found: the visit goes on in it. Not found (another case): a lower-case document beside
    // it, until the next start reads them as one.
    if (c.stored != c.asked && c.stored != kUpper) names.insert(lower);
    EXPECT_EQ(store.namesOf(lower), names);
    auto visit = LoadVisitById(lower);
    ASSERT_TRUE(visit.ok()) << visit.message();
    const std::multiset<std::string> both{stored, posted};
    if (names.size() == 1) {
      EXPECT_EQ(itemsOf(json::Write(*visit).value()), both);
    }
  }
}

// The first post after the start cannot list the object store: it fails (it never starts
// a second document), and the next post lists again and goes on in the visit.
TEST(EarlierNamesTest, APostWhoseListingFailsChangesNothingAndTheNextOneListsAgain) {
  for (const char* provider : {"s3", "oss"}) {
    SCOPED_TRACE(provider);
    Store store(provider);
    ASSERT_TRUE(store.peerStarted());
    const std::string lower = NewUuid(), stored = NewUuid(), posted = NewUuid();
    const std::string name = named(lower, kMixed);
    store.putEarlier(name, stored);
    {
      pyra::testing::ScopedEnv down(
          store.endpointVariable(),
          "http://127.0.0.1:" + std::to_string(pyra::testing::ClosedPort()));
      Reply r = store.service().Post("/api/v1/visit", ToJson(MakeVisit(lower, {NewUuid()})));
      EXPECT_EQ(r.status, 500) << r.body;
    }
    EXPECT_EQ(store.namesOf(lower), std::set<std::string>{name});
    Reply r = store.service().Post("/api/v1/visit", ToJson(MakeVisit(lower, {posted})));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(store.namesOf(lower), std::set<std::string>{name});
    auto visit = LoadVisitById(lower);
    ASSERT_TRUE(visit.ok()) << visit.message();
    EXPECT_EQ(itemsOf(json::Write(*visit).value()), (std::multiset<std::string>{stored, posted}));
  }
}

}  // namespace
}  // namespace pyra::visit::testing
