/*
 * Checks the persistence functions of a visit against a local folder, an s3rver and a fake OSS
 * store: the names objects are stored under, the bytes they hold, and what a lookup returns or
 * reports. The suite starts the two servers once and shares them, while a test gets its own
 * ProgramData folder, environment variables and configuration. A test typically picks a provider
 * with Use, saves through the functions under test or plants raw objects through a storage
 * provider, then compares Stored and Object with what it expects. Objects left in the shared
 * servers stay for later tests, so the checks work from a set taken beforehand, fresh UUIDs or a
 * folder of their own.
 */
#include "visit/persistence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/uuid.h"
#include "cfg/config.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "model/audit_trail.h"
#include "storage/peers.h"
#include "storage/provider.h"
#include "storage/s3_storage.h"
#include "storage/test_support.h"
#include "visit/id_forms.h"

namespace pyra::visit {
namespace {

namespace fs = std::filesystem;
using pyra::testing::PeerProcess;
using pyra::testing::ReadAll;
using pyra::testing::ScopedAwsEnv;
using pyra::testing::ScopedEnv;
using pyra::testing::TempDir;
using pyra::testing::WriteAll;

// Sixteen bytes, as long as the other key used further down, so a document sealed with that one
// differs in the key's content and not in its length.
constexpr char kKey[] = "0123456789abcdef";
constexpr char kS3KeyId[] = "S3RVER";
constexpr char kS3Secret[] = "persistence-test-secret";
constexpr char kOssId[] = "LTAI5tPersistence";
constexpr char kOssKey[] = "persistence-oss-key";
// The first 15 characters, ZUNO-VUB-000176, are the device serial, which names the folder the page
// is stored in; the whole string is the file name before ".html".
constexpr char kPage[] = "ZUNO-VUB-000176_fot_3b0e5a6c-2f4d-4e8a-9c1b-7d6e5f4a3b2c_I_seg0_summary";

// Uses EXPECT because ASSERT cannot return from a function with a value: a fixture that does not
// decode marks the test failed and gives an empty visit. Tests write to Measurements[0] without a
// check and count on a single verification, so keep at least one measurement and exactly one
// verification in the fixture.
model::VisitOutput FixtureVisit() {
  auto v = json::Read<model::VisitOutput>(
      ReadAll(pyra::testing::SourcePath("tests/fixtures/model/visit_output.json")));
  EXPECT_TRUE(v.ok()) << v.message();
  return v.ok() ? *v : model::VisitOutput{};
}

// The ID in the fixture does not matter, since each test sets its own before saving.
model::VisitInput FixtureInput() {
  auto v = json::Read<model::VisitInput>(
      ReadAll(pyra::testing::SourcePath("tests/fixtures/model/visit_input.json")));
  EXPECT_TRUE(v.ok()) << v.message();
  return v.ok() ? *v : model::VisitInput{};
}

// The three providers, each with the names its store holds: the local folder's files, the
// keys s3rver keeps, the keys of the fake OSS store ("bucket\key" for the object stores).
class PersistenceTest : public ::testing::Test {
 protected:
  // The results of release are owned by the static pointers until TearDownTestSuite. The folder is
  // made first because s3rver is started on it.
  static void SetUpTestSuite() {
    s3_dir_ = new TempDir;
    s3_ = pyra::testing::StartS3rver(s3_dir_->str(), {"mybucket"}).release();
    oss_ = pyra::testing::StartFakeOss(kOssId, kOssKey, "mybucket").release();
  }
  static void TearDownTestSuite() {
    // Deleted in the reverse order of their making, so that s3rver has ended before the folder it
    // writes to is removed.
    delete oss_;
    delete s3_;
    delete s3_dir_;
  }

  // The addresses of the running servers go into the environment here, before the test body makes
  // any provider. saved_ takes the configuration as it was before the first Use.
  PersistenceTest()
      : program_data_("ProgramData", tmp_.str()),
        aws_({{"AWS_ACCESS_KEY_ID", kS3KeyId},
              {"AWS_SECRET_ACCESS_KEY", kS3Secret},
              {"AWS_ENDPOINT_URL_S3", s3_->url()}}),
        oss_endpoint_("ALIBABA_ENDPOINT", oss_->url()),
        oss_id_("ALIBABA_ACCESS_ID", kOssId),
        oss_key_("ALIBABA_ACCESS_KEY", kOssKey),
        saved_(cfg::Get()) {}
  // The body of a destructor runs before the members are destroyed, so the configuration is put
  // back first and the environment variables and the scratch folder follow.
  ~PersistenceTest() override { cfg::Set(saved_); }

  // A port of 0 means that the server never started. A fatal failure in SetUp keeps the test body
  // from running, so the output of the server is shown instead of a row of storage errors.
  void SetUp() override {
    ASSERT_NE(s3_->port(), 0) << "s3rver did not start: " << s3_->output();
    ASSERT_NE(oss_->port(), 0) << "the fake OSS store did not start: " << oss_->output();
  }

