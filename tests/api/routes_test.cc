// Routing, the version answer, the route list and the port choice.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "api/port.h"
#include "api/router.h"
#include "api/start.h"
#include "harness.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "visit/steps.h"

namespace pyra::api::testing {
namespace {

// Checks routing, the version answer, the route list and the choice of a port, partly over HTTP
// and partly by calling the start-up functions directly. The RoutesTest cases share a fixture that
// runs a server with the local storage provider; the others build an Application, a held port or a
// prepared start themselves. Environment variables, the configuration and the storage paths belong
// to the whole process, so a test that changes them has to do so before the call that reads them.
// Several tests also read stdout, where the service writes its log.
const std::string kAuth = std::string("Authorization: Bearer ") + kKey;

// With the folders the local provider's start-up makes, and no file browser to open.
class RoutesTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the folders are made once env_ and server_ exist
  // and before a test sends its first request.
  RoutesTest() {
    ::setenv("ZUNO_PYRA_FILE_BROWSER", "", 1);
    auto local = storage::NewLocalStorageProvider();
    for (const std::string& folder : {storage::Paths().Visits, std::string("export")}) {
      // ADD_FAILURE is used because the ASSERT macros return from the function, which a
      // constructor does not allow. The || stops before *local when there is no provider.
      if (!local.ok() || !(*local)->CreateBucket(folder).ok()) ADD_FAILURE() << folder;
    }
  }
  ~RoutesTest() override { ::unsetenv("ZUNO_PYRA_FILE_BROWSER"); }
  ServiceEnvironment env_;
  TestServer server_{TestConfig()};
};

TEST_F(RoutesTest, EveryRouteReachesItsOwnHandler) {
  struct Case {
    std::string method;
    std::string target;
    std::string content_type;
    long status;
    std::string body;  // "" = a JSON array
  };
  // Each expected body is a prefix that tells the handlers apart; the version row stops after the
  // commit, leaving the deploy values to their own test.
  const Case cases[] = {
      {"GET", "/api/v1/calib", "", 200, ""},
      {"GET", "/api/v1/export", "", 200, "\"hi\""},
      {"GET", "/api/v1/version", "", 200, "{\"commit\":\"a93d73f\""},
      // The refusals of the visit and support handlers' own binding, before they store
      // anything.
      {"POST", "/api/v1/support", "text/plain", 422, "Unprocessable Entity"},
      {"POST", "/api/v1/visit", "text/plain", 422, "Unprocessable Entity"},
      {"POST", "/api/v1/visit", "application/json", 400, "invalid visit id \"x\": not a UUID"},
  };
  ::unsetenv("ZUNO_PYRA_DEPLOY_COMMIT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    Call call{c.method, {kAuth}};
    // Rows with a content type all send the same body, so only the type decides: as text/plain it
    // is refused with 422 before the id matters, as application/json it is read and the id "x"
    // gives 400.
    if (!c.content_type.empty()) {
      call.headers.push_back("Content-Type: " + c.content_type);
      call.body = R"({"id": "x"})";
    }
    ::testing::internal::CaptureStdout();  // the handlers' log entries
    Reply r = Fetch(server_.Url(c.target), call);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, c.status) << r.error << r.body;
    if (c.body.empty()) {
      // substr(0, 1) is valid on an empty body too, so a missing answer shows up as a failed
      // comparison and not as an exception.
      EXPECT_EQ(r.body.substr(0, 1), "[") << r.body;
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(r.body.substr(0, c.body.size()), c.body);
    }
  }
}

