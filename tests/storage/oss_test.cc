/*
 * Checks the OSS provider against a fake store that runs as a separate process and is started once
 * for the OssTest suite. Make turns an endpoint text into options and a provider, so these tests
 * go through the same endpoint parsing that the naming tests check directly. Listing is tried with
 * several page sizes, and failures are told apart by whether they count as not found and by what
 * their messages say. The naming tests need no server: they check bucket names, endpoint forms and
 * the order in which missing environment variables are reported.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/abort.h"
#include "storage/oss_storage.h"
#include "storage/peers.h"
#include "storage/test_support.h"

namespace pyra::storage {
namespace {

using pyra::testing::ClosedPort;
using pyra::testing::PeerProcess;
using pyra::testing::ScopedEnv;

// The fake store is started with this id and key and Make uses them by default, so a test is
// refused for its credentials only when it passes others.
constexpr char kId[] = "LTAI5tTestAccessId";
constexpr char kKey[] = "TestAccessKeySecret+/=0123456789";
constexpr char kBucket[] = "mybucket";

// One fake store for all tests of the suite.
class OssTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // release() hands the process over to the raw server_ pointer; TearDownTestSuite deletes it
    // after the suite's last test.
    server_ = pyra::testing::StartFakeOss(kId, kKey, "mybucket,other-bucket").release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Checked here because a fatal failure in SetUp keeps the test body from running, so a store
    // that did not start is reported with its own output.
    ASSERT_NE(server_->port(), 0) << "the fake OSS store did not start: " << server_->output();
  }

  // A provider for the endpoint as the variable would give it.
  static std::unique_ptr<OSSStorage> Make(const std::string& endpoint, std::string id = kId,
                                          std::string key = kKey) {
    auto o = MakeOssOptions(endpoint, std::move(id), std::move(key));
    EXPECT_TRUE(o.ok()) << o.message();
    return std::make_unique<OSSStorage>(*o);
  }
  static std::unique_ptr<OSSStorage> Make() { return Make(server_->url()); }

  // Shared by the suite, and with it the objects in the fake store: the listing test writes to
  // other-bucket, while the failure cases mostly use mybucket.
  static PeerProcess* server_;
};
PeerProcess* OssTest::server_ = nullptr;

TEST_F(OssTest, ListsAFolderPageAfterPage) {
  auto oss = Make();
  std::vector<std::string> want;
  // The space and the characters <, > and & must survive both the request and the listing. The
  // digits rise, so the names are already in the order in which the listing is compared.
  for (int i = 0; i < 7; ++i) want.push_back("item " + std::to_string(i) + " <&>");
  for (const std::string& name : want)
    ASSERT_TRUE(oss->PutObject("other-bucket\\pages\\" + name, "x").ok());
  // Neighbours that must stay out of the result: one a level deeper, one whose folder merely
  // begins with "pages", and one outside it.
  for (const char* other : {"pages\\sub\\deeper", "pages-x\\sibling", "elsewhere"}) {
    ASSERT_TRUE(oss->PutObject(std::string("other-bucket\\") + other, "x").ok());
  }
  // With seven names, 1 needs a further page after each name, 3 does not divide them evenly, 7
  // equals their number and 1000 has room to spare.
  for (int page : {1, 2, 3, 7, 1000}) {
    OssOptions options = oss->options();
    options.list_page_size = page;
    auto names = OSSStorage(options).ListObjects("other-bucket\\pages");
    ASSERT_TRUE(names.ok()) << page << ": " << names.message();
    EXPECT_EQ(*names, want) << "page size " << page;
  }
  auto none = oss->ListObjects("other-bucket\\nothing");
  // A folder without objects is an empty list, not an error.
  ASSERT_TRUE(none.ok()) << none.message();
  EXPECT_TRUE(none->empty());

  // A store that keeps saying "more" without moving on ends the listing with an error.
  auto stuck = oss->ListObjects("other-bucket\\stuck");
  ASSERT_FALSE(stuck.ok());
  EXPECT_NE(stuck.message().find("does not follow"), std::string::npos) << stuck.message();
}

TEST_F(OssTest, OnlyAMissingKeyIsNotFound) {
  auto oss = Make();
  std::string down = "http://127.0.0.1:" + std::to_string(ClosedPort());
  auto unreachable = Make(down);
  // The key is the right one here and only the id is unknown; the next provider has it the other
  // way round, so the two refusals can be told apart.
  auto stranger = Make(server_->url(), "LTAIunknown");
  auto wrong_key = Make(server_->url(), kId, "not-the-key");
  auto path_style_by_name = Make("http://localhost:" + std::to_string(server_->port()));
  OssOptions slow_options = oss->options();
  // Time limits of its own, so that the request the store leaves hanging ends in an error.
  slow_options.limits = net::TimeLimits{1000, 1000};
  OSSStorage slow(slow_options);
  OssOptions forced = path_style_by_name->options();
  // MakeOssOptions chooses path style for IP addresses and not for names such as localhost, so it
  // is forced here to draw the store's refusal.
  forced.path_style = true;
  OSSStorage by_path(forced);

  struct Case {
    const char* what;
    // Not owned: the providers above must outlive the table.
    Provider* provider;
    std::string path;
    bool not_found;
    // Each of these fragments must occur in the message. "imed out" leaves the case of the first
    // letter open.
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"missing key",
       oss.get(),
       "mybucket\\no\\such.json",
       true,
       {"OSS GetObject of \"no\\such.json\" in bucket \"mybucket\"", "status 404, NoSuchKey"}},
      {"missing bucket", oss.get(), "nobucket\\x.json", false, {"status 404, NoSuchBucket"}},
      {"unknown id", stranger.get(), "mybucket\\x.json", false, {"status 403, InvalidAccessKeyId"}},
      {"wrong key",
       wrong_key.get(),
       "mybucket\\x.json",
       false,
       {"status 403, SignatureDoesNotMatch"}},
      {"path style on a named endpoint",
       &by_path,
       "mybucket\\x.json",
       false,
       {"status 403, SecondLevelDomainForbidden"}},
      {"store unavailable",
       oss.get(),
       "mybucket\\fault-503",
       false,
       {"status 503, ServiceUnavailable"}},
      {"server down", unreachable.get(), "mybucket\\x.json", false, {"GetObject", down}},
      {"no answer", &slow, "mybucket\\fault-hang", false, {"GetObject", "imed out"}},
      {"invalid bucket name",
       oss.get(),
       "My_Bucket\\x.json",
       false,
       {"invalid OSS bucket name \"My_Bucket\""}},
      {"no object name", oss.get(), "mybucket", false, {"names no object"}},
  };
  for (const Case& c : cases) {
    auto got = c.provider->GetObject(c.path);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error().IsNotFound(), c.not_found) << c.what << ": " << got.message();
    for (const std::string& s : c.said) {
      EXPECT_NE(got.message().find(s), std::string::npos) << c.what << ": " << got.message();
    }
    // A put to a missing key would simply create the object, so that case is left out; the causes
    // behind the others stop a put as well.
    if (!c.not_found) {
      EXPECT_FALSE(c.provider->PutObject(c.path, "x").ok()) << c.what;
    }
  }
  // Succeeds with no server to reach, so the result does not tell whether the bucket exists.
  EXPECT_TRUE(unreachable->CreateBucket("mybucket").ok());
  // An unreachable store and a refused key must give an error here, not the empty list that stands
  // for a folder without objects.
  EXPECT_FALSE(unreachable->ListObjects("mybucket\\visits").ok());
  EXPECT_FALSE(wrong_key->ListObjects("mybucket\\visits").ok());
}

TEST(OssNamingTest, BucketNames) {
  struct Case {
    std::string name;
    bool ok;
  };
  // The length bounds are tried from both sides: 2 is refused and 3 accepted, 63 accepted and 64
  // refused. A hyphen may stand inside a name but not at either end.
  const Case cases[] = {
      {"abc", true},
      {"my-bucket-01", true},
      {std::string(63, 'a'), true},
      {std::string(64, 'a'), false},
      {"ab", false},
      {"-abc", false},
      {"abc-", false},
      {"Abc", false},
      {"a_bc", false},
      {"a.bc", false},
      {"", false},
      {"ab\\c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckBucketName(c.name).ok(), c.ok) << c.name;
}

TEST(OssNamingTest, Endpoints) {
  struct Case {
    const char* endpoint;
    const char* scheme;  // nullptr: refused
    const char* host;
    // Expected for hosts given as an IP address, with or without brackets, and not for names. The
    // rows also show that a missing scheme becomes https, that scheme and host are put in lower
    // case, and that a port is kept.
    bool path_style;
  } cases[] = {
      {"oss-eu-central-1.store.example", "https", "oss-eu-central-1.store.example", false},
      {"https://OSS.Store.Example/", "https", "oss.store.example", false},
      {"HTTP://127.0.0.1:9000", "http", "127.0.0.1:9000", true},
      {"http://[::1]:9000", "http", "[::1]:9000", true},
      {"ftp://oss.example", nullptr, nullptr, false},
      {"https://", nullptr, nullptr, false},
      {"oss.example/path", nullptr, nullptr, false},
      {"user@oss.example", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    auto o = MakeOssOptions(c.endpoint, "id", "key");
    if (c.scheme == nullptr) {
      EXPECT_FALSE(o.ok()) << c.endpoint;
      // A refused row has no host to compare, so the checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(o.ok()) << c.endpoint << ": " << o.message();
    EXPECT_EQ(o->scheme, c.scheme) << c.endpoint;
    EXPECT_EQ(o->host, c.host) << c.endpoint;
    EXPECT_EQ(o->path_style, c.path_style) << c.endpoint;
  }
}

TEST(OssNamingTest, MissingVariablesAbortInOrder) {
  struct Case {
    // An empty value counts as missing, like an unset one. Where several are missing the first in
    // the order endpoint, id, key is named: the third row lacks id and key and reports the id.
    std::optional<std::string> endpoint, id, key;
    const char* abort;  // nullptr: made
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "Environment variable `ALIBABA_ENDPOINT` missing"},
      {"", "id", "key", "Environment variable `ALIBABA_ENDPOINT` missing"},
      {"127.0.0.1:1", std::nullopt, std::nullopt,
       "Environment variable `ALIBABA_ACCESS_ID` missing"},
      {"127.0.0.1:1", "id", "", "Environment variable `ALIBABA_ACCESS_KEY` missing"},
      {"127.0.0.1:1", "id", "key", nullptr},
  };
  for (const Case& c : cases) {
    ScopedEnv e("ALIBABA_ENDPOINT", c.endpoint);
    ScopedEnv i("ALIBABA_ACCESS_ID", c.id);
    ScopedEnv k("ALIBABA_ACCESS_KEY", c.key);
    if (c.abort == nullptr) {
      auto p = NewOssStorageProvider();
      ASSERT_TRUE(p.ok()) << p.message();
      EXPECT_EQ((*p)->GetName(), "oss");
      continue;
    }
    try {
      (void)NewOssStorageProvider();
      // Reached only when nothing was thrown.
      ADD_FAILURE() << "no abort: " << c.abort;
    } catch (const Abort& a) {
      EXPECT_STREQ(a.what(), c.abort);
    }
  }
  // A value that is present but malformed is reported as an error result; an Abort here would fail
  // the test.
  ScopedEnv e("ALIBABA_ENDPOINT", "ftp://oss.example");
  ScopedEnv i("ALIBABA_ACCESS_ID", "id");
  ScopedEnv k("ALIBABA_ACCESS_KEY", "key");
  EXPECT_FALSE(NewOssStorageProvider().ok());
}

}  // namespace
}  // namespace pyra::storage
