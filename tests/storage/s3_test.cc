/*
 * Exercises the S3 provider against a real s3rver process, either directly or through a proxy that
 * verifies request signatures. The suite fixture starts both servers once; its tests make
 * providers from a controlled set of environment variables, send requests and look at the answers,
 * the error messages or the files s3rver wrote. Further tests need no server: they check how
 * endpoint, region and keys are read from the environment and from a credentials file, and how the
 * configured name selects a provider. Objects stay on the server from one test to the next, so the
 * tests write under separate key prefixes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "storage/peers.h"
#include "storage/provider.h"
#include "storage/s3_storage.h"
#include "storage/test_support.h"

namespace pyra::storage {
namespace {

using pyra::testing::ClosedPort;
using pyra::testing::PeerProcess;
using pyra::testing::ScopedAwsEnv;
using pyra::testing::ScopedEnv;
using pyra::testing::TempDir;
using pyra::testing::WriteAll;

constexpr char kKeyId[] = "S3RVER";  // the one key id s3rver knows
// The equals signs matter where the secret is written to a credentials file: a parser that cut the
// line at the last one, or split at each, would read a wrong secret.
constexpr char kSecret[] = "test-secret/with+signs=and=more";
constexpr char kToken[] = "test-session-token//+=";
constexpr char kBucket[] = "mybucket";

// The standard fixes the output of mt19937 for a given seed, so the same n and seed give the same
// bytes on every run and a failure can be repeated.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// One s3rver and one signature-checking proxy in front of it for all tests of the suite.
class S3Test : public ::testing::Test {
 protected:
  // The order matters: the proxy is given the server's port, which is known only once the
  // PeerProcess constructor has seen s3rver announce it. The proxy settings are filled by
  // position: upstream port, key id, secret, region, service, session token. The handles are
  // released into raw pointers, which TearDownTestSuite deletes.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    server_ = pyra::testing::StartS3rver(dir_->str(), {kBucket}).release();
    proxy_ = pyra::testing::StartSigV4Proxy(
                 {server_->port(), kKeyId, kSecret, "eu-central-1", "s3", kToken})
                 .release();
  }
  // Goes in reverse order of creation. Deleting a PeerProcess waits for its child to exit, so
  // s3rver no longer uses the folder when dir_ is deleted.
  static void TearDownTestSuite() {
    delete proxy_;
    delete server_;
    delete dir_;
  }
  // Port 0 means the child never announced itself. A failed assertion here keeps the test body
  // from running and shows what the server printed, instead of a row of refused connections.
  void SetUp() override {
    ASSERT_NE(server_->port(), 0) << "s3rver did not start: " << server_->output();
    ASSERT_NE(proxy_->port(), 0) << "the SigV4 proxy did not start: " << proxy_->output();
  }

  // The provider NewS3StorageProvider makes from these variables (and no others).
  static std::unique_ptr<Provider> FromEnv(const std::map<std::string, std::string>& vars) {
    // The variables get their former values back on return, while the callers send their requests
    // afterwards. The provider must therefore have taken what it needs from the environment by the
    // time it is made.
    ScopedAwsEnv env(vars);
    auto p = NewS3StorageProvider();
    EXPECT_TRUE(p.ok()) << p.message();
    // A failure is recorded above and comes back as null, so callers check the pointer before they
    // use it.
    return p.ok() ? std::move(*p) : nullptr;
  }
  // Talks to s3rver without the proxy, for tests whose subject is not the signature.
  static std::unique_ptr<Provider> Direct() {
    return FromEnv({{"AWS_ACCESS_KEY_ID", kKeyId},
                    {"AWS_SECRET_ACCESS_KEY", kSecret},
                    {"AWS_ENDPOINT_URL_S3", server_->url()}});
  }
  // Reads the server's folder rather than asking the provider, so a name that the provider garbled
  // the same way on writing and reading would still show up.
  static std::set<std::string> KeysOnServer() {
    return pyra::testing::S3rverKeys(dir_->str(), kBucket);
  }

  static TempDir* dir_;
  static PeerProcess* server_;
  static PeerProcess* proxy_;
};
TempDir* S3Test::dir_ = nullptr;
PeerProcess* S3Test::server_ = nullptr;
PeerProcess* S3Test::proxy_ = nullptr;

// The names every provider keeps are in provider_contract_test.cc; S3 keeps a slash too.
TEST_F(S3Test, ASlashInsideANameIsKept) {
  auto s3 = Direct();
  ASSERT_TRUE(s3);
  // The part before the first backslash is the bucket; the rest is the key, in which both the
  // later backslash and the slash must survive unchanged.
  const std::string path = std::string(kBucket) + "\\odd\\slash/inside";
  ASSERT_TRUE(s3->PutObject(path, "a slash").ok());
  EXPECT_EQ(s3->GetObject(path).value(), "a slash");
  EXPECT_EQ(KeysOnServer().count("odd\\slash/inside"), 1u);
}

// One page only: a listing that does not fit fails instead of coming back short.
TEST_F(S3Test, AListingThatDoesNotFitOnePageFails) {
  auto s3 = Direct();
  ASSERT_TRUE(s3);
  // Three objects lie directly in the folder. The fourth is one level deeper and must not appear
  // in the listing.
  for (const char* name : {"paged\\a", "paged\\b", "paged\\c", "paged\\sub\\d"}) {
    ASSERT_TRUE(s3->PutObject(std::string(kBucket) + "\\" + name, "x").ok()) << name;
  }
  // The cast relies on NewS3StorageProvider making an S3Storage. Working on a copy of its options
  // keeps endpoint and keys the same, so the page size is the only difference between the two
  // listings below.
  S3Options options = static_cast<S3Storage*>(s3.get())->options();
  options.list_page_size = 2;
  auto truncated = S3Storage(options).ListObjects("mybucket\\paged");
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.message(), "Result is truncated.");
  // The boundary: three direct objects on a page of three are a complete listing, not a truncated
  // one.
  options.list_page_size = 3;
  auto fits = S3Storage(options).ListObjects("mybucket\\paged");
  ASSERT_TRUE(fits.ok()) << fits.message();
  EXPECT_EQ(fits->size(), 3u);
}

// Sets a missing key apart from the other ways a read can fail. The status alone does not decide:
// a missing bucket also answers 404, but with NoSuchBucket, and must not count as a missing
// object.
TEST_F(S3Test, OnlyAMissingKeyIsNotFound) {
  auto s3 = Direct();
  ASSERT_TRUE(s3);
  std::string down = "http://127.0.0.1:" + std::to_string(ClosedPort());
  auto stranger = FromEnv({{"AWS_ACCESS_KEY_ID", "AKIAUNKNOWN"},
                           {"AWS_SECRET_ACCESS_KEY", kSecret},
                           {"AWS_ENDPOINT_URL_S3", server_->url()}});
  auto unreachable = FromEnv({{"AWS_ACCESS_KEY_ID", kKeyId},
                              {"AWS_SECRET_ACCESS_KEY", kSecret},
                              {"AWS_ENDPOINT_URL_S3", down}});
  // This proxy runs and accepts the key pair, but its upstream port is closed, so the client gets
  // an HTTP 502 answer. That differs from the unreachable case, where no answer comes at all.
  auto proxy =
      pyra::testing::StartSigV4Proxy({ClosedPort(), kKeyId, kSecret, "eu-central-1", "s3", ""});
  ASSERT_NE(proxy->port(), 0) << proxy->output();
  auto gateway = FromEnv({{"AWS_ACCESS_KEY_ID", kKeyId},
                          {"AWS_SECRET_ACCESS_KEY", kSecret},
                          {"AWS_ENDPOINT_URL_S3", proxy->url()}});
  ASSERT_TRUE(stranger && unreachable && gateway);

  struct Case {
    const char* what;
    Provider* provider;
    std::string path;
    bool not_found;
    // Fragments that must each occur somewhere in the error message.
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"missing key",
       s3.get(),
       "mybucket\\no\\such.json",
       true,
       {"GetObject of \"no\\such.json\" in bucket \"mybucket\"", "status 404, NoSuchKey"}},
      {"missing bucket", s3.get(), "nobucket\\x.json", false, {"status 404, NoSuchBucket"}},
      {"unknown key id",
       stranger.get(),
       "mybucket\\x.json",
       false,
       {"status 403, InvalidAccessKeyId"}},
      {"server down", unreachable.get(), "mybucket\\x.json", false, {"GetObject", down}},
      {"gateway without its store", gateway.get(), "mybucket\\x.json", false, {"status 502"}},
      {"no object name", s3.get(), "mybucket", false, {"names no object"}},
  };
  for (const Case& c : cases) {
    auto got = c.provider->GetObject(c.path);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error().IsNotFound(), c.not_found) << c.what << ": " << got.message();
    for (const std::string& s : c.said) {
      EXPECT_NE(got.message().find(s), std::string::npos) << c.what << ": " << got.message();
    }
    // The faults in these cases hit writing as well as reading. The missing key is left out
    // because a put there would simply create the object.
    if (!c.not_found) {
      EXPECT_FALSE(c.provider->PutObject(c.path, "x").ok()) << c.what;
    }
  }
  EXPECT_NE(s3->ListObjects("nobucket").message().find("NoSuchBucket"), std::string::npos);
  EXPECT_FALSE(unreachable->ListObjects("mybucket").ok());
  // Buckets belong to the deployment: nothing is asked of the store.
  EXPECT_TRUE(unreachable->CreateBucket("mybucket").ok());
}

// Sends a put, a get and a listing through the proxy for each way of supplying keys, and expects
// either that all three are served or that all three are refused with the same error code.
TEST_F(S3Test, RequestsPassAStrictSignatureCheck) {
  std::string creds = (dir_->path() / "credentials").string();
  // The file is awkward on purpose: the first section holds a wrong secret, so taking the first
  // keys found would fail; the default section has carriage returns at its line ends; the ci
  // section is indented and carries a session token. Comment lines start with both # and ;.
  WriteAll(creds,
           "# shared credentials\n"
           "[other]\naws_access_key_id = S3RVER\naws_secret_access_key = wrong\n\n"
           "[default]\r\naws_access_key_id=S3RVER\r\naws_secret_access_key = " +
               std::string(kSecret) +
               "\r\n; a comment\n"
               "[ci]\n  aws_access_key_id = S3RVER\n  aws_secret_access_key = " +
               kSecret + "\n  aws_session_token = " + kToken + "\n");
  // With HOME as the only credential variable set, the file must be found at .aws/credentials
  // below it.
  TempDir home;
  std::filesystem::create_directories(home.path() / ".aws");
  std::filesystem::copy_file(creds, home.path() / ".aws" / "credentials");

  std::string endpoint = proxy_->url();
  using Vars = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    Vars vars;
    const char* refusal;  // nullptr: the store serves the request
  };
  // Several rows prove precedence through the wrong secret of profile "other": the row that sets
  // both environment keys and that profile can succeed only if the environment wins. Half a key
  // pair must be passed over as a whole, so AKIAHALF is not used and the default profile signs.
  // The proxy checks against eu-central-1, so a row without a region passes only if that is the
  // default, and us-east-1 is refused.
  const Case cases[] = {
      {"keys from the environment, default region",
       {{"AWS_ACCESS_KEY_ID", kKeyId}, {"AWS_SECRET_ACCESS_KEY", kSecret}},
       nullptr},
      {"region named",
       {{"AWS_ACCESS_KEY_ID", kKeyId},
        {"AWS_SECRET_ACCESS_KEY", kSecret},
        {"AWS_REGION", "eu-central-1"}},
       nullptr},
      {"session token",
       {{"AWS_ACCESS_KEY_ID", kKeyId},
        {"AWS_SECRET_ACCESS_KEY", kSecret},
        {"AWS_SESSION_TOKEN", kToken}},
       nullptr},
      {"default profile of the file", {{"AWS_SHARED_CREDENTIALS_FILE", creds}}, nullptr},
      {"named profile with token",
       {{"AWS_SHARED_CREDENTIALS_FILE", creds}, {"AWS_PROFILE", "ci"}},
       nullptr},
      {"file in the home folder", {{"HOME", home.str()}}, nullptr},
      {"environment before the file",
       {{"AWS_ACCESS_KEY_ID", kKeyId},
        {"AWS_SECRET_ACCESS_KEY", kSecret},
        {"AWS_SHARED_CREDENTIALS_FILE", creds},
        {"AWS_PROFILE", "other"}},
       nullptr},
      {"half a key pair in the environment",
       {{"AWS_ACCESS_KEY_ID", "AKIAHALF"}, {"AWS_SHARED_CREDENTIALS_FILE", creds}},
       nullptr},
      {"wrong region",
       {{"AWS_ACCESS_KEY_ID", kKeyId},
        {"AWS_SECRET_ACCESS_KEY", kSecret},
        {"AWS_REGION", "us-east-1"}},
       "SignatureDoesNotMatch"},
      {"wrong secret",
       {{"AWS_ACCESS_KEY_ID", kKeyId}, {"AWS_SECRET_ACCESS_KEY", "not-the-secret"}},
       "SignatureDoesNotMatch"},
      {"wrong profile's secret",
       {{"AWS_SHARED_CREDENTIALS_FILE", creds}, {"AWS_PROFILE", "other"}},
       "SignatureDoesNotMatch"},
      {"stale session token",
       {{"AWS_ACCESS_KEY_ID", kKeyId},
        {"AWS_SECRET_ACCESS_KEY", kSecret},
        {"AWS_SESSION_TOKEN", "stale"}},
       "InvalidToken"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Vars vars = c.vars;
    vars["AWS_ENDPOINT_URL_S3"] = endpoint;
    auto s3 = FromEnv(vars);
    ASSERT_TRUE(s3) << c.what;
    // The counter gives each case its own key, with a space and a backslash that the signed URL
    // has to encode. It advances here, so the first case writes "signed\0 a\b.json" with a body of
    // 1501 bytes from seed 1. Bodies differ between cases, so an object left by another case
    // cannot pass for this one.
    std::string path = "mybucket\\signed\\" + std::to_string(n++) + " a\\b.json";
    std::string body = RandomBytes(1500 + n, n);
    Status put = s3->PutObject(path, body);
    auto got = s3->GetObject(path);
    auto list = s3->ListObjects("mybucket\\signed");
    if (c.refusal == nullptr) {
      ASSERT_TRUE(put.ok()) << c.what << ": " << put.message();
      ASSERT_TRUE(got.ok()) << c.what << ": " << got.message();
      EXPECT_TRUE(*got == body) << c.what;
      EXPECT_TRUE(list.ok()) << c.what << ": " << list.message();
    } else {
      // A request that went through is replaced by "(served)", which lacks the expected text, so
      // an accepted request fails the check and says so.
      for (const std::string& message : {put.ok() ? std::string("(served)") : put.message(),
                                         got.ok() ? std::string("(served)") : got.message(),
                                         list.ok() ? std::string("(served)") : list.message()}) {
        EXPECT_NE(message.find(std::string("status 403, ") + c.refusal), std::string::npos)
            << c.what << ": " << message;
      }
    }
  }
}

// Role credentials, as a workload in a cluster or on an instance gets them, sign requests
// that a strict signature check accepts: the keys and session token the credential service
// hands out are the ones the store sees.
TEST_F(S3Test, RoleCredentialsFromEachSourceReachTheStore) {
  // Key id, secret and session token are the ones the proxy was started with; the members not
  // listed keep their defaults, which the fake service requires of requests.
  pyra::testing::FakeAwsSettings settings{kKeyId, kSecret, kToken};
  auto fake = pyra::testing::StartFakeAws(settings);
  ASSERT_NE(fake->port(), 0) << fake->output();
  std::string token_file = (dir_->path() / "web-identity-token").string();
  // The fake service expects this exact token, so the file named in the web identity case has to
  // hold it.
  WriteAll(token_file, settings.web_token);
  using Vars = std::map<std::string, std::string>;
  // Each case sets the variables of one source only, and ScopedAwsEnv unsets the others, so
  // success cannot come from a different source. It also disables instance metadata by default,
  // which is why the last case has to enable it and point it at the fake service.
  struct Case {
    const char* what;
    Vars vars;
  } cases[] = {
      {"web identity",
       {{"AWS_WEB_IDENTITY_TOKEN_FILE", token_file},
        {"AWS_ROLE_ARN", settings.role_arn},
        {"AWS_ENDPOINT_URL_STS", fake->url()}}},
      {"container",
       {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", fake->url() + "/container/creds"},
        {"AWS_CONTAINER_AUTHORIZATION_TOKEN", settings.container_token}}},
      {"instance metadata",
       {{"AWS_EC2_METADATA_DISABLED", "false"},
        {"AWS_EC2_METADATA_SERVICE_ENDPOINT", fake->url()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vars vars = c.vars;
    // Requests go through the proxy, which compares the session token as well as the signature, so
    // a provider that dropped or altered the token it was handed would be noticed.
    vars["AWS_ENDPOINT_URL_S3"] = proxy_->url();
    auto s3 = FromEnv(vars);
    ASSERT_TRUE(s3);
    std::string path = std::string("mybucket\\role\\") + c.what + ".json";
    ASSERT_TRUE(s3->PutObject(path, c.what).ok());
    EXPECT_EQ(s3->GetObject(path).value(), c.what);
  }
}

// The checker itself: a request that curl signs for another service is refused, the same
// request signed for S3 is served.
TEST_F(S3Test, TheCheckerRefusesAnotherService) {
  auto s3 = Direct();
  ASSERT_TRUE(s3);
  // The object must exist first, or the request signed for s3 could not answer 200.
  ASSERT_TRUE(s3->PutObject("mybucket\\checker.txt", "x").ok());
  struct Case {
    const char* service;
    const char* status;
  } cases[] = {{"s3", "200"}, {"sts", "403"}, {"ec2", "403"}};
  for (const Case& c : cases) {
    // The command runs through a shell. Single quotes protect the curl format and the header,
    // while the secret goes unquoted, which works because kSecret has no characters special to the
    // shell. Only the HTTP status is printed; the body is discarded.
    std::string command =
        std::string("curl -s -o /dev/null -w '%{http_code}' --aws-sigv4 aws:amz:eu-central-1:") +
        c.service + " --user " + kKeyId + ":" + kSecret +
        " -H 'x-amz-content-sha256: "
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855' " +
        proxy_->url() + "/mybucket/checker.txt";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // One byte is kept back from fread, and the three status digits fit easily. If curl cannot be
    // run the text is empty, and if it gets no answer it prints 000; neither matches an expected
    // status.
    char buf[16] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(buf, n), c.status) << c.service;
  }
}

TEST(S3OptionsTest, RegionEndpointAndKeysFromTheEnvironment) {
  using Vars = std::map<std::string, std::string>;
  const Vars keys = {{"AWS_ACCESS_KEY_ID", kKeyId}, {"AWS_SECRET_ACCESS_KEY", kSecret}};
  // Adds variables to the key pair. map::insert leaves existing entries alone, so this can extend
  // the two keys but not replace them.
  auto with = [&](Vars more) {
    Vars v = keys;
    v.insert(more.begin(), more.end());
    return v;
  };
  struct Case {
    Vars vars;
    std::string endpoint;  // empty: refused
    std::string region;
    std::string error;
  };
  // An empty region counts as unset. A trailing slash is dropped from the endpoint, but a path
  // such as /base stays. The S3-specific endpoint wins over the general one. The region becomes
  // part of the default host name, so a value with further dots and a slash is refused.
  const Case cases[] = {
      {keys, "https://s3.eu-central-1.amazonaws.com", "eu-central-1", ""},
      {with({{"AWS_REGION", ""}}), "https://s3.eu-central-1.amazonaws.com", "eu-central-1", ""},
      {with({{"AWS_REGION", "us-west-2"}}), "https://s3.us-west-2.amazonaws.com", "us-west-2", ""},
      {with({{"AWS_ENDPOINT_URL", "http://127.0.0.1:9000/"}}), "http://127.0.0.1:9000",
       "eu-central-1", ""},
      {with({{"AWS_ENDPOINT_URL", "http://127.0.0.1:9000"},
             {"AWS_ENDPOINT_URL_S3", "https://store.example:8443/base"}}),
       "https://store.example:8443/base", "eu-central-1", ""},
      {with({{"AWS_ENDPOINT_URL_S3", "ftp://127.0.0.1"}}), "", "", "is not an http or https URL"},
      {with({{"AWS_ENDPOINT_URL_S3", "http://"}}), "", "", "is not an http or https URL"},
      {with({{"AWS_REGION", "eu-central-1.evil.example/"}}), "", "", "is not a region name"},
      // The keys are found at the first request, not when the provider is made.
      {{}, "https://s3.eu-central-1.amazonaws.com", "eu-central-1", ""},
  };
  for (const Case& c : cases) {
    ScopedAwsEnv env(c.vars);
    auto o = S3OptionsFromEnvironment();
    if (c.endpoint.empty()) {
      ASSERT_FALSE(o.ok()) << c.error;
      EXPECT_NE(o.message().find(c.error), std::string::npos) << o.message();
    } else {
      ASSERT_TRUE(o.ok()) << o.message();
      EXPECT_EQ(o->endpoint, c.endpoint);
      EXPECT_EQ(o->region, c.region);
    }
  }
}

// A provider without usable keys is still made, and the put, the get and the listing each report
// the reason. ScopedAwsEnv unsets HOME and disables instance metadata, so the machine running the
// test does not supply keys of its own.
TEST(S3OptionsTest, MissingKeysFailTheRequestNotTheProvider) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string said;
  } cases[] = {
      {{}, "no AWS credentials"},
      {{{"AWS_PROFILE", "absent"}, {"AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials"}},
       "the AWS profile \"absent\" is in neither"},
  };
  for (const Case& c : cases) {
    // Unlike in FromEnv, the variables stay in force while the requests run, since the search for
    // keys happens then.
    ScopedAwsEnv env(c.vars);
    auto s3 = NewS3StorageProvider();
    ASSERT_TRUE(s3.ok()) << s3.message();
    for (const std::string& message : {(*s3)->PutObject("mybucket\\x.json", "x").message(),
                                       (*s3)->GetObject("mybucket\\x.json").message(),
                                       (*s3)->ListObjects("mybucket").message()}) {
      EXPECT_NE(message.find(c.said), std::string::npos) << message;
    }
  }
}

TEST(S3OptionsTest, ProfilesOfTheSharedCredentialsFile) {
  // Covers a key name in capitals and a secret with equals signs, which must be split at the first
  // one only: "S2=with=equals" is the value. The last section exists but has no keys, and is
  // refused just like a profile that is absent.
  const std::string text =
      "[default]\naws_access_key_id = A1\naws_secret_access_key = S1\n"
      "[profile-two]\nAWS_ACCESS_KEY_ID=A2\naws_secret_access_key=S2=with=equals\naws_session_"
      "token = T2\n"
      "[keyless]\nregion = eu-west-1\n";
  struct Case {
    const char* profile;
    const char* id;  // nullptr: refused
    const char* secret;
    const char* token;
  } cases[] = {
      {"default", "A1", "S1", ""},
      {"profile-two", "A2", "S2=with=equals", "T2"},
      {"keyless", nullptr, nullptr, nullptr},
      {"missing", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto got = ParseAwsCredentialsFile(text, c.profile);
    // Refused rows hold null in the other columns too, so they must leave the loop before the
    // comparisons below.
    if (c.id == nullptr) {
      EXPECT_FALSE(got.ok()) << c.profile;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.profile << ": " << got.message();
    EXPECT_EQ(got->access_key_id, c.id);
    EXPECT_EQ(got->secret_access_key, c.secret);
    EXPECT_EQ(got->session_token, c.token);
  }
}

// The match is case-sensitive, and the other names tried, "S3", "OSS" and the empty one, give the
// local provider rather than an error.
TEST(GetStorageProviderTest, TheExactNameChoosesTheProvider) {
  TempDir tmp;
  ScopedEnv program_data("ProgramData", tmp.str());
  // Settings for s3 and oss are present together in every case, so the configured name alone can
  // decide which provider is made. No request is sent, so the endpoint need not answer.
  ScopedAwsEnv aws({{"AWS_ACCESS_KEY_ID", kKeyId}, {"AWS_SECRET_ACCESS_KEY", kSecret}});
  ScopedEnv endpoint("ALIBABA_ENDPOINT", "127.0.0.1:1");
  ScopedEnv id("ALIBABA_ACCESS_ID", "id");
  ScopedEnv key("ALIBABA_ACCESS_KEY", "key");
  // The configuration is shared by the whole process. Each case starts from this copy and changes
  // the provider name only, and the copy is put back at the end.
  const cfg::Config saved = cfg::Get();
  struct Case {
    const char* configured;
    const char* made;
  } cases[] = {{"s3", "s3"},    {"oss", "oss"},   {"local", "local"},
               {"S3", "local"}, {"OSS", "local"}, {"", "local"}};
  for (const Case& c : cases) {
    cfg::Config config = saved;
    config.App.StorageProvider = c.configured;
    cfg::Set(config);
    ::testing::internal::CaptureStdout();
    auto p = GetStorageProvider();
    ::testing::internal::GetCapturedStdout();
    // Checked after the capture of standard output has ended, because a failed assertion returns
    // at once and would otherwise leave the capture running.
    ASSERT_TRUE(p.ok()) << c.configured << ": " << p.message();
    EXPECT_EQ((*p)->GetName(), c.made) << c.configured;
  }
  cfg::Set(saved);
}

}  // namespace
}  // namespace pyra::storage