TEST_F(RoutesTest, PathsMatchInAnyCaseWithOrWithoutATrailingSlash) {
  struct Case {
    std::string method;
    std::string target;
    bool key;
    long status;
    std::string body;  // "" = not checked
  };
  // One trailing slash is ignored but not two, and a known path with the wrong method gives 404,
  // not 405. The key is demanded for /api/v1 itself and what lies below it, while /api/v1x is
  // outside: the prefix ends at a segment border. The probe row sends no body, hence the checksum
  // of the empty string.
  const Case cases[] = {
      {"GET", "/api/health", false, 200, "OK"},
      {"GET", "/API/Health/", false, 200, "OK"},
      {"GET", "/api/health?probe=1", false, 200, "OK"},
      {"GET", "/api/health//", false, 404, "Not Found"},
      {"GET", "/api/V1/Version/", true, 200, ""},
      {"POST", "/api/health", false, 404, "Not Found"},
      {"GET", "/api/v1/visit", true, 404, "Not Found"},
      {"POST", "/API/V1/PROBE/", true, 200, Checksum("")},
      // Below /api/v1 the key comes first, then the 404.
      {"GET", "/api/v1/unknown", false, 401, "missing or malformed API Key"},
      {"GET", "/api/v1/unknown", true, 404, "Not Found"},
      {"GET", "/api/v1", false, 401, ""},
      {"GET", "/api/v1", true, 404, "Not Found"},
      {"GET", "/API/V1/", false, 401, ""},
      {"GET", "/api/v1x", false, 404, "Not Found"},
      {"GET", "/api", false, 404, "Not Found"},
      {"GET", "/", false, 404, "Not Found"},
      // Dot segments are routed as they are; nothing serves them.
      {"GET", "/api/v1/../health", true, 404, "Not Found"},
      {"GET", "/api/../api/health", false, 404, "Not Found"},
      {"GET", "/api/%2e%2e/api/health", false, 404, "Not Found"},
      {"GET", "/api/v1/%2E%2E/%2e%2e/etc/passwd", true, 404, "Not Found"},
      {"GET", "/api/health/..", false, 404, "Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + (c.key ? " with key" : ""));
    Call call{c.method};
    if (c.key) call.headers.push_back(kAuth);
    Reply r = Fetch(server_.Url(c.target), call);
    EXPECT_EQ(r.status, c.status) << r.error;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
  }
}

TEST_F(RoutesTest, VersionReadsTheDeployVariablesAtEveryRequest) {
  struct Case {
    const char* commit;  // nullptr = unset
    const char* id;
    std::string json;
  };
  const Case cases[] = {
      {nullptr, nullptr,
       R"({"commit":"a93d73f","deployCommit":"0000000000000000000000000000000000000000",)"
       R"("deployId":"0000","env":"val","version":"1.0.0"})"},
      {"3f9c2a1b", "deploy-17",
       R"({"commit":"a93d73f","deployCommit":"3f9c2a1b","deployId":"deploy-17","env":"val",)"
       R"("version":"1.0.0"})"},
      {"", "",
       R"({"commit":"a93d73f","deployCommit":"","deployId":"","env":"val","version":"1.0.0"})"},
      {"a\"b\\c", "\x01",
       R"({"commit":"a93d73f","deployCommit":"a\"b\\c","deployId":"\u0001",)"
       R"("env":"val","version":"1.0.0"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The variables change while the same server keeps running, so values read once at start would
    // fail these rows.
    auto set = [](const char* name, const char* value) {
      value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    };
    set("ZUNO_PYRA_DEPLOY_COMMIT", c.commit);
    set("ZUNO_PYRA_DEPLOY_ID", c.id);
    Reply r = Fetch(server_.Url("/api/v1/version"), {"GET", {kAuth}});
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.body, c.json);
  }
  ::unsetenv("ZUNO_PYRA_DEPLOY_COMMIT");
  ::unsetenv("ZUNO_PYRA_DEPLOY_ID");
}

TEST_F(RoutesTest, ExportExistsOnlyWithTheLocalProvider) {
  cfg::Config s3 = TestConfig();
  s3.App.StorageProvider = "s3";
  s3.App.StorageBucket = "reports";
  TestServer object_store(s3);
  // The object store's start made its configuration the process's: the local one's again.
  cfg::Set(TestConfig());
  // The paths are set by a call of their own, so restoring the configuration alone would not bring
  // them back. From here on both servers run under the local settings; the object store's server
  // still answers 404 because its routes were fixed when it was built.
  storage::InitPaths(TestConfig());
  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    Reply local = Fetch(server_.Url("/api/v1/export"), {method, {kAuth}});
    Reply remote = Fetch(object_store.Url("/api/v1/export"), {method, {kAuth}});
    EXPECT_EQ(local.status, 200);
    EXPECT_EQ(remote.status, 404);
    // Without a key the answer is 401 even though the route does not exist, since the key check
    // comes before the 404.
    EXPECT_EQ(Fetch(object_store.Url("/api/v1/export"), {method}).status, 401);
  }
  // The body is checked with GET only, because an answer to HEAD carries none.
  EXPECT_EQ(Fetch(object_store.Url("/api/v1/export"), {"GET", {kAuth}}).body, "Not Found");
}

