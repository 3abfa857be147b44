// The AWS credential chain against fake STS, container and instance metadata services on
// 127.0.0.1 (tests/peers/aws): each source, its faulty answers, the order of the sources and
// the cache with its refresh.
#include "storage/aws_credentials.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/strings.h"
#include "base/time.h"
#include "json/value.h"
#include "storage/peers.h"
#include "storage/s3_storage.h"
#include "storage/test_support.h"

namespace pyra::storage {
namespace {

using pyra::testing::PeerProcess;
using pyra::testing::TempDir;
using pyra::testing::WriteAll;
using Vars = std::map<std::string, std::string>;

// The answers the fake gives by default. The slashes, plus and equals signs would come out changed
// if a source escaped or decoded the values on the way.
constexpr char kKeyId[] = "ASIAFAKEROLEKEY";
constexpr char kSecret[] = "role-secret/with+signs";
constexpr char kToken[] = "role-session-token//+=";

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Writes a time in the form the services use for Expiration, so that a test can place an expiry
// relative to the current time.
std::string At(int64_t unix_seconds) { return FormatRfc3339(Time::FromUnix(unix_seconds)); }

// One fake for the suite; each test starts with its default answers and no requests.
class AwsCredentialsTest : public ::testing::Test {
 protected:
  // The settings are made first because the fake is started from them. Both are held by plain
  // static pointers, which the suite's tear-down deletes in the reverse order.
  static void SetUpTestSuite() {
    settings_ = new pyra::testing::FakeAwsSettings{kKeyId, kSecret, kToken};
    fake_ = pyra::testing::StartFakeAws(*settings_).release();
  }
  static void TearDownTestSuite() {
    delete fake_;
    delete settings_;
  }
  void SetUp() override {
    // Port 0 means that the fake did not come up. Its output goes into the message, since the
    // later failures would not tell why.
    ASSERT_NE(fake_->port(), 0) << "the fake credential services did not start: "
                                << fake_->output();
    ASSERT_EQ(control("/__reset", ""), 200);
    // The file ends with a line break on purpose, as the token must be sent without it.
    token_file_ = (dir_.path() / "web-token").string();
    WriteAll(token_file_, settings_->web_token + "\n");
  }

  // Posts to the fake's own control paths. A transport error gives 0, which no caller accepts, as
  // each expects 200.
  static long control(const std::string& path, const std::string& body) {
    net::Request r;
    r.method = "POST";
    r.url = fake_->url() + path;
    r.body = body;
    r.headers = {"Content-Type: application/json"};
    r.max_body_bytes = 1 << 20;
    auto answer = Send(r, {});
    return answer.ok() ? answer->status : 0;
  }
  // Replaces the answer of one service ("sts", "container", "imds-token", ...).
  static void answer(const std::string& service, int status, const std::string& body,
                     bool hang = false) {
    std::string json = "{\"service\":\"" + service + "\",\"status\":" + std::to_string(status) +
                       ",\"hang\":" + (hang ? "true" : "false") + ",\"body\":\"";
    // Only quotes and backslashes are escaped, so a body must not hold raw control characters. The
    // \r\n in the line-break case is written as backslash text: it is doubled here, arrives at the
    // fake as the same text and becomes a real line break only when the credentials code parses
    // the answer.
    for (char c : body) {
      if (c == '"' || c == '\\') json.push_back('\\');
      json.push_back(c);
    }
    json += "\"}";
    // A failed assertion leaves this function but not the test that called it.
    ASSERT_EQ(control("/__answer", json), 200);
  }
  // One request as the fake received it. The tests look headers up by names in lower case.
  struct Seen {
    std::string service, method, path, body;
    std::map<std::string, std::string> headers;
  };
  // Returns the requests since the last reset, oldest first. The control calls are not among them,
  // which is why a test can compare the whole list with the services it expects.
  static std::vector<Seen> requests() {
    net::Request r;
    r.url = fake_->url() + "/__requests";
    r.max_body_bytes = 1 << 20;
    std::vector<Seen> out;
    auto answer = Send(r, {});
    if (!answer.ok()) return out;
    auto doc = json::Document::Parse(answer->body);
    if (!doc.ok()) return out;
    (void)doc->root().ForEachElement([&](const json::Value& v) {
      Seen s{std::string(v.Member("service").GetString()),
             std::string(v.Member("method").GetString()),
             std::string(v.Member("path").GetString()),
             std::string(v.Member("body").GetString()),
             {}};
      (void)v.Member("headers").ForEachMember([&](std::string_view k, const json::Value& h) {
        s.headers[std::string(k)] = std::string(h.GetString());
        return Status();
      });
      out.push_back(std::move(s));
      return Status();
    });
    return out;
  }