  // Changes three fields of the current configuration and sets it again. Calling it with the same
  // values is not idle: the new configuration makes the next lookup in an object store list the
  // earlier names afresh, which the tests of names in other cases depend on.
  static void Use(const std::string& provider, const std::string& bucket) {
    cfg::Config c = cfg::Get();
    c.App.StorageProvider = provider;
    c.App.StorageBucket = bucket;
    c.App.EncryptionKey = kKey;
    cfg::Set(c);
  }

  // Lies under the ProgramData folder of this one test, so the local store starts empty each time,
  // unlike the two shared servers.
  fs::path Base() const { return tmp_.path() / "quenmarot" / "zuno-pyra-local"; }

  // Every object the current provider's store holds, by its full object path.
  std::set<std::string> Stored() const {
    std::set<std::string> out;
    const cfg::StorageKind kind = cfg::Get().App.StorageProvider.kind();
    if (kind == cfg::StorageKind::kS3) {
      // S3rverKeys gives keys without their bucket; it is put in front so that the names have the
      // same form as the paths given to a provider.
      for (const std::string& k : pyra::testing::S3rverKeys(s3_dir_->str(), "mybucket"))
        out.insert("mybucket\\" + k);
    } else if (kind == cfg::StorageKind::kOss) {
      for (const auto& [bucket, keys] : pyra::testing::FakeOssKeys(*oss_)) {
        for (const std::string& k : keys) out.insert(bucket + "\\" + k);
      }
    } else if (fs::exists(Base())) {
      // Nothing may have been stored locally yet, in which case the folder does not exist and the
      // set stays empty; the iterator would throw on a missing folder.
      for (const auto& e : fs::recursive_directory_iterator(Base())) {
        std::string rel = fs::relative(e.path(), Base()).string();
        // Leaves out folders, and files whose path relative to the base begins with ".tmp". The
        // match is at the start only, so a ".tmp" further along a name does not hide the file.
        if (e.is_regular_file() && rel.rfind(".tmp", 0) != 0) {
          // Turns the separators of the host into those of object paths: visits/ID is reported as
          // visits\ID and can be compared with the names of the object stores.
          for (char& c : rel) c = c == '/' ? '\\' : c;
          out.insert(rel);
        }
      }
    }
    return out;
  }

  // The bytes of an object, read back through a provider of its own.
  static std::string Object(const std::string& path) {
    // Asks for a new provider instead of sharing one with the code under test, so the bytes come
    // from the store itself. A failed read is recorded and gives an empty string.
    auto p = storage::GetStorageProvider();
    EXPECT_TRUE(p.ok()) << p.message();
    auto got = (*p)->GetObject(path);
    EXPECT_TRUE(got.ok()) << path << ": " << got.message();
    return got.ok() ? *got : std::string();
  }