TEST(RouteListTest, IsAnIndentedJsonArrayMethodByMethod) {
  Application app;
  // Joining "/", "api", "health" and "/" must give /api/health, with no doubled slash and none at
  // the end.
  Group api = Group(app, "/").Sub("api");
  // Registered first but listed last: the list goes by method, not by order of registration. The
  // null handlers do no harm because listing does not call them. The single Get below yields both
  // a GET and a HEAD entry.
  api.Sub("visit").Post("/", "visit.Post", nullptr);
  api.Sub("health").Get("/", "health.Get", nullptr);
  auto list = RouteList(app);
  ASSERT_TRUE(list.ok()) << list.message();
  EXPECT_EQ(*list, R"([
  {
    "method": "GET",
    "name": "health.Get",
    "path": "/api/health",
    "params": []
  },
  {
    "method": "HEAD",
    "name": "health.Get",
    "path": "/api/health",
    "params": []
  },
  {
    "method": "POST",
    "name": "visit.Post",
    "path": "/api/visit",
    "params": []
  }
])");
  // An application without routes gives "[]" on one line, without the line breaks of the indented
  // form.
  EXPECT_EQ(*RouteList(Application{}), "[]");

  // A line break in a path makes the whole list fail instead of being escaped into it.
  api.Sub("bad\n").Get("/", "x", nullptr);
  EXPECT_FALSE(RouteList(app).ok());
}

TEST(RouteListTest, NamesTheServiceRoutes) {
  ServiceEnvironment env;
  ::testing::internal::CaptureStdout();
  Result<Application> built = BuildApplication(TestConfig(), visit::DefaultSteps());
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(built.ok()) << built.message();
  const Application& app = *built;
  std::vector<std::string> seen;
  for (const Route& r : app.routes) seen.push_back(r.method + " " + r.path + " " + r.name);
  // Sorted so that the test pins the set of routes and not the order in which they are registered.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "GET /api/health health.Get", "GET /api/v1/calib calib.Get",
                      "GET /api/v1/export export.Get", "GET /api/v1/version version.Get",
                      "HEAD /api/health health.Get", "HEAD /api/v1/calib calib.Get",
                      "HEAD /api/v1/export export.Get", "HEAD /api/v1/version version.Get",
                      "POST /api/v1/support support.Post", "POST /api/v1/visit visit.Post"}));
  // A route can be listed without a handler, as the test above does, so the names alone would not
  // show one that was left empty.
  for (const Route& r : app.routes) EXPECT_TRUE(r.handler) << r.name;
}