  // Not static, unlike its neighbours, because the token file lies in the directory of the single
  // test.
  Vars webIdentity() const {
    return {{"AWS_WEB_IDENTITY_TOKEN_FILE", token_file_},
            {"AWS_ROLE_ARN", settings_->role_arn},
            {"AWS_ENDPOINT_URL_STS", fake_->url()}};
  }
  static Vars container() {
    return {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", fake_->url() + "/container/v2/credentials"},
            {"AWS_CONTAINER_AUTHORIZATION_TOKEN", settings_->container_token}};
  }
  // The explicit "false" is needed, since Resolve() switches the metadata service off for
  // variables that do not mention it.
  static Vars metadata() {
    return {{"AWS_EC2_METADATA_DISABLED", "false"},
            {"AWS_EC2_METADATA_SERVICE_ENDPOINT", fake_->url()}};
  }
  // Entries of b replace those of a with the same name, so a test can take a working set and
  // change one variable.
  static Vars with(Vars a, const Vars& b) {
    for (const auto& [k, v] : b) a[k] = v;
    return a;
  }

  // Turns instance metadata off unless the variables say otherwise, so that a chain that runs to
  // its end does not go to the metadata service of the machine running the tests. With metadata()
  // the given "false" is written back unchanged; with container() the value becomes "true".
  static Result<AwsCredentials> Resolve(const Vars& vars) {
    return ResolveAwsCredentials(
        AwsEnv::From(
            with(vars, {{"AWS_EC2_METADATA_DISABLED", vars.count("AWS_EC2_METADATA_DISABLED")
                                                          ? vars.at("AWS_EC2_METADATA_DISABLED")
                                                          : "true"}})),
        Now());
  }

