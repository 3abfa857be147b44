// The middleware chain, the API-key check and the recovery, seen on the wire.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.h"
#include "logging/log.h"
#include "storage/local_storage.h"
#include "storage/paths.h"

namespace pyra::api::testing {
namespace {

// Sends real HTTP requests to a running test server and judges the chain by what comes back:
// status, body, headers and, for the request log, the text written to stdout. Most tests walk a
// table of cases and pass each reply to ExpectChainHeaders, so the fixed header set is spelled out
// in one place. The route kProbe lets the request body choose how its handler ends, which is how
// failures are raised on demand. Log checks capture stdout around a Fetch and read it once the
// reply is in, so an entry has to be written before its request is answered.
const std::string kAuth = std::string("Authorization: Bearer ") + kKey;

class MiddlewareTest : public ::testing::Test {
 protected:
  // Members are built in declaration order and destroyed in reverse, so the environment is in
  // place before the server starts and outlasts it.
  ServiceEnvironment env_;
  TestServer server_{TestConfig()};
};

// Uses EXPECT rather than ASSERT, so one reply reports each header that differs, with its name.
// Vary and the CORS headers that depend on the request are left to the callers.
void ExpectChainHeaders(const Reply& r) {
  const std::pair<const char*, const char*> expected[] = {
      {"Server", "zuno-pyra"},
      {"Cache-Control", "no-store"},
      {"Clear-Site-Data", "*"},
      {"Content-Security-Policy", "default-src 'none';"},
      {"X-XSS-Protection", "0"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "SAMEORIGIN"},
      {"Cross-Origin-Embedder-Policy", "require-corp"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Origin-Agent-Cluster", "?1"},
      {"Referrer-Policy", "no-referrer"},
      {"X-DNS-Prefetch-Control", "off"},
      {"X-Download-Options", "noopen"},
      {"X-Permitted-Cross-Domain-Policies", "none"},
      {"Strict-Transport-Security", "max-age=31536000"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(r.Header(name), value) << name;
  // These must be missing even from preflight answers, because the CORS test passes its replies
  // through here too.
  for (const char* absent : {"Permissions-Policy", "Access-Control-Allow-Credentials",
                             "Access-Control-Max-Age", "Access-Control-Expose-Headers"}) {
    EXPECT_FALSE(r.Has(absent)) << absent;
  }
}

TEST_F(MiddlewareTest, EveryAnswerThroughTheChainCarriesItsHeaders) {
  struct Case {
    std::string target;
    Call call;
    long status;
    std::string body;
  };
  // The rows end at different depths of the chain: a handler that needs no key, the key check, an
  // unknown path behind the key, an unknown path outside it, and a handler that fails. The headers
  // must not depend on where the answer was made.
  const Case cases[] = {
      {"/api/health", {}, 200, "OK"},
      {"/api/v1/version", {}, 401, "missing or malformed API Key"},
      {"/api/v1/nothing", {"GET", {kAuth}}, 404, "Not Found"},
      {"/nothing", {}, 404, "Not Found"},
      {kProbe, {"POST", {kAuth}, "abort"}, 500, "calibration lookup failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Reply r = Fetch(server_.Url(c.target), c.call);
    EXPECT_EQ(r.status, c.status) << r.error;
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.Header("Vary"), "Origin");
    // None of these requests sends an Origin, yet Vary still names it: a cache must know that the
    // answer could differ for a request that has one.
    EXPECT_FALSE(r.Has("Access-Control-Allow-Origin"));
    ExpectChainHeaders(r);
  }
}

TEST_F(MiddlewareTest, KeyFollowsTheBearerSchemeAndOneSeparator) {
  struct Case {
    std::string header;
    long status;
  };
  const std::string key = kKey;
  // The word Bearer is matched with its case, one character after it is skipped, and the whole
  // remainder must equal the key. The key with a "0" appended would pass a comparison that stops
  // at the key's length, and a header ending right after Bearer leaves neither separator nor key
  // to read.
  const Case cases[] = {
      {"Authorization: Bearer " + key, 200},
      {"authorization: Bearer " + key, 200},  // the header name matches in any case
      {"Authorization: Bearer:" + key, 200},  // the separator is not examined
      {"Authorization: bearer " + key, 401},
      {"Authorization: " + key, 401},
      {"Authorization: Bearer " + key.substr(0, 35) + "1", 401},
      {"Authorization: Bearer " + key + "0", 401},
      {"Authorization: Bearer x", 401},
      {"Authorization: Bearer", 401},
      {"Authorization: Basic " + key, 401},
      {"", 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Call call{"POST", {}, "token"};
    // The empty row means no Authorization header at all, not a header with an empty value.
    if (!c.header.empty()) call.headers.push_back(c.header);
    Reply r = Fetch(server_.Url(kProbe), call);
    EXPECT_EQ(r.status, c.status) << r.error;
    // A passed check hands the key to the handler; a failed one never reaches it.
    EXPECT_EQ(r.body, c.status == 200 ? key : "missing or malformed API Key");
    ExpectChainHeaders(r);
  }
}

TEST_F(MiddlewareTest, CorsAdmitsEveryOriginInLowerCase) {
  struct Case {
    std::string name;
    Call call;
    std::string target;
    long status;
    std::string vary;
    std::string allow_origin;  // "" = absent
    std::string allow_methods;
    std::string allow_headers;
  };
  const Case cases[] = {
      {"preflight without a key",
       {"OPTIONS",
        {"Origin: https://Clinic.Example:8443", "Access-Control-Request-Method: POST",
         "Access-Control-Request-Headers: Content-Type,Authorization"}},
       "/api/v1/visit",
       204,
       "Access-Control-Request-Method, Access-Control-Request-Headers, Origin",
       "https://clinic.example:8443",
       "GET,POST,HEAD,PUT,DELETE,PATCH",
       "Content-Type,Authorization"},
      {"preflight asking for no headers",
       {"OPTIONS", {"Origin: HTTP://A.example", "Access-Control-Request-Method: GET"}},
       "/api/health",
       204,
       "Access-Control-Request-Method, Access-Control-Request-Headers, Origin",
       "http://a.example",
       "GET,POST,HEAD,PUT,DELETE,PATCH",
       ""},
      {"options without a request method passes on",
       {"OPTIONS", {"Origin: HTTP://A.example"}},
       "/api/v1/visit",
       401,
       "Origin",
       "",
       "",
       ""},
      {"simple request with an origin",
       {"GET", {"Origin: HTTP://A.Example"}},
       "/api/health",
       200,
       "Origin",
       "http://a.example",
       "",
       ""},
      {"no origin", {}, "/api/health", 200, "Origin", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = Fetch(server_.Url(c.target), c.call);
    EXPECT_EQ(r.status, c.status) << r.error;
    EXPECT_EQ(r.Header("Vary"), c.vary);
    // Presence is checked apart from the value, since comparing with "" alone could not tell a
    // missing header from an empty one.
    EXPECT_EQ(r.Has("Access-Control-Allow-Origin"), !c.allow_origin.empty());
    EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), c.allow_origin);
    EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), c.allow_methods);
    EXPECT_EQ(r.Header("Access-Control-Allow-Headers"), c.allow_headers);
    if (c.status == 204) {
      EXPECT_EQ(r.body, "");
    }
    ExpectChainHeaders(r);
  }
}

TEST_F(MiddlewareTest, RecoveryAnswersAFailingHandlerAndServingGoesOn) {
  struct Case {
    std::string body;
    long status;
    std::string text;
  };
  // The body picks the failure inside the probe handler. Three kinds end as 500 with their own
  // text, while the last keeps its own status, 422.
  const Case cases[] = {
      {"abort", 500, "calibration lookup failed"},
      {"runtime", 500, "vector index out of range"},
      {"other", 500, "unknown failure"},
      {"unprocessable", 422, "cannot bind the body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Reply r = Fetch(server_.Url(kProbe), {"POST", {kAuth}, c.body});
    EXPECT_EQ(r.status, c.status) << r.error;
    EXPECT_EQ(r.body, c.text);
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    ExpectChainHeaders(r);
    // A second request after each failure shows that the failure did not take the server down with
    // it.
    EXPECT_EQ(Fetch(server_.Url("/api/health")).body, "OK");
  }
}

TEST_F(MiddlewareTest, RequestLogNamesMethodAndUrlAsSent) {
  struct Case {
    Call call;
    std::string target;
    bool logged;
  };
  // The health check is left out of the log only when the URL is exactly /api/health: a query,
  // another case or a trailing slash brings the entry back, although routing accepts all three.
  // Both OPTIONS rows stay unlogged, with or without preflight headers, on URLs that are logged
  // for GET.
  const Case cases[] = {
      {{}, "/api/health", false},
      {{}, "/api/health?x=1", true},
      {{}, "/API/health", true},
      {{}, "/api/health/", true},
      {{"HEAD"}, "/api/health", false},  // the URL decides, not the method
      {{"GET", {kAuth}}, "/api/v1/version", true},
      {{}, "/api/v1/version?a=%20b", true},  // refused by the key check, logged before it
      {{"OPTIONS", {"Origin: http://a", "Access-Control-Request-Method: GET"}},
       "/api/health?x=1",
       false},
      {{"OPTIONS"}, "/api/v1/visit", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call.method + " " + c.target);
    ::testing::internal::CaptureStdout();
    Reply r = Fetch(server_.Url(c.target), c.call);
    std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.error.empty()) << r.error;
    std::string line = "(info, api): " + c.call.method + " (" + c.target + ")\n";
    EXPECT_EQ(log.find(line) != std::string::npos, c.logged) << log;
    // Looking for the bare prefix as well catches an entry that was written in some other form
    // than the expected line.
    if (!c.logged) {
      EXPECT_EQ(log.find("(info, api)"), std::string::npos) << log;
    }
  }
}

// A request's method and target go into its entry cut to a named length, with their full
// lengths said: a client cannot make every entry as long as its request.
TEST_F(MiddlewareTest, RequestLogCutsLongMethodsAndTargets) {
  const std::string long_target = "/api/v1/visit?" + std::string(3900, 'q');
  const std::string long_method(300, 'M');
  // Builds the expected text: the first kMaxLoggedRequestText bytes, then the full length. The
  // long target has 14 + 3900 bytes, so its entry ends in "... (3914 bytes)". The suffix is added
  // without a length test, so both long texts must stay above the limit.
  auto cut = [](const std::string& text) {
    return text.substr(0, logging::kMaxLoggedRequestText) + "... (" + std::to_string(text.size()) +
           " bytes)";
  };
  // Each row has one long and one short part, which shows that method and target are cut
  // independently.
  const struct {
    std::string method, target, logged;
  } cases[] = {
      {"GET", long_target, "GET (" + cut(long_target) + ")"},
      {long_method, "/api/v1/x", cut(long_method) + " (/api/v1/x)"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    Reply r = Fetch(server_.Url(c.target), {c.method, {kAuth}});
    std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_NE(log.find("(info, api): " + c.logged + "\n"), std::string::npos) << log;
  }
}

// The request log's failure answers the request it would log, through the whole chain; a
// request that is not logged is answered as ever.
TEST_F(MiddlewareTest, AFailingRequestLogFailsThatRequestOnly) {
  ::testing::internal::CaptureStdout();
  auto local = storage::NewLocalStorageProvider();
  ASSERT_TRUE(local.ok()) << local.message();
  auto folder = (*local)->FolderPath(storage::Paths().Logging);
  ASSERT_TRUE(folder.ok()) << folder.message();
  // The folder has to go first, because a file cannot be created under the name of an existing
  // directory. With a plain file in its place, listing the log folder fails.
  std::filesystem::remove_all(*folder);
  // The temporary stream is closed at the end of this statement, so the file is in place before
  // the first request.
  std::ofstream(*folder) << "not a folder";
  Reply logged = Fetch(server_.Url("/api/v1/version"), {"GET", {kAuth}});
  Reply health = Fetch(server_.Url("/api/health"), {});
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(logged.status, 500);
  // rfind from position 0 matches only at the start of the body, so the rest of the message is
  // left open.
  EXPECT_EQ(logged.body.rfind("error listing log folder ", 0), 0u) << logged.body;
  ExpectChainHeaders(logged);
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "OK");
}

}  // namespace
}  // namespace pyra::api::testing