// A port on 127.0.0.1 that is taken while the returned socket is open, with the next port
// free.
int TakePortWithFreeSuccessor(uint16_t* port) {
  // A chosen port may have a busy successor, so the search starts over with a new one, up to 50
  // times, and gives -1 if none fits.
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the system choose, and getsockname writes the chosen port back into addr, which
    // is then reused for the probe.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(fd);
      continue;
    }
    uint16_t p = ntohs(addr.sin_port);
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // With SO_REUSEADDR a successor that is held only by closed connections in TIME_WAIT still
    // counts as free.
    int one = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    addr.sin_port = htons(static_cast<uint16_t>(p + 1));
    // The bound is tested first, so the bind is skipped for high ports. Without it p = 65535 would
    // wrap to 0 in the cast above, and binding port 0 says nothing about the successor.
    bool next_free =
        p < 49150 && ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(probe);
    if (next_free) {
      *port = p;
      // The caller owns the descriptor and must keep it open for as long as the port has to stay
      // taken. The successor is not reserved, only found free a moment ago.
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

TEST(FreePortTest, SkipsATakenPortAndLogsBothAttempts) {
  ServiceEnvironment env;
  uint16_t taken = 0;
  int holder = TakePortWithFreeSuccessor(&taken);
  ASSERT_GE(holder, 0);
  cfg::Config config = TestConfig();
  config.Server.Port = taken;
  ::testing::internal::CaptureStdout();
  // The holder is closed only after this call, or the first attempt would succeed. With 40000
  // taken, the log shows 40000 in use and then 40001 free, and 40001 is returned.
  Result<HeldPort> port = getFreePort(config);
  std::string log = ::testing::internal::GetCapturedStdout();
  ::close(holder);

  ASSERT_TRUE(port.ok()) << port.message();
  EXPECT_EQ(port->port(), taken + 1);
  // The result is a bound socket and not just a number, so no other process can take the port
  // before the server starts.
  EXPECT_TRUE(port->held());
  EXPECT_NE(log.find("(info, api): Checking for free ports...\n"), std::string::npos) << log;
  EXPECT_NE(log.find(fmt::format("(info, api): Testing port {}...(already in use): listen tcp "
                                 "localhost:{}: bind: Address already in use\n\n",
                                 taken, taken)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(fmt::format("(info, api): Testing port {}...(success, it's free, use it!)\n",
                                 taken + 1)),
            std::string::npos)
      << log;
}

TEST(PortTest, ParsesDecimalPortsOnly) {
  struct Case {
    std::string text;
    int port;  // -1 = refused
  };
  // The whole text must be digits with a value from 0 to 65535. A leading blank, a sign, a hex
  // prefix and trailing letters are refused, although strtol would accept at least part of such
  // texts. The last entry is too large even for 64 bits, so an overflow must not wrap round to a
  // valid port.
  const Case cases[] = {
      {"3000", 3000}, {"0", 0},      {"65535", 65535}, {"80a", -1},  {"", -1},
      {"-1", -1},     {"65536", -1}, {" 80", -1},      {"0x50", -1}, {"99999999999999999999", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = ParsePort(c.text);
    EXPECT_EQ(p.ok() ? *p : -1, c.port);
  }
}

TEST(PortTest, ObjectStoresListenOnZunoPyraPort) {
  ServiceEnvironment env;
  cfg::Config s3 = TestConfig();
  s3.App.StorageProvider = "s3";
  s3.App.StorageBucket = "reports";
  struct Case {
    const char* value;  // nullptr = unset
    int port;           // -1 = start-up fails
  };
  // Only an unset variable falls back to 3000. One set to "" is a value that does not parse, so it
  // stops the start just as "80a" does.
  const Case cases[] = {{nullptr, 3000}, {"4567", 4567}, {"80a", -1}, {"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    c.value != nullptr ? ::setenv("ZUNO_PYRA_PORT", c.value, 1) : ::unsetenv("ZUNO_PYRA_PORT");
    ::testing::internal::CaptureStdout();
    auto prepared = Prepare(s3);
    std::string log = ::testing::internal::GetCapturedStdout();
    // With an object store the port is taken as given; the search for a free one does not run in
    // any of the rows, including those that fail.
    EXPECT_EQ(log.find("Checking for free ports"), std::string::npos);
    if (c.port >= 0) {
      ASSERT_TRUE(prepared.ok()) << prepared.message();
      EXPECT_EQ(prepared->port, c.port);
    } else {
      ASSERT_FALSE(prepared.ok());
      // The returned message must be the one that was logged, so the caller and the log name the
      // same cause.
      EXPECT_NE(log.find("(error, api): " + prepared.message() + "\n"), std::string::npos) << log;
    }
  }
  ::unsetenv("ZUNO_PYRA_PORT");
}

TEST(StartTest, AFailedListenEndsWithStatus1AfterTheErrorEntry) {
  ServiceEnvironment env;
  cfg::Config config = TestConfig();
  config.Server.Host = "192.0.2.1";  // documentation address: never one of this machine's
  // StartOptions is given no configuration here, so the process-wide one has to hold the unusable
  // host before StartService runs.
  cfg::Set(config);
  StartOptions options;
  options.threads = 2;
  options.warm_up = false;
  ::testing::internal::CaptureStdout();
  Started started = StartService(options);
  std::string log = ::testing::internal::GetCapturedStdout();
  // A failed start comes back as a null server with a status and a message; it does not end the
  // process, or this test could not go on to check them.
  EXPECT_EQ(started.server, nullptr);
  EXPECT_EQ(started.exit_status, 1);
  // The bind error is passed on with the host and port put before it, so the entry says which
  // address failed.
  EXPECT_EQ(started.message,
            "failed to listen: listen tcp 192.0.2.1:3000: bind: Cannot assign requested address");
  EXPECT_NE(log.find("(error, api): " + started.message + "\n"), std::string::npos) << log;
  // The port cannot be held there, so no address is announced and no thread is started.
  EXPECT_EQ(log.find("Starting HTTP server on..."), std::string::npos) << log;
  EXPECT_EQ(log.find("server threads"), std::string::npos) << log;
}

}  // namespace
}  // namespace pyra::api::testing