  // The fake and its settings are shared by the suite, while the directory and token file below
  // are new for each test.
  static pyra::testing::FakeAwsSettings* settings_;
  static PeerProcess* fake_;
  TempDir dir_;
  std::string token_file_;
};
pyra::testing::FakeAwsSettings* AwsCredentialsTest::settings_ = nullptr;
PeerProcess* AwsCredentialsTest::fake_ = nullptr;

TEST_F(AwsCredentialsTest, EachSourceGivesTheRoleKeysWithTheirExpiry) {
  struct Case {
    const char* what;
    Vars vars;
    const char* source;
    std::vector<std::string> services;  // the requests the source makes, in order
  };
  // This profile names a role and a token file but no keys. Its case sets only the general
  // AWS_ENDPOINT_URL, so it also shows that STS is reached through that variable when the one for
  // STS is absent.
  TempDir home;
  std::filesystem::create_directories(home.path() / ".aws");
  WriteAll(home.path() / ".aws" / "config", "[profile role]\nrole_arn = " + settings_->role_arn +
                                                "\nweb_identity_token_file = " + token_file_ +
                                                "\nregion = eu-west-1\n");
  const Case cases[] = {
      {"web identity", webIdentity(), "web identity", {"sts"}},
      {"profile with a web identity",
       {{"HOME", home.str()}, {"AWS_PROFILE", "role"}, {"AWS_ENDPOINT_URL", fake_->url()}},
       "profile role (web identity)",
       {"sts"}},
      {"container", container(), "container", {"container"}},
      {"instance metadata",
       metadata(),
       "instance metadata",
       {"imds-token", "imds-role", "imds-keys"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the recorded requests, so that the list compared below belongs to this case alone.
    ASSERT_EQ(control("/__reset", ""), 200);
    int64_t before = Now();
    auto got = Resolve(c.vars);
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_EQ(got->access_key_id, kKeyId);
    EXPECT_EQ(got->secret_access_key, kSecret);
    EXPECT_EQ(got->session_token, kToken);
    EXPECT_EQ(got->source, c.source);
    // The fake's keys last an hour. The time is taken before and after the call, and a few seconds
    // are allowed on each side for rounding to whole seconds.
    EXPECT_GE(got->expires_unix, before + 3600 - 5);
    EXPECT_LE(got->expires_unix, Now() + 3600 + 1);
    std::vector<std::string> services;
    for (const Seen& s : requests()) services.push_back(s.service);
    EXPECT_EQ(services, c.services);
  }
}

TEST_F(AwsCredentialsTest, RequestsCarryWhatTheServicesRequire) {
  // The @ in the session name has to be sent as %40, which shows that the form fields are
  // percent-encoded.
  ASSERT_TRUE(Resolve(with(webIdentity(), {{"AWS_ROLE_SESSION_NAME", "ci-run@7"}})).ok());
  ASSERT_TRUE(Resolve(container()).ok());
  ASSERT_TRUE(Resolve(metadata()).ok());
  std::vector<Seen> seen = requests();
  // One request from STS, one from the container agent and three from the metadata service, in the
  // order of the calls above. The indexes below rely on it.
  ASSERT_EQ(seen.size(), 5u);
  // STS: an unsigned form with the token read from its file (without the line end).
  EXPECT_EQ(seen[0].method, "POST");
  // Reading a missing header through the map gives an empty string, so this holds when no such
  // header was sent.
  EXPECT_EQ(seen[0].headers["authorization"], "");
  EXPECT_NE(seen[0].body.find("RoleSessionName=ci-run%407"), std::string::npos) << seen[0].body;
  // The token is the last field, so a line break kept from the file would show at the end of the
  // body and fail the check.
  const std::string token_field = "&WebIdentityToken=eyJhbGciOiJSUzI1NiJ9.web-identity.signature";
  EXPECT_TRUE(EndsWith(seen[0].body, token_field)) << seen[0].body;
  // The agent: the authorization token as the header.
  EXPECT_EQ(seen[1].headers["authorization"], settings_->container_token);
  // IMDSv2: a session token first, then every read with it.
  EXPECT_EQ(seen[2].method, "PUT");
  // 21600 seconds are six hours.
  EXPECT_EQ(seen[2].headers["x-aws-ec2-metadata-token-ttl-seconds"], "21600");
  EXPECT_FALSE(seen[3].headers["x-aws-ec2-metadata-token"].empty());
  EXPECT_EQ(seen[3].headers["x-aws-ec2-metadata-token"],
            seen[4].headers["x-aws-ec2-metadata-token"]);
  // The role name at the end of the path comes from the answer to the request before it, so the
  // keys cannot be read until the role is known.
  EXPECT_EQ(seen[4].path, "/latest/meta-data/iam/security-credentials/" + settings_->role_name);

  // A token file is read at every fetch, so a rotated token is the one sent.
  std::string file = (dir_.path() / "container-token").string();
  // container() also sets the token directly, and the file takes precedence. The fake knows only
  // its own token, so the 401 and the recorded header together show that the file's content was
  // sent.
  WriteAll(file, "rotated-token");
  auto refused = Resolve(with(container(), {{"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", file}}));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("status 401"), std::string::npos) << refused.message();
  EXPECT_EQ(requests().back().headers["authorization"], "rotated-token");
  // The same path now holds the accepted token with a line break, and the next call succeeds: the
  // file is read again and the line end removed.
  WriteAll(file, settings_->container_token + "\n");
  EXPECT_TRUE(Resolve(with(container(), {{"AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE", file}})).ok());
}

// Each case names part of the message that a person would need to find the cause, such as the
// status, the error code, the missing field or the path of the file.
TEST_F(AwsCredentialsTest, FaultyAnswersAreErrorsThatSayWhy) {
  const std::string past = At(Now() - 60);
  const std::string future = At(Now() + 3600);
  // Builds an STS answer that is complete except for what the case varies: the expiry text, or the
  // session token left out.
  auto stsKeys = [](const std::string& expiration, bool token = true) {
    return "<AssumeRoleWithWebIdentityResponse><AssumeRoleWithWebIdentityResult><Credentials>"
           "<AccessKeyId>A</AccessKeyId><SecretAccessKey>S</SecretAccessKey>" +
           std::string(token ? "<SessionToken>T</SessionToken>" : "") + "<Expiration>" +
           expiration +
           "</Expiration></Credentials></AssumeRoleWithWebIdentityResult>"
           "</AssumeRoleWithWebIdentityResponse>";
  };
  auto jsonKeys = [](const std::string& expiration) {
    return R"({"AccessKeyId":"A","SecretAccessKey":"S","Token":"T","Expiration":")" + expiration +
           "\"}";
  };
  // With an empty service the fake keeps its own behaviour and the status and body are not used;
  // the fault then lies in the variables.
  struct Case {
    const char* what;
    Vars vars;
    std::string service;  // empty: the fake's own answer
    int status;
    std::string body;
    std::string said;
  };
  // Keys and role names are checked before use, not just for presence. A key goes into header
  // lines, where a line break would start a new one, and the role name becomes part of a path, so
  // ../../user-data is refused. Metadata keys must also state when they expire.
  const Case cases[] = {
      {"role not granted", with(webIdentity(), {{"AWS_ROLE_ARN", "arn:aws:iam::1:role/other"}}), "",
       0, "", "status 403, AccessDenied"},
      {"sts expired", webIdentity(), "sts", 200, stsKeys(past), "expired at " + past},
      {"sts bad time", webIdentity(), "sts", 200, stsKeys("tomorrow"),
       "\"tomorrow\", which is not a time"},
      {"sts without token", webIdentity(), "sts", 200, stsKeys(future, false),
       "answered no SessionToken"},
      {"sts not xml", webIdentity(), "sts", 200, "{}", "answered no SessionToken"},
      {"sts throttled", webIdentity(), "sts", 400,
       "<ErrorResponse><Error><Code>Throttling</Code><Message>Rate "
       "exceeded</Message></Error></ErrorResponse>",
       "status 400, Throttling: Rate exceeded"},
      {"token file missing",
       with(webIdentity(), {{"AWS_WEB_IDENTITY_TOKEN_FILE", "/nonexistent/token"}}), "", 0, "",
       "web identity token file /nonexistent/token cannot be read"},
      {"container wrong token", with(container(), {{"AWS_CONTAINER_AUTHORIZATION_TOKEN", "nope"}}),
       "", 0, "", "answered status 401"},
      {"container expired", container(), "container", 200, jsonKeys(past), "expired at"},
      {"container not json", container(), "container", 200, "<html>", "answered no JSON object"},
      {"container without secret", container(), "container", 200, R"({"AccessKeyId":"A"})",
       "answered no AccessKeyId or SecretAccessKey"},
      {"container key with a line break", container(), "container", 200,
       R"({"AccessKeyId":"A\r\nX-Evil: 1","SecretAccessKey":"S"})", "a key with a line break"},
      {"imds forbidden", metadata(), "imds-token", 403, "", "refused a session token: status 403"},
      {"imds without role", metadata(), "imds-role", 404, "", "the instance has no role"},
      {"imds odd role", metadata(), "imds-role", 200, "../../user-data", "no usable role name"},
      {"imds expired", metadata(), "imds-keys", 200, jsonKeys(past), "expired at"},
      {"imds failure code", metadata(), "imds-keys", 200,
       R"({"Code":"AssumeRoleUnauthorizedAccess","Message":"denied"})",
       "code \"AssumeRoleUnauthorizedAccess\""},
      {"imds without expiry", metadata(), "imds-keys", 200,
       R"({"Code":"Success","AccessKeyId":"A","SecretAccessKey":"S","Token":"T"})",
       "no Expiration"},
      {"imds v1 when v1 is off", with(metadata(), {{"AWS_EC2_METADATA_V1_DISABLED", "true"}}),
       "imds-token", 405, "", "refused a session token: status 405"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Brings back the default answers, since an answer replaced by the previous case would
    // otherwise stay in force.
    ASSERT_EQ(control("/__reset", ""), 200);
    if (!c.service.empty()) answer(c.service, c.status, c.body);
    auto got = Resolve(c.vars);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.message().find(c.said), std::string::npos) << got.message();
    // No secret of a request reaches a message.
    for (const std::string& secret : {settings_->web_token, settings_->container_token}) {
      EXPECT_EQ(got.message().find(secret), std::string::npos) << got.message();
    }
  }
}

// The timeout is 1 second for each attempt, so one attempt must end within 2.5 seconds and two
// within 4.5. The limits leave room for a slow machine.
TEST_F(AwsCredentialsTest, AMetadataServiceThatDoesNotAnswerFailsWithinItsTimeLimit) {
  struct Case {
    const char* service;
    const char* attempts;
    double most_seconds;
  } cases[] = {{"imds-token", "1", 2.5}, {"imds-keys", "1", 2.5}, {"imds-token", "2", 4.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " x" + c.attempts);
    ASSERT_EQ(control("/__reset", ""), 200);
    // The fake accepts the request but holds back its answer, so the client's own time limit has
    // to end the wait.
    answer(c.service, 200, "", /*hang=*/true);
    auto start = std::chrono::steady_clock::now();
    auto got = Resolve(with(metadata(), {{"AWS_METADATA_SERVICE_TIMEOUT", "1"},
                                         {"AWS_METADATA_SERVICE_NUM_ATTEMPTS", c.attempts}}));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.message().find("did not answer"), std::string::npos) << got.message();
    // Leaves out the first letter so that both "Timed out" and "timed out" match.
    EXPECT_NE(got.message().find("imed out"), std::string::npos) << got.message();
    EXPECT_LT(took, c.most_seconds);
    // The lower bound shows that the wait really took place and that the number of attempts is
    // respected: two attempts need at least 1.8 seconds.
    EXPECT_GE(took, 0.9 * std::stoi(c.attempts));
  }
  // A service without IMDSv2 is read without a token while IMDSv1 is allowed.
  ASSERT_EQ(control("/__reset", ""), 200);
  // Status 405 on the token request leads to reading without a token. The table of faulty answers
  // shows the limits of this: 403 is an error, and so is 405 once AWS_EC2_METADATA_V1_DISABLED is
  // set.
  answer("imds-token", 405, "");
  answer("imds-role", 200, settings_->role_name);
  answer("imds-keys", 200,
         R"({"Code":"Success","AccessKeyId":"A","SecretAccessKey":"S","Token":"T","Expiration":")" +
             At(Now() + 600) + "\"}");
  auto v1 = Resolve(metadata());
  ASSERT_TRUE(v1.ok()) << v1.message();
  // Counts the header instead of reading it, so that one sent with an empty value would fail as
  // well.
  EXPECT_EQ(requests().back().headers.count("x-aws-ec2-metadata-token"), 0u);
}