  static TempDir* s3_dir_;
  static PeerProcess* s3_;
  static PeerProcess* oss_;
  // Members are built in the order they are declared: tmp_ has to stay ahead of program_data_,
  // which takes its path.
  TempDir tmp_;
  ScopedEnv program_data_;
  ScopedAwsEnv aws_;
  ScopedEnv oss_endpoint_, oss_id_, oss_key_;
  cfg::Config saved_;
};
TempDir* PersistenceTest::s3_dir_ = nullptr;
PeerProcess* PersistenceTest::s3_ = nullptr;
PeerProcess* PersistenceTest::oss_ = nullptr;

TEST_F(PersistenceTest, EachProviderStoresAVisitUnderItsNames) {
  model::VisitOutput visit = FixtureVisit();
  model::VisitInput input = FixtureInput();
  // The visit and its upload share one id, so the two expected names differ only in their folder
  // and the provider's prefix.
  input.ID = visit.Id;
  const std::string u = visit.Id;
  std::string visit_json = json::Write(visit).value();
  std::string input_json = json::Write(input).value();

  // The expected names are written out in full instead of being built by the path helpers, so a
  // change in those helpers shows up here as a difference.
  struct Case {
    std::string provider, bucket;
    std::string visit, upload, report, page;  // object paths; empty: not written
    std::string listed;                       // the visit's name in ListAllVisits
  };
  // Locally the bucket "." adds no folder: the upload lies at the base under the bare id and the
  // visit in visits, both without an extension. The OSS names have no version folder, while the S3
  // names have "v2" after the bucket.
  const Case cases[] = {
      {"local", ".", "visits\\" + u, u, "", "", u},
      {"oss", "mybucket", "mybucket\\visits\\" + u + ".json", "mybucket\\uploads\\" + u + ".json",
       "mybucket\\reports\\" + u + ".pdf",
       std::string("mybucket\\verifications\\ZUNO-VUB-000176\\") + kPage + ".html", u + ".json"},
      {"s3", "mybucket", "mybucket\\v2\\visits\\" + u + ".json",
       "mybucket\\v2\\uploads\\" + u + ".json", "mybucket\\v2\\reports\\" + u + ".pdf",
       std::string("mybucket\\v2\\verifications\\ZUNO-VUB-000176\\") + kPage + ".html",
       u + ".json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    Use(c.provider, c.bucket);
    bool local = storage::IsLocal();
    // The sets are compared whole, so an object written under an unexpected name fails the test
    // just as a missing one does.
    std::set<std::string> before = Stored();

    ASSERT_TRUE(SaveVisitById(visit).ok());
    ::testing::internal::CaptureStdout();
    Status upload = SaveUploadById(input);
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(upload.ok()) << upload.message();
    // Saving an upload prints its object path on a line of its own, which is why stdout is
    // captured around that one call.
    EXPECT_NE(printed.find(c.upload + "\n"), std::string::npos) << printed;
    std::set<std::string> want = before;
    want.insert(c.visit);
    want.insert(c.upload);
    // Reports and verification pages are saved for the object stores only; the empty names in the
    // local case are never looked up.
    if (!local) {
      ASSERT_TRUE(SaveReportById(visit).ok());
      ASSERT_TRUE(SaveVerificationReport(kPage, "<html>page</html>").ok());
      want.insert(c.report);
      want.insert(c.page);
      EXPECT_EQ(Object(c.report), Base64Decode(visit.Results.Report).value());
      EXPECT_EQ(Object(c.page), "<html>page</html>");
    }
    EXPECT_EQ(Stored(), want);

    // Local visits and uploads are kept encrypted; an object store's are plain JSON.
    auto stored = LoadVisitByIdJson(u);
    // LoadVisitByIdJson returns the bytes as they are stored: locally still enciphered, so the
    // test deciphers them itself, and plain JSON from an object store.
    ASSERT_TRUE(stored.ok()) << stored.message();
    const std::string upload_bytes = Object(c.upload);
    if (local) {
      EXPECT_EQ(stored->find("\"id\""), std::string::npos);
      EXPECT_EQ(encryption::decrypt(*stored, kKey).value(), visit_json);
      EXPECT_EQ(upload_bytes.find("\"id\""), std::string::npos);
      EXPECT_EQ(encryption::decrypt(upload_bytes, kKey).value(), input_json);
    } else {
      EXPECT_EQ(*stored, visit_json);
      EXPECT_EQ(upload_bytes, input_json);
    }
    auto loaded = LoadVisitById(u);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_TRUE(*loaded == visit);

    // The listing must hold this visit alone. That needs a visits folder with nothing in it
    // beforehand, so a test that leaves visits in the shared servers has to come after this one.
    auto listed = ListAllVisits();
    ASSERT_TRUE(listed.ok()) << listed.message();
    EXPECT_EQ(*listed, std::vector<std::string>{c.listed});
  }
}

TEST_F(PersistenceTest, ResearchRecordsFollowTheEmailDomain) {
  model::VisitOutput visit = FixtureVisit();
  const std::string u = visit.Id;
  struct Case {
    std::string provider, email, folder;
  };
  const Case cases[] = {
      {"s3", "doc@sub.sld.tld", "mybucket\\v2\\research\\sld\\tld\\sub"},
      {"s3", "doc@sld.tld", "mybucket\\v2\\research\\sld\\tld"},
      {"oss", "doc@Klinik-1.example", "mybucket\\research\\Klinik-1\\example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    Use(c.provider, "mybucket");
    std::string audit_folder = c.provider == "s3" ? "mybucket\\v2\\research\\audittrail\\"
                                                  : "mybucket\\research\\audittrail\\";
    visit.Customer.Email = c.email;
    std::set<std::string> before = Stored();
    // Taken before the save; together with the time after it, this brackets the time in the audit
    // record. The comparison is in whole seconds, so fractions lost in the stored text do no harm.
    Time start = Time::Now();
    ASSERT_TRUE(SaveClinicalResearchRecordsById(visit).ok());

    std::vector<std::string> added;
    for (const std::string& name : Stored()) {
      if (!before.count(name)) added.push_back(name);
    }
    ASSERT_EQ(added.size(), 3u);
    std::string audit;
    // The name of the audit record holds a new UUID and cannot be predicted, so it is picked out
    // by its folder; the exact set is compared once that name is known.
    for (const std::string& name : added) {
      if (name.rfind(audit_folder, 0) == 0) audit = name;
    }
    ASSERT_FALSE(audit.empty());
    std::string audit_name = audit.substr(audit_folder.size());
    // 36 characters of UUID and the 5 of ".json".
    ASSERT_EQ(audit_name.size(), 36u + 5u);
    EXPECT_TRUE(IsUuid(audit_name.substr(0, 36))) << audit_name;
    EXPECT_EQ(std::set<std::string>(added.begin(), added.end()),
              (std::set<std::string>{c.folder + "\\" + u + ".json",
                                     c.folder + "\\reports\\" + u + ".pdf", audit}));

    EXPECT_EQ(Object(c.folder + "\\" + u + ".json"), json::Write(visit).value());
    EXPECT_EQ(Object(c.folder + "\\reports\\" + u + ".pdf"),
              Base64Decode(visit.Results.Report).value());
    std::string record = Object(audit);
    // The start and the end of the record are compared as text, which fixes the order of the
    // fields and the null id; only the time between them is parsed.
    std::string head = "{\"id\":null,\"who\":\"" + c.email + "\",\"when\":\"";
    ASSERT_EQ(record.rfind(head, 0), 0u) << record;
    auto when = json::Read<model::AuditTrail>(record).value().When;
    EXPECT_EQ(when.offset_seconds, 0);
    EXPECT_GE(when.UnixSeconds(), start.UnixSeconds());
    EXPECT_LE(when.UnixSeconds(), Time::Now().UnixSeconds());
    EXPECT_NE(record.find("Z\",\"what\":\"" + u + "\",\"why\":\"" + kAuditTrailWhy + "\"}"),
              std::string::npos)
        << record;
  }
}

TEST_F(PersistenceTest, InvalidIdentifiersAndNamesWriteNothing) {
  Use("s3", "mybucket");
  model::VisitOutput visit = FixtureVisit();
  const std::string long_label(64, 'a');
  // A domain needs two or three labels, none of them empty, made of letters, digits and hyphens
  // and shorter than 64 characters. Since labels become folder names, those with "..", a slash, a
  // backslash or a line break must be refused before a path is built.
  const std::string bad_emails[] = {
      "",
      "doc@two@sld.tld",
      "doc@localhost",
      "doc@a.b.c.d",
      "doc@sld..tld",
      "doc@.sld.tld",
      "doc@sld.tld.",
      "doc@../tld",
      "doc@sl_d.tld",
      "doc@sld.t\\ld",
      "doc@sld.t/ld",
      "doc@sld.tld\n",
      "doc@" + long_label + ".tld",
  };
  std::set<std::string> before = Stored();
  for (const std::string& email : bad_emails) {
    visit.Customer.Email = email;
    Status s = SaveClinicalResearchRecordsById(visit);
    ASSERT_FALSE(s.ok()) << email;
    EXPECT_EQ(s.message(), "Invalid clinical resarch identifiers") << email;
  }
  // The address is good this time: a customer not marked for clinical research is refused with the
  // same message.
  visit.Customer.Email = "doc@sld.tld";
  visit.Customer.IsClinicalResearch = false;
  EXPECT_EQ(SaveClinicalResearchRecordsById(visit).message(),
            "Invalid clinical resarch identifiers");
  visit.Customer.IsClinicalResearch = true;
  // 63 characters is the longest label accepted, one less than the label refused above. Only the
  // folder is worked out here, so the set of stored names does not change.
  visit.Customer.Email = "doc@" + std::string(63, 'a') + ".tld";
  EXPECT_TRUE(ResearchFolder(visit.Customer).ok());

  // In turn: a step up through "..", a slash, a serial of 14 characters where 15 are needed, a
  // line break, and nothing at all.
  for (const std::string& name :
       {std::string("ZUNO-VUB-000176\\..\\x_summary"), std::string("ZUNO-VUB-000176/x_summary"),
        std::string("ZUNO-VUB-00017"), std::string("ZUNO-VUB-000176_a\nb"), std::string()}) {
    EXPECT_FALSE(SaveVerificationReport(name, "<html/>").ok()) << name;
  }
  EXPECT_TRUE(
      SaveVerificationReport("ZUNO-VUB-000176", "<html/>").ok());  // the serial alone is a name
  // The one name accepted above is the only object this test may add. The comparison is repeated
  // at the end, so the empty report and the bad ids are covered by it too.
  std::set<std::string> with_page = before;
  with_page.insert("mybucket\\v2\\verifications\\ZUNO-VUB-000176\\ZUNO-VUB-000176.html");
  EXPECT_EQ(Stored(), with_page);

  // A visit without report writes none.
  model::VisitOutput no_report = FixtureVisit();
  // An empty report counts as success, so a caller need not check for one before saving.
  no_report.Results.Report.clear();
  EXPECT_TRUE(SaveReportById(no_report).ok());

  // Ids that are not UUIDs never name an object.
  for (const std::string& id : {std::string("..\\..\\x"), std::string("abc"), std::string(),
                                std::string("3b0e5a6c-2f4d-4e8a-9c1b-7d6e5f4a3b2c\\x")}) {
    model::VisitOutput v = FixtureVisit();
    v.Id = id;
    model::VisitInput in = FixtureInput();
    in.ID = id;
    EXPECT_FALSE(SaveVisitById(v).ok()) << id;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(SaveUploadById(in).ok()) << id;
    // A refused upload prints no path either, since the output would otherwise name an object that
    // was not written.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(SaveReportById(v).ok()) << id;
    EXPECT_FALSE(SaveClinicalResearchRecordsById(v).ok()) << id;
    EXPECT_FALSE(LoadVisitByIdJson(id).ok()) << id;
    EXPECT_FALSE(LoadVisitById(id).ok()) << id;
  }
  EXPECT_EQ(Stored(), with_page);
}

TEST_F(PersistenceTest, AStoredVisitThatIsNotThatVisitIsAnError) {
  const std::string u = NewUuid();
  for (const char* provider : {"local", "s3", "oss"}) {
    Use(provider, provider == std::string("local") ? "." : "mybucket");
    // A visit that was never stored has to be told apart from one that cannot be read: the first
    // may be started anew, the second must not be replaced.
    auto missing = LoadVisitById(u);
    ASSERT_FALSE(missing.ok()) << provider;
    EXPECT_TRUE(missing.error().IsNotFound()) << provider << ": " << missing.message();
    EXPECT_TRUE(LoadVisitByIdJson(u).error().IsNotFound()) << provider;
  }

  Use("local", ".");
  model::VisitOutput other = FixtureVisit();
  const std::string path = VisitObjectPath(u).value();
  // Puts raw bytes under the name of the visit, past SaveVisitById, which could not produce these
  // contents. ASSERT leaves only the lambda, not the test.
  auto store = [&](const std::string& bytes) {
    ::testing::internal::CaptureStdout();
    auto p = storage::GetStorageProvider();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE((*p)->PutObject(path, bytes).ok());
  };
  auto sealed = [](std::string_view plain, std::string_view key = kKey) {
    return encryption::encrypt(plain, key).value();
  };
  // What every failure says: the stored object by its storage name, never a path of the host.
  const std::string named = "stored visit visits\\" + u + " ";
  const std::string not_deciphered =
      named + "cannot be deciphered with this service's encryption key, or it is damaged (";
  // undecryptable is true only where the stored bytes are not even the shape of an enciphered
  // document. Text that deciphers to something else, or was sealed with another key, leaves it
  // false.
  struct Case {
    const char* what;
    std::string stored;
    bool undecryptable;
    std::string begins;  // the failure's text
  };
  // Cut-off JSON, empty text and a different key share one message, as none of them yields
  // readable JSON. "null" and "[]" are JSON but no visit. Fifteen bytes are valid base64 but too
  // few for the vector, so they are reported like text that is not base64.
  const Case cases[] = {
      {"null", sealed("null"), false, named + "is not a visit document"},
      {"no JSON", sealed("{\"id\":"), false, not_deciphered},
      {"empty", sealed(""), false, not_deciphered},
      {"a list", sealed("[]"), false, named + "is not a visit document"},
      {"another visit", sealed(json::Write(other).value()), false, named + "holds the visit \""},
      {"wrong kind", sealed("{\"id\":\"" + u + "\",\"executions\":7}"), false,
       named + "does not decode: "},
      {"another key", sealed(json::Write(other).value(), "fedcba9876543210"), false,
       not_deciphered},
      {"not base64", "this is not base64!", true,
       named + "is damaged: it is not a document this service enciphered ("},
      {"shorter than the vector", Base64Encode(std::string(15, 'v')), true,
       named + "is damaged: it is not a document this service enciphered ("},
  };
  for (const Case& c : cases) {
    store(c.stored);
    bool undecryptable = false;
    auto got = LoadVisitById(u, &undecryptable);
    ASSERT_FALSE(got.ok()) << c.what;
    // A damaged document must never look like a missing one, or a new visit would be written over
    // it.
    EXPECT_FALSE(got.error().IsNotFound()) << c.what;
    EXPECT_EQ(undecryptable, c.undecryptable) << c.what;
    EXPECT_EQ(got.message().rfind(c.begins, 0), 0u) << c.what << ": " << got.message();
    // The scratch folder stands for the host's own paths, which must not reach the message.
    EXPECT_EQ(got.message().find(tmp_.str()), std::string::npos) << c.what;
    // The decryption's own text, after the name of what it could not read.
    if (c.undecryptable) {
      EXPECT_EQ(got.message(), c.begins + encryption::decrypt(c.stored, kKey).message() + ")")
          << c.what;
    }
  }
}

using testing::Form;
using testing::named;
using enum testing::Form;

// Earlier versions named a visit by its id as sent, in whatever case: a visit stored so is
// found by its id in any case, and stored under several names it is read as one visit
// holding every item of them (the lower-case document's last), saved back under a name it
// already has.
TEST_F(PersistenceTest, AVisitStoredUnderItsIdInAnyCaseIsFoundInAnyCase) {
  // Each form in stored becomes a document of its own; the order matters only in that a lower-case
  // one is listed last, as the check on the last measurement expects.
  struct Case {
    const char* what;
    std::vector<Form> stored;
    std::optional<Form> id;  // the Id it is read with; none: that of one of its names
  };
  // A single document keeps the name it has, whatever its case. With several, the lower-case name
  // is taken if there is one; without it either name will do, so no id is given.
  const Case cases[] = {
      {"upper case only", {kUpper}, kUpper},
      {"upper case beside lower case", {kUpper, kLower}, kLower},
      {"mixed case only", {kMixed}, kMixed},
      {"mixed case beside lower case", {kMixed, kLower}, kLower},
      {"upper case beside another mixed case", {kUpper, kOtherMixed}, std::nullopt},
      {"three cases", {kOtherMixed, kUpper, kLower}, kLower},
  };
  for (const char* provider : {"local", "s3", "oss"}) {
    for (const Case& c : cases) {
      // A configuration of its own, as at a start: an object store's names are listed
      // once, by the first lookup after the documents are stored.
      Use(provider, provider == std::string("local") ? "." : "mybucket");
      const bool local = storage::IsLocal();
      SCOPED_TRACE(std::string(provider) + ": " + c.what);
      // A new UUID for each case keeps the documents of earlier cases and providers in the shared
      // stores from being merged into this one.
      const std::string lower = NewUuid();
      std::vector<std::string> names, items;
      for (Form form : c.stored) {
        model::VisitOutput visit = FixtureVisit();
        visit.Id = named(lower, form);
        // Measurements get different ids while the verification keeps the fixture's id in each
        // document. A merged visit therefore holds one measurement per document but a single
        // verification, the shared id being taken once.
        visit.Measurements[0].ID = NewUuid();
        names.push_back(visit.Id);
        items.push_back(visit.Measurements[0].ID);
        auto p = storage::GetStorageProvider();
        ASSERT_TRUE(p.ok()) << p.message();
        // The path is joined from the id in exactly this case, and AtRest gives the bytes the form
        // this provider keeps them in.
        const std::string path =
            storage::JoinPath(VisitsBucket(), visit.Id + (local ? "" : ".json"));
        ASSERT_TRUE((*p)->PutObject(path, AtRest(json::Write(visit).value()).value()).ok());
      }
      const std::set<std::string> before = Stored();
      for (Form asked : {kLower, kUpper, kMixed, kOtherMixed}) {
        SCOPED_TRACE(named(lower, asked));
        auto visit = LoadVisitById(named(lower, asked));
        ASSERT_TRUE(visit.ok()) << visit.message();
        if (c.id) {
          EXPECT_EQ(visit->Id, named(lower, *c.id));
        } else {
          EXPECT_NE(std::find(names.begin(), names.end(), visit->Id), names.end()) << visit->Id;
        }
        // A multiset, so that an item held twice shows. Each round saves the merged visit: with A
        // in the upper-case and B in the lower-case document, the second round merges A with A and
        // B and must still give A and B once each, with B last.
        std::multiset<std::string> got;
        for (const model::MeasurementOutput& m : visit->Measurements) got.insert(m.ID);
        EXPECT_EQ(got, std::multiset<std::string>(items.begin(), items.end()));
        ASSERT_EQ(visit->Verifications.size(), 1u);
        // The lower-case document's items come last.
        if (c.stored.back() == kLower) {
          EXPECT_EQ(visit->Measurements.back().ID, items.back());
        }

        // What support packages: the same visit.
        auto text = LoadVisitByIdJson(named(lower, asked));
        ASSERT_TRUE(text.ok()) << text.message();
        auto json = local ? encryption::decrypt(*text, kKey).value() : *text;
        auto read = json::Read<model::VisitOutput>(json);
        ASSERT_TRUE(read.ok()) << read.message();
        model::VisitOutput same = *read;
        // With several documents the text may carry another of their names, so the Id is checked
        // for a single one only and then levelled before the visits are compared whole.
        if (c.stored.size() == 1) {
          EXPECT_EQ(same.Id, names[0]);
        }
        same.Id = visit->Id;
        EXPECT_TRUE(same == *visit);

        // Saved back under a name it has: no document more, and read back the same.
        ASSERT_TRUE(SaveVisitById(*visit).ok());
        EXPECT_EQ(Stored(), before);
        auto again = LoadVisitById(named(lower, asked));
        ASSERT_TRUE(again.ok()) << again.message();
        EXPECT_TRUE(*again == *visit);
      }
    }
  }
}

// An upload goes on under the lower-case name when one is stored there, else under the id as
// sent when an earlier version stored it so, else under the lower-case name: what it replaced
// is kept for a refusal to put back, and no other upload is touched.
TEST_F(PersistenceTest, AnUploadGoesOnUnderTheNameItIsStoredUnder) {
  struct Case {
    const char* what;
    std::vector<Form> stored;  // uploads stored before, each holding its own name
    Form sent;
    Form written;
  };
  // The lower-case name wins if stored; the exact spelling sent comes next. An upload under a
  // different spelling is not picked up: with upper case stored and mixed case sent, a second
  // upload is made in lower case.
  const Case cases[] = {
      {"none stored, sent in upper case", {}, kUpper, kLower},
      {"upper case stored, sent so", {kUpper}, kUpper, kUpper},
      {"upper case stored, sent in lower case", {kUpper}, kLower, kLower},
      {"upper case stored, sent in mixed case", {kUpper}, kMixed, kLower},
      {"mixed case stored, sent so", {kMixed}, kMixed, kMixed},
      {"mixed and lower case stored, sent in mixed case", {kMixed, kLower}, kMixed, kLower},
  };
  for (const char* provider : {"local", "s3"}) {
    for (const Case& c : cases) {
      Use(provider, provider == std::string("local") ? "." : "mybucket");
      const bool local = storage::IsLocal();
      SCOPED_TRACE(std::string(provider) + ": " + c.what);
      const std::string lower = NewUuid();
      auto path_of = [&](Form form) {
        return local ? named(lower, form)
                     : "mybucket\\v2\\uploads\\" + named(lower, form) + ".json";
      };
      auto p = storage::GetStorageProvider();
      ASSERT_TRUE(p.ok()) << p.message();
      std::map<std::string, std::string> before;  // by path
      for (Form form : c.stored) {
        // Plain marker text, not a document: the replaced bytes must come back exactly as stored,
        // without being deciphered or parsed, even locally.
        before[path_of(form)] = "stored as " + named(lower, form);
        ASSERT_TRUE((*p)->PutObject(path_of(form), before[path_of(form)]).ok());
      }
      model::VisitInput input = FixtureInput();
      // The input always carries the lower-case id, so the name chosen can depend on the case sent
      // only through the VisitId passed beside it.
      input.ID = lower;
      auto id = VisitId::Parse(named(lower, c.sent));
      ASSERT_TRUE(id.ok());
      ::testing::internal::CaptureStdout();
      auto replaced = ReplaceUploadById(input, *id);
      const std::string printed = ::testing::internal::GetCapturedStdout();
      ASSERT_TRUE(replaced.ok()) << replaced.message();
      const std::string written = path_of(c.written);
      EXPECT_EQ(replaced->path, written);
      EXPECT_EQ(printed, written + "\n");
      if (before.count(written)) {
        EXPECT_EQ(replaced->before, before[written]);
      } else {
        // No value, as opposed to an empty string: there was no earlier upload for a refusal to
        // put back.
        EXPECT_EQ(replaced->before, std::nullopt);
      }
      const std::string json = json::Write(input).value();
      const std::string now = Object(written);
      EXPECT_EQ(local ? encryption::decrypt(now, kKey).value() : now, json);
      for (const auto& [path, bytes] : before) {
        if (path != written) {
          EXPECT_EQ(Object(path), bytes) << path;
        }
      }
    }
  }
}

// An object store is listed for earlier names once, by the first lookup: a failed listing
// fails that lookup (never "not stored", which would start a second document) and the next
// lookup lists again; afterwards the lower-case name is still tried directly, and a name
// whose object has gone is passed over.
TEST_F(PersistenceTest, AnObjectStoresEarlierNamesAreListedOnceAndKeptUp) {
  struct Store {
    const char* provider;
    const char* endpoint_variable;
  };
  for (const Store& store :
       {Store{"s3", "AWS_ENDPOINT_URL_S3"}, Store{"oss", "ALIBABA_ENDPOINT"}}) {
    SCOPED_TRACE(store.provider);
    Use(store.provider, "mybucket");
    // Made while the endpoint is still the running server, and used only to plant and delete
    // objects; the lookups under test get their storage by themselves.
    auto p = storage::GetStorageProvider();
    ASSERT_TRUE(p.ok()) << p.message();
    auto put = [&](const std::string& name, const std::string& item) {
      model::VisitOutput visit = FixtureVisit();
      visit.Id = name;
      visit.Measurements[0].ID = item;
      const std::string path = storage::JoinPath(VisitsBucket(), name + ".json");
      ASSERT_TRUE((*p)->PutObject(path, json::Write(visit).value()).ok()) << path;
    };
    auto items = [](const model::VisitOutput& visit) {
      std::set<std::string> ids;
      for (const model::MeasurementOutput& m : visit.Measurements) ids.insert(m.ID);
      return ids;
    };
    // Stored before the first lookup: a visit under a mixed-case name, and one under a mixed
    // and the upper-case name.
    const std::string mixed = NewUuid(), gone = NewUuid();
    const std::string item = NewUuid(), kept = NewUuid();
    // Planted before any lookup under this configuration, so that the first successful listing
    // includes these names.
    put(named(mixed, kMixed), item);
    put(named(gone, kMixed), NewUuid());
    put(named(gone, kUpper), kept);

    {
      // Points the provider at a port nobody listens on until the end of the block, when the
      // variable gets its old value back and lookups can succeed again.
      pyra::testing::ScopedEnv down(
          store.endpoint_variable,
          "http://127.0.0.1:" + std::to_string(pyra::testing::ClosedPort()));
      auto failed = LoadVisitById(mixed);
      ASSERT_FALSE(failed.ok());
      EXPECT_FALSE(failed.error().IsNotFound()) << failed.message();
      // Shows that it was the listing that failed, not the reading of a document.
      EXPECT_NE(failed.message().find("ListObjects"), std::string::npos) << failed.message();
      EXPECT_FALSE(LoadVisitByIdJson(mixed).ok());
    }
    auto found = LoadVisitById(mixed);
    ASSERT_TRUE(found.ok()) << found.message();
    EXPECT_EQ(found->Id, named(mixed, kMixed));
    EXPECT_EQ(items(*found), std::set<std::string>{item});
    // Saved where it was found.
    const std::set<std::string> before = Stored();
    ASSERT_TRUE(SaveVisitById(*found).ok());
    EXPECT_EQ(Stored(), before);

    // Gone since the listing: passed over.
    ASSERT_TRUE(
        (*p)->DeleteObject(storage::JoinPath(VisitsBucket(), named(gone, kMixed) + ".json")).ok());
    // None of these is the upper-case spelling that is left, so finding it takes the listed names,
    // one of which now leads to no object.
    for (Form asked : {kLower, kMixed, kOtherMixed}) {
      auto visit = LoadVisitById(named(gone, asked));
      ASSERT_TRUE(visit.ok()) << visit.message();
      EXPECT_EQ(visit->Id, named(gone, kUpper));
      EXPECT_EQ(items(*visit), std::set<std::string>{kept});
    }

    // Stored after the listing: under the lower-case name it is found in any case; under
    // another mixed-case name not before the next listing (a new configuration, as at a
    // start), which finds it.
    const std::string later = NewUuid(), late_mixed = NewUuid();
    put(later, item);
    put(named(late_mixed, kOtherMixed), item);
    for (Form asked : {kLower, kUpper, kMixed}) {
      auto visit = LoadVisitById(named(later, asked));
      ASSERT_TRUE(visit.ok()) << visit.message();
      EXPECT_EQ(visit->Id, later);
    }
    // The price of listing once: this document is in the store, yet its name is unknown until Use
    // sets a new configuration on the next line.
    EXPECT_TRUE(LoadVisitById(named(late_mixed, kMixed)).error().IsNotFound());
    Use(store.provider, "mybucket");
    auto listed_again = LoadVisitById(named(late_mixed, kMixed));
    ASSERT_TRUE(listed_again.ok()) << listed_again.message();
    EXPECT_EQ(listed_again->Id, named(late_mixed, kOtherMixed));
  }
}

// The listing of every page of an S3 folder, beside the one page of ListObjects.
TEST_F(PersistenceTest, AnS3ListingOfEveryPageHoldsEveryName) {
  Use("s3", "mybucket");
  auto options = storage::S3OptionsFromEnvironment();
  ASSERT_TRUE(options.ok()) << options.message();
  // Two names a page spread the six objects below over several pages, without the need to store a
  // thousand.
  options->list_page_size = 2;
  storage::S3Storage s3(*options);
  const std::string folder = "mybucket\\paged-" + NewUuid();
  std::vector<std::string> names;
  for (const char* name : {"e", "a", "d\\inner", "c", "b", "f"}) {
    ASSERT_TRUE(s3.PutObject(folder + "\\" + name, "x").ok()) << name;
    // "d\inner" lies in a subfolder and is not a name of this folder, so five names are expected:
    // a, b, c, e and f.
    if (std::string_view(name).find('\\') == std::string_view::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  auto all = s3.ListAllObjects(folder);
  ASSERT_TRUE(all.ok()) << all.message();
  EXPECT_EQ(*all, names);
  // ListObjects reports an error instead of returning the first page as if it were the whole
  // folder. With pages of 1000 the same five names fit on one and it succeeds.
  EXPECT_EQ(s3.ListObjects(folder).message(), "Result is truncated.");
  options->list_page_size = 1000;
  EXPECT_EQ(storage::S3Storage(*options).ListObjects(folder).value(), names);
}

}  // namespace
}  // namespace pyra::visit
