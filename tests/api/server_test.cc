// The server on the wire: limits, Expect, HEAD, keep-alive and malformed requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "harness.h"

namespace pyra::api::testing {
namespace {

const std::string kAuth = std::string("Authorization: Bearer ") + kKey;

class ServerTest : public ::testing::Test {
 protected:
  ServiceEnvironment env_;
  TestServer server_{TestConfig()};
};

// A refusal of the server itself carries its name and the plain-text reason, nothing of
// the middleware.
void ExpectBareRefusal(const Reply& r, long status, std::string_view text) {
  EXPECT_EQ(r.status, status) << r.error;
  EXPECT_EQ(r.body, text);
  EXPECT_EQ(r.Header("Server"), "zuno-pyra");
  EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  const std::set<std::string> allowed = {"server", "content-type", "content-length", "connection"};
  for (const auto& [name, value] : r.headers) {
    EXPECT_TRUE(allowed.count(ToLower(name))) << name << ": " << value;
  }
}

// Splits a raw answer into its status line, header names (lower case) and body.
struct RawAnswer {
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

RawAnswer ParseRaw(const std::string& text) {
  RawAnswer a;
  size_t end = text.find("\r\n\r\n");
  std::string head = text.substr(0, end);
  a.body = end == std::string::npos ? "" : text.substr(end + 4);
  auto lines = Split(head, '\n');
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (i == 0) {
      a.status_line = line;
    } else if (size_t colon = line.find(": "); colon != std::string::npos) {
      a.headers.emplace_back(ToLower(line.substr(0, colon)), line.substr(colon + 2));
    }
  }
  return a;
}

TEST_F(ServerTest, BodyLimitIsExactAndRefusedBeforeTheMiddleware) {
  struct Case {
    size_t size;
    bool chunked;
    bool expect_continue;  // false: "Expect:" removed, the whole body is on its way
  };
  const Case cases[] = {
      {kMaxBodyBytes, false, true},      {kMaxBodyBytes + 1, false, true},
      {kMaxBodyBytes + 1, false, false}, {kMaxBodyBytes, true, false},
      {kMaxBodyBytes + 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << (c.chunked ? " chunked" : "")
                                      << (c.expect_continue ? " expect" : ""));
    std::string body(c.size, 'v');
    body.front() = '{';
    Call call{"POST", {kAuth}, body, c.chunked};
    if (!c.expect_continue) call.headers.push_back("Expect:");
    ::testing::internal::CaptureStdout();
    Reply r = Fetch(server_.Url("/api/v1/probe"), call);
    std::string log = ::testing::internal::GetCapturedStdout();
    if (c.size <= kMaxBodyBytes) {
      EXPECT_EQ(r.status, 200) << r.error;
      EXPECT_EQ(r.body, Checksum(body));
      EXPECT_NE(log.find("POST (/api/v1/probe)"), std::string::npos);
    } else {
      ExpectBareRefusal(r, 413, "Request Entity Too Large");
      EXPECT_EQ(log.find("POST (/api/v1/probe)"), std::string::npos) << log;
    }
  }
  EXPECT_EQ(Fetch(server_.Url("/api/health")).status, 200);
}

TEST_F(ServerTest, HeaderBlockLimitIsExact) {
  // Request line, fields and the empty line together: 4096 bytes pass, one more does not,
  // whether the block arrives at once or in pieces.
  const std::string start = "GET /api/health HTTP/1.1\r\nHost: t\r\nX-Pad: ";
  for (size_t total : {kMaxHeaderBytes, kMaxHeaderBytes + 1, size_t{20000}}) {
    SCOPED_TRACE(total);
    std::string request = start + std::string(total - start.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(request.size(), total);
    RawClient client(server_.port());
    client.Send(std::string_view(request).substr(0, 3000));
    client.Send(std::string_view(request).substr(3000));
    RawAnswer a = ParseRaw(client.ReadAnswer());
    if (total <= kMaxHeaderBytes) {
      EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
      EXPECT_EQ(a.body, "OK");
      continue;
    }
    EXPECT_EQ(a.status_line, "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(a.body, "Request Header Fields Too Large");
    for (const auto& [name, value] : a.headers) {
      EXPECT_TRUE(name == "server" || name == "content-type" || name == "content-length" ||
                  name == "connection")
          << name;
    }
    EXPECT_TRUE(client.ReadToClose());
  }
  // Through a real client as well.
  Reply r = Fetch(server_.Url("/api/health"), {"GET", {"X-Pad: " + std::string(5000, 'p')}});
  ExpectBareRefusal(r, 431, "Request Header Fields Too Large");
}

TEST_F(ServerTest, ExpectContinueIsAnsweredBeforeTheBody) {
  const std::string body(2 * 1024 * 1024, 'b');
  RawClient client(server_.port());
  client.Send("POST /api/v1/probe HTTP/1.1\r\nHost: t\r\n" + kAuth +
              "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n\r\n");
  EXPECT_EQ(client.ReadUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  client.Send(body);
  RawAnswer a = ParseRaw(client.ReadAnswer());
  EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(a.body, Checksum(body));

  // libcurl asks for it by itself above 1 MiB and would wait for the answer.
  Reply r = Fetch(server_.Url("/api/v1/probe"), {"POST", {kAuth}, body});
  EXPECT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body, Checksum(body));
}

TEST_F(ServerTest, MalformedRequestsGet400AndTheServerGoesOn) {
  const std::string cases[] = {
      "NOT HTTP AT ALL\r\n\r\n",
      "GET /api/health HTTP/1.1\r\nContent-Length: 12x\r\n\r\n",
      "GET /api/health HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
      "GET /api/health HTTP/1.1\r\nno colon here\r\n\r\n",
      "GET /api/health HTTP/1.1\nHost: t\n\n",
      "POST /api/v1/probe HTTP/1.1\r\n" + kAuth + "\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
  };
  for (const std::string& request : cases) {
    SCOPED_TRACE(request);
    RawClient client(server_.port());
    client.Send(request);
    std::string rest;
    EXPECT_TRUE(client.ReadToClose(&rest));
    EXPECT_EQ(rest.substr(0, 24), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(Fetch(server_.Url("/api/health")).body, "OK");
  }
}

// The server decodes the chunked coding only: a body under any other coding is refused
// before it is read, with the bare refusal, instead of reaching a handler still encoded. A
// list whose end is not "chunked", or that has "chunked" twice, leaves the body's end
// unknown: 400, and the connection is closed, as for any malformed request.
TEST_F(ServerTest, TransferCodingsOtherThanChunkedAreRefused) {
  const std::string chunked_body = "5\r\nhello\r\n0\r\n\r\n";
  struct Case {
    std::string fields;  // the Transfer-Encoding fields
    int status;          // 200: served
  };
  const Case cases[] = {
      {"Transfer-Encoding: chunked\r\n", 200},
      {"Transfer-Encoding: Chunked\r\n", 200},
      {"Transfer-Encoding:  chunked \t\r\n", 200},
      {"Transfer-Encoding: , chunked,\r\n", 200},  // empty list elements count for nothing
      {"Transfer-Encoding: gzip, chunked\r\n", 501},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 501},
      {"Transfer-Encoding: deflate,chunked\r\n", 501},
      {"Transfer-Encoding: chunked;ext=1\r\n", 501},
      {"Transfer-Encoding: gzip\r\n", 400},
      {"Transfer-Encoding: identity\r\n", 400},
      {"Transfer-Encoding: chunked, gzip\r\n", 400},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", 400},
      {"Transfer-Encoding: chunked, chunked\r\n", 400},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400},
      {"Transfer-Encoding: gzip, chunked, chunked\r\n", 400},
      {"Transfer-Encoding: ,\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    RawClient client(server_.port());
    client.Send("POST /api/v1/probe HTTP/1.1\r\nHost: t\r\n" + kAuth + "\r\n" + c.fields + "\r\n" +
                chunked_body);
    RawAnswer a = ParseRaw(client.ReadAnswer());
    if (c.status == 200) {
      EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
      EXPECT_EQ(a.body, Checksum("hello"));
      continue;
    }
    if (c.status == 501) {
      EXPECT_EQ(a.status_line, "HTTP/1.1 501 Not Implemented");
      EXPECT_EQ(a.body, "Not Implemented");
    } else {
      EXPECT_EQ(a.status_line, "HTTP/1.1 400 Bad Request");
      EXPECT_EQ(a.body, "Bad Request");
    }
    for (const auto& [name, value] : a.headers) {
      EXPECT_TRUE(name == "server" || name == "content-type" || name == "content-length" ||
                  name == "connection")
          << name;
    }
    EXPECT_TRUE(client.ReadToClose());
    EXPECT_EQ(Fetch(server_.Url("/api/health")).body, "OK");
  }
  // Through a real client as well, which chunks the body when the field ends in chunked.
  Reply r = Fetch(server_.Url("/api/v1/probe"),
                  {"POST", {kAuth, "Transfer-Encoding: gzip, chunked"}, "hello"});
  ExpectBareRefusal(r, 501, "Not Implemented");
  EXPECT_EQ(Fetch(server_.Url("/api/health")).body, "OK");
}

TEST_F(ServerTest, HeadSendsNoBodyAndKeepsTheConnectionUsable) {
  RawClient client(server_.port());
  client.Send(
      "HEAD /api/health HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /api/health HTTP/1.1\r\nHost: t\r\n\r\n");
  RawAnswer head = ParseRaw(client.ReadAnswer(/*head=*/true));
  EXPECT_EQ(head.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(head.body, "");
  RawAnswer get = ParseRaw(client.ReadAnswer());
  EXPECT_EQ(get.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(get.body, "OK");
  for (const RawAnswer* a : {&head, &get}) {
    bool length = false;
    for (const auto& [name, value] : a->headers) length |= name == "content-length" && value == "2";
    EXPECT_TRUE(length);
  }

  Reply full = Fetch(server_.Url("/api/v1/version"), {"GET", {kAuth}});
  Reply bare = Fetch(server_.Url("/api/v1/version"), {"HEAD", {kAuth}});
  EXPECT_EQ(bare.status, 200) << bare.error;
  EXPECT_EQ(bare.body, "");
  EXPECT_EQ(bare.Header("Content-Length"), std::to_string(full.body.size()));
  EXPECT_EQ(bare.Header("Content-Type"), "application/json");
  EXPECT_EQ(bare.Header("Cache-Control"), "no-store");
}

TEST_F(ServerTest, ConnectionsStayOpenUnlessTheClientEndsThem) {
  struct Case {
    std::string request;
    bool closes;
  };
  const Case cases[] = {
      {"GET /api/health HTTP/1.1\r\nHost: t\r\n\r\n", false},
      {"GET /api/health HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", true},
      {"GET /api/health HTTP/1.0\r\n\r\n", true},
      {"GET /api/health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    RawClient client(server_.port());
    client.Send(c.request);
    RawAnswer a = ParseRaw(client.ReadAnswer());
    EXPECT_EQ(a.body, "OK");
    if (c.closes) {
      EXPECT_TRUE(client.ReadToClose());
    } else {
      client.Send(c.request);
      EXPECT_EQ(ParseRaw(client.ReadAnswer()).body, "OK");
    }
  }
}

TEST_F(ServerTest, ServesManyClientsAtOnce) {
  std::vector<std::thread> clients;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        Reply r = t % 2 == 0 ? Fetch(server_.Url("/api/health"))
                             : Fetch(server_.Url("/api/v1/probe"),
                                     {"POST", {kAuth}, "visit " + std::to_string(i)});
        std::string want = t % 2 == 0 ? "OK" : Checksum("visit " + std::to_string(i));
        if (r.status == 200 && r.body == want) ++good;
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(good.load(), 200);
}

TEST(ListenTest, TakenAddressFailsWithTheListenText) {
  auto first = Server::Listen("127.0.0.1", 0, "a", [](Request&) { return TextAnswer("a"); });
  ASSERT_TRUE(first.ok()) << first.message();
  auto second =
      Server::Listen("127.0.0.1", (*first)->port(), "b", [](Request&) { return TextAnswer("b"); });
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(StartsWith(second.message(), "failed to listen: ")) << second.message();
  EXPECT_TRUE(second.error().IsUnavailable()) << "the start branches on the code, not the text";
  EXPECT_NE(second.message().find("already in use"), std::string::npos) << second.message();
}

TEST(ThreadStartTest, EveryPoolThreadRunsItBeforeStartReturns) {
  std::mutex m;
  std::set<std::thread::id> started;
  auto server = Server::Listen("127.0.0.1", 0, "a", [](Request&) { return TextAnswer("a"); });
  ASSERT_TRUE(server.ok()) << server.message();
  (*server)->SetThreadStart([&] {
    // Slow on purpose: Start must wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(m);
    started.insert(std::this_thread::get_id());
    return Status();
  });
  ASSERT_TRUE((*server)->Start(4).ok());
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(started.size(), 4u);
    EXPECT_EQ(started.count(std::this_thread::get_id()), 0u);
  }
  (*server)->Stop();
}

// A lane runs at most its limit of requests at once, in the order they came, and those
// waiting hold no thread: on a two-thread server, with one request of a lane of one held,
// two more of that lane wait while a quick request and one of an unlimited lane (on the
// pool's other thread) are answered.
TEST(LaneTest, ALaneRunsItsLimitInOrderAndWaitingRequestsHoldNoThread) {
  std::mutex m;
  std::condition_variable changed;
  bool released = false;
  int running = 0, most = 0;
  std::vector<std::string> order;
  auto answer = [&](Request& req) {
    const std::string path(req.path());
    if (path.rfind("/serial", 0) == 0) {
      std::unique_lock<std::mutex> lock(m);
      order.push_back(path);
      most = std::max(most, ++running);
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      --running;
    }
    return TextAnswer(path);
  };
  auto server = Server::Listen("127.0.0.1", 0, "a", answer);
  ASSERT_TRUE(server.ok()) << server.message();
  (*server)->SetLanes({1, 0}, [](const Request& req) {
    if (req.path().rfind("/serial", 0) == 0) return 0;
    return req.path() == "/free" ? 1 : -1;
  });
  ASSERT_TRUE((*server)->Start(2).ok());
  // Released however the test ends: the server's Stop waits for its threads.
  auto release = [&] {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    changed.notify_all();
  };
  struct Releaser {
    std::function<void()> release;
    ~Releaser() { release(); }
  } releaser{release};
  auto get = [&](RawClient& c, const std::string& path) {
    c.Send("GET " + path + " HTTP/1.1\r\nHost: a\r\n\r\n");
  };
  std::vector<std::unique_ptr<RawClient>> serial;
  for (int i = 1; i <= 3; ++i) {
    serial.push_back(std::make_unique<RawClient>((*server)->port()));
    get(*serial.back(), "/serial" + std::to_string(i));
    if (i == 1) {
      std::unique_lock<std::mutex> lock(m);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == 1; }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // in the order sent
    }
  }
  for (const char* path : {"/quick", "/free"}) {
    RawClient c((*server)->port());
    get(c, path);
    EXPECT_EQ(ParseRaw(c.ReadAnswer()).body, path);
  }
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(order, std::vector<std::string>{"/serial1"});
  }
  release();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ParseRaw(serial[i]->ReadAnswer()).body, "/serial" + std::to_string(i + 1));
  }
  EXPECT_EQ(most, 1);
  EXPECT_EQ(order, (std::vector<std::string>{"/serial1", "/serial2", "/serial3"}));
  (*server)->Stop();
}

// A port nothing listens on at the moment.
uint16_t FreePort() {
  auto probe = Server::Listen("127.0.0.1", 0, "p", [](Request&) { return TextAnswer("p"); });
  if (!probe.ok()) throw std::runtime_error(probe.message());
  return (*probe)->port();  // closed again when the server goes
}

bool Connects(uint16_t port) {
  try {
    RawClient client(port);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// No request is served before every thread has run its start: a server bound before it
// starts keeps the request waiting; one made to bind at its start listens only then.
TEST(ThreadStartTest, NoRequestIsServedBeforeEveryThreadHasRunIt) {
  for (const bool bound_first : {true, false}) {
    SCOPED_TRACE(bound_first ? "Listen" : "Make");
    std::atomic<int> arrived{0}, finished{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto answer = [&](Request&) { return TextAnswer(std::to_string(finished.load())); };
    const uint16_t port = bound_first ? 0 : FreePort();
    std::unique_ptr<Server> server;
    if (bound_first) {
      auto listening = Server::Listen("127.0.0.1", 0, "a", answer);
      ASSERT_TRUE(listening.ok()) << listening.message();
      server = std::move(*listening);
    } else {
      server = Server::Make("127.0.0.1", port, "a", answer);
    }
    server->SetThreadStart([&] {
      if (arrived++ == 0) released.wait();
      ++finished;
      return Status();
    });
    std::thread starting([&] { EXPECT_TRUE(server->Start(4).ok()); });
    std::optional<RawClient> client;
    if (bound_first) {
      client.emplace(server->port());
      client->Send("GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    }
    // Time for the threads that are ready to serve it, were they allowed to.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!bound_first) {
      EXPECT_FALSE(Connects(port));
    }
    release.set_value();
    starting.join();
    if (!bound_first) {
      EXPECT_EQ(server->port(), port);
      client.emplace(port);
      client->Send("GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    }
    RawAnswer a = ParseRaw(client->ReadAnswer());
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(a.body, "4");
    server->Stop();
  }
}

// A thread start that fails or throws on any thread stops the start: Start names the thread
// and the cause, every thread has ended (the others' starts run to their end, then they
// stop), nothing was served and the port is closed.
TEST(ThreadStartTest, AFailingThreadStartStopsTheStartAndLeavesNoThread) {
  struct Case {
    int failing;  // which start fails, in the order they are entered
    std::function<Status()> fail;
    std::string cause;
  };
  const Case cases[] = {
      {0, [] { return Status(Error("no faces")); }, "no faces"},
      {3, [] { return Status(Error("no faces")); }, "no faces"},
      {2, []() -> Status { throw std::runtime_error("out of memory"); }, "out of memory"},
      {1, []() -> Status { throw 42; }, "unknown failure"},
  };
  for (const bool bound_first : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << (bound_first ? "Listen " : "Make ") << c.cause << " on " << c.failing);
      std::atomic<int> entered{0}, served{0};
      auto answer = [&](Request&) {
        ++served;
        return TextAnswer("a");
      };
      const uint16_t port = FreePort();
      std::unique_ptr<Server> server;
      if (bound_first) {
        auto listening = Server::Listen("127.0.0.1", port, "a", answer);
        ASSERT_TRUE(listening.ok()) << listening.message();
        server = std::move(*listening);
      } else {
        server = Server::Make("127.0.0.1", port, "a", answer);
      }
      server->SetThreadStart([&] {
        if (entered++ == c.failing) return c.fail();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return Status();
      });
      Status s = server->Start(8);
      ASSERT_FALSE(s.ok());
      EXPECT_TRUE(std::regex_match(s.message(),
                                   std::regex("failed to start the server: server thread [1-8] "
                                              "of 8: " +
                                              c.cause)))
          << s.message();
      EXPECT_FALSE(Connects(port));
      server.reset();  // Stop and join: nothing is left to wait for
      EXPECT_EQ(served.load(), 0);
    }
  }
}

}  // namespace
}  // namespace pyra::api::testing