// The cases combine several sources and check which one answers. A source that is configured but
// fails, such as a refused web identity or a named profile that does not exist, ends the search
// with its error, even when working container credentials follow.
TEST_F(AwsCredentialsTest, TheSourcesComeInTheToolsOrderAndAChosenOneNeverFallsThrough) {
  TempDir home;
  std::filesystem::create_directories(home.path() / ".aws");
  // The override profile has only a secret here and a full pair in the config file. The two files
  // are merged value by value, so the key id comes from config and the secret from this file.
  WriteAll(home.path() / ".aws" / "credentials",
           "[default]\naws_access_key_id = FILEKEY\naws_secret_access_key = FILESECRET\n"
           "[override]\naws_secret_access_key = FROMCREDENTIALS\n");
  // Holds entries that must not be taken for keys of a profile: the indented one below s3 must not
  // replace CONFIGKEY, and the sso-session section is not a profile. The settings-only profile has
  // no keys, so the search goes on past it, while the sso profile asks for an unsupported method
  // and is an error.
  WriteAll(
      home.path() / ".aws" / "config",
      "[default]\nregion = eu-west-1\n"
      "[profile ci]\naws_access_key_id = CONFIGKEY\naws_secret_access_key = CONFIGSECRET\n"
      "aws_session_token = CONFIGTOKEN\ns3 =\n  aws_access_key_id = NESTED\n"
      "[profile override]\naws_access_key_id = CONFIGKEY\naws_secret_access_key = CONFIGSECRET\n"
      "[profile settings-only]\nregion = eu-west-1\n"
      "[profile sso]\nsso_session = corp\n"
      "[sso-session corp]\naws_access_key_id = NOTAPROFILE\n");
  const Vars env_keys = {{"AWS_ACCESS_KEY_ID", "ENVKEY"}, {"AWS_SECRET_ACCESS_KEY", "ENVSECRET"}};
  struct Case {
    const char* what;
    Vars vars;
    std::string key;  // empty: an error holding `said`
    std::string said;
  };
  const Case cases[] = {
      {"environment first", with(with(env_keys, webIdentity()), container()), "ENVKEY",
       "environment"},
      {"web identity before the files",
       with(with(webIdentity(), {{"HOME", home.str()}}), container()), kKeyId, "web identity"},
      {"default profile", with({{"HOME", home.str()}}, container()), "FILEKEY", "profile default"},
      {"config file profile",
       {{"HOME", home.str()}, {"AWS_PROFILE", "ci"}},
       "CONFIGKEY",
       "profile ci"},
      {"credentials file wins",
       {{"HOME", home.str()}, {"AWS_PROFILE", "override"}},
       "CONFIGKEY",
       "profile override"},
      {"AWS_DEFAULT_PROFILE",
       {{"HOME", home.str()}, {"AWS_DEFAULT_PROFILE", "ci"}},
       "CONFIGKEY",
       ""},
      {"settings-only profile goes on",
       with({{"HOME", home.str()}, {"AWS_PROFILE", "settings-only"}}, container()), kKeyId,
       "container"},
      {"no files: container", with({{"HOME", (home.path() / "none").string()}}, container()),
       kKeyId, "container"},
      {"container before metadata", with(container(), metadata()), kKeyId, "container"},
      {"chosen profile missing",
       with({{"HOME", home.str()}, {"AWS_PROFILE", "absent"}}, container()), "",
       "the AWS profile \"absent\" is in neither"},
      {"unsupported profile",
       {{"HOME", home.str()}, {"AWS_PROFILE", "sso"}},
       "",
       "uses sso_session"},
      {"failing web identity does not fall through",
       with(with(webIdentity(), {{"AWS_ROLE_ARN", "arn:aws:iam::1:role/x"}}), container()), "",
       "AccessDenied"},
      {"nothing configured", {}, "", "the instance metadata service is disabled"},
      {"plain http elsewhere",
       {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://192.0.2.7/creds"}},
       "",
       "plain http is allowed only to this machine"},
  };
  // No reset is needed between these cases, because none of them replaces an answer or looks at
  // the requests.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = Resolve(c.vars);
    if (c.key.empty()) {
      ASSERT_FALSE(got.ok()) << got->source;
      EXPECT_NE(got.message().find(c.said), std::string::npos) << got.message();
    } else {
      ASSERT_TRUE(got.ok()) << got.message();
      EXPECT_EQ(got->access_key_id, c.key);
      // An empty text means that the case does not check the source, only the key.
      if (!c.said.empty()) {
        EXPECT_EQ(got->source, c.said);
      }
    }
  }
  // The loop compares key ids only, so the secret taken from the other file and the session token
  // are checked here.
  auto override_keys = Resolve({{"HOME", home.str()}, {"AWS_PROFILE", "override"}});
  ASSERT_TRUE(override_keys.ok());
  EXPECT_EQ(override_keys->secret_access_key, "FROMCREDENTIALS");
  auto ci = Resolve({{"HOME", home.str()}, {"AWS_PROFILE", "ci"}});
  ASSERT_TRUE(ci.ok());
  EXPECT_EQ(ci->session_token, "CONFIGTOKEN");
}

// Only the address is worked out and nothing is sent, so the fake is not needed. The relative form
// wins when both are set and must begin with a slash. A full address may use https with a host
// elsewhere, but plain http only with this machine or the container agents. The whole host is
// compared, so a name that merely begins with a loopback address is refused, as is a user part
// before another host.
TEST(ContainerCredentialsUrlTest, RelativePathsGoToTheAgentAndFullUrisAreChecked) {
  struct Case {
    Vars vars;
    std::string url;  // empty: refused
  } cases[] = {
      {{{"AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "/v2/credentials/abc"}},
       "http://169.254.170.2/v2/credentials/abc"},
      {{{"AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "/v2/x"},
        {"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1:1/y"}},
       "http://169.254.170.2/v2/x"},
      {{{"AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "v2/x"}}, ""},
      {{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1:8080/creds"}},
       "http://127.0.0.1:8080/creds"},
      {{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://localhost/creds"}},
       "http://localhost/creds"},
      {{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://[::1]:9/c"}}, "http://[::1]:9/c"},
      {{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://169.254.170.23/v1/credentials"}},
       "http://169.254.170.23/v1/credentials"},
      {{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "https://creds.example/x"}},
       "https://creds.example/x"},
      {{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://creds.example/x"}}, ""},
      {{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1.evil.example/x"}}, ""},
      {{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://user@10.0.0.1/x"}}, ""},
      {{{"AWS_CONTAINER_CREDENTIALS_FULL_URI", "ftp://127.0.0.1/x"}}, ""},
  };
  for (const Case& c : cases) {
    auto url = ContainerCredentialsUrl(AwsEnv::From(c.vars));
    if (c.url.empty()) {
      // The address is read only when the expectation fails, that is, when there is one to print.
      EXPECT_FALSE(url.ok()) << *url;
    } else {
      ASSERT_TRUE(url.ok()) << url.message();
      EXPECT_EQ(*url, c.url);
    }
  }
}

// The cache: fetched once, used until shortly before the expiry, then fetched again; a
// failed refresh keeps valid keys; changed variables start afresh.
TEST_F(AwsCredentialsTest, TemporaryKeysAreCachedAndRefreshedBeforeTheyExpire) {
  // The chain takes its time from this variable, so the test moves through two hours without
  // waiting. The answers carry expiries counted from the same start.
  const int64_t start = Now();
  int64_t clock = start;
  AwsCredentialChain chain([&clock] { return clock; });
  AwsEnv env = AwsEnv::From(with(container(), {{"AWS_EC2_METADATA_DISABLED", "true"}}));
  auto keysUntil = [](const std::string& token, int64_t expiry) {
    return R"({"AccessKeyId":"A","SecretAccessKey":"S","Token":")" + token + R"(","Expiration":")" +
           At(expiry) + "\"}";
  };
  // Each fetch from the container agent is one request, so the length of the list is the number of
  // fetches since the test began.
  auto fetches = [] { return requests().size(); };

  answer("container", 200, keysUntil("first", start + 3600));
  auto a = chain.Get(env);
  ASSERT_TRUE(a.ok()) << a.message();
  EXPECT_EQ(a->session_token, "first");
  // One second before the refresh margin begins, so the cached keys must still serve and no second
  // request may appear.
  clock = start + 3600 - AwsCredentialChain::kRefreshMargin - 1;
  EXPECT_EQ(chain.Get(env)->session_token, "first");
  EXPECT_EQ(fetches(), 1u);

  // Within the margin: fetched again before they expire.
  answer("container", 200, keysUntil("second", start + 7200));
  // One second inside the margin. The first keys are still valid, but the new ones are taken
  // already.
  clock = start + 3600 - AwsCredentialChain::kRefreshMargin + 1;
  EXPECT_EQ(chain.Get(env)->session_token, "second");
  EXPECT_EQ(fetches(), 2u);

  // The agent fails: the valid keys serve on, asked again only after a pause.
  answer("container", 500, "agent down");
  // The second keys have a minute left, which lies inside the margin, so the first call tries a
  // refresh and fails. The second call at the same time adds no request, which brings the count to
  // 3 and not 4.
  clock = start + 7200 - 60;
  EXPECT_EQ(chain.Get(env)->session_token, "second");
  EXPECT_EQ(chain.Get(env)->session_token, "second");
  EXPECT_EQ(fetches(), 3u);
  // Once they have expired, the failure is the answer.
  clock = start + 7200 + 1;
  auto expired = chain.Get(env);
  ASSERT_FALSE(expired.ok());
  EXPECT_NE(expired.message().find("answered status 500"), std::string::npos) << expired.message();

  // Other variables: another identity, fetched afresh.
  answer("container", 200, keysUntil("third", clock + 3600));
  // Only the address differs from the first set of variables. The keys cached for that set must
  // not be handed out for this one.
  AwsEnv other = AwsEnv::From(with(
      container(), {{"AWS_CONTAINER_CREDENTIALS_FULL_URI", fake_->url() + "/container/other"}}));
  EXPECT_EQ(chain.Get(other)->session_token, "third");
  // Keys of the environment are never cached.
  AwsEnv keys = AwsEnv::From({{"AWS_ACCESS_KEY_ID", "K"}, {"AWS_SECRET_ACCESS_KEY", "S"}});
  EXPECT_EQ(chain.Get(keys)->source, "environment");
}

TEST_F(AwsCredentialsTest, ProvidersAreCheapAndShareTheProcessCache) {
  // Sets the variables of the process itself, since the providers read them there. STS points to
  // the fake and the store to a port where nothing listens, so only requests for credentials can
  // reach the fake.
  pyra::testing::ScopedAwsEnv env(
      with(webIdentity(),
           {{"AWS_ENDPOINT_URL_S3", "http://127.0.0.1:1"}, {"AWS_ROLE_SESSION_NAME", "cheap"}}));
  std::vector<std::unique_ptr<Provider>> providers;
  for (int i = 0; i < 50; ++i) {
    auto p = NewS3StorageProvider();
    ASSERT_TRUE(p.ok()) << p.message();
    providers.push_back(std::move(*p));
  }
  EXPECT_TRUE(requests().empty());  // making a provider sends nothing
  // The providers are separate objects that all need the same keys, so fifty operations cause one
  // STS request, made by the first.
  for (size_t i = 0; i < providers.size(); ++i) {
    // Nothing listens at the store: each operation ends in a transport error, after the keys.
    auto got = providers[i]->GetObject("bucket\\object");
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.message().find("GET http://127.0.0.1:1/bucket/object"), std::string::npos)
        << got.message();
    // The token was read once: the others do without the file.
    if (i == 0) std::filesystem::remove(token_file_);
  }
  EXPECT_EQ(requests().size(), 1u);
}

}  // namespace
}  // namespace pyra::storage
