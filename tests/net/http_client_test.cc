// The client against a small server on 127.0.0.1 that answers one connection at a time
// with a fixed answer and keeps the request it read.
#include "net/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace pyra::net {
namespace {

// One thread accepts and answers connections one after another until the destructor stops it. When
// a socket call in the constructor fails, no thread starts and port() stays 0, so the tests assert
// the port before they send anything.
class OneAnswerServer {
 public:
  // `answer` is written after the request's header block (and a body of Content-Length)
  // has arrived; with `silent` nothing is written and the connection stays open.
  explicit OneAnswerServer(std::string answer, bool silent = false)
      : answer_(std::move(answer)), silent_(silent) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the kernel pick a free one; getsockname then reads that choice back
    // into the same struct for port_.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneAnswerServer() {
    // The flag goes first: shutdown then wakes a blocked accept, and a silent connection leaves
    // its sleep loop once it sees stop_. Joining before either step would wait forever on an idle
    // server.
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (thread_.joinable()) thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string request() {
    std::lock_guard lock(mutex_);
    return request_;
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      int c = accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      size_t want = std::string::npos;
      // want stays npos until the blank line after the headers arrives, then holds the full
      // request size: with end at 60 and a Content-Length of 7 it is 60 + 4 + 7 = 71. A peer that
      // closes early ends the loop with what was read.
      while (want == std::string::npos || in.size() < want) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
        size_t end = in.find("\r\n\r\n");
        if (want == std::string::npos && end != std::string::npos) {
          size_t length = 0;
          size_t at = in.find("Content-Length: ");
          // A match past end would be body text, not a header. 16 is the length of
          // "Content-Length: ", and stoul stops at the carriage return after the digits.
          if (at != std::string::npos && at < end) length = std::stoul(in.substr(at + 16));
          want = end + 4 + length;
        }
      }
      {
        // Stored before the answer is written, so a test that has its response finds the request
        // that caused it in request().
        std::lock_guard lock(mutex_);
        request_ = in;
      }
      if (silent_) {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else {
        (void)!write(c, answer_.data(), answer_.size());
      }
      close(c);
    }
  }

  std::string answer_;
  bool silent_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

// The length comes from body, so the client can tell when the answer is complete; "Connection:
// close" matches the server, which closes after one answer.
std::string answerOf(const std::string& status_line, const std::string& body) {
  return status_line + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(HttpClientTest, AnyAnswerIsAResponseWithItsStatusAndBody) {
  for (const char* status : {"HTTP/1.1 200 OK", "HTTP/1.1 404 Not Found", "HTTP/1.1 503 Busy"}) {
    SCOPED_TRACE(status);
    OneAnswerServer server(answerOf(status, "the body"));
    ASSERT_NE(server.port(), 0);
    Client client;
    ASSERT_TRUE(client.ok());
    Request r;
    r.url = server.url("/x");
    r.max_body_bytes = 1024;
    auto answer = client.Perform(r, {});
    ASSERT_TRUE(answer.ok()) << answer.message();
    // "HTTP/1.1 " takes nine characters, so substr(9, 3) of "HTTP/1.1 404 Not Found" is "404".
    EXPECT_EQ(answer->status, std::stol(std::string(status).substr(9, 3)));
    EXPECT_EQ(answer->body, "the body");
    EXPECT_FALSE(answer->too_large);
  }
}

TEST(HttpClientTest, TheRequestGoesOutAsBuilt) {
  OneAnswerServer server(answerOf("HTTP/1.1 204 No Content", ""));
  ASSERT_NE(server.port(), 0);
  Client client;
  Request r;
  r.method = "PUT";
  // Dot segments stay: a signed object name may hold them.
  r.url = server.url("/bucket/a/../b%5Cc?x=1");
  r.headers = {"X-Test: one"};
  r.body = "payload";
  r.max_body_bytes = 1024;
  auto answer = client.Perform(r, {});
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(answer->status, 204);
  const std::string seen = server.request();
  // rfind with position 0 matches at the start only, so this pins the method and the undecoded
  // path of the request line together.
  EXPECT_EQ(seen.rfind("PUT /bucket/a/../b%5Cc?x=1 HTTP/1.1\r\n", 0), 0u) << seen;
  EXPECT_NE(seen.find("\r\nX-Test: one\r\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.substr(seen.size() - 7), "payload") << seen;
}

TEST(HttpClientTest, AnAnswerBeyondTheLimitIsNotKept) {
  const std::string body(100, 'x');
  struct Case {
    size_t max;
    bool too_large;
  };
  // The limit is inclusive: 100 bytes under a limit of 100 arrive whole, while under 99 the body
  // comes back empty and the call still succeeds with too_large set.
  for (const Case& c : {Case{100, false}, Case{99, true}}) {
    SCOPED_TRACE(c.max);
    OneAnswerServer server(answerOf("HTTP/1.1 200 OK", body));
    ASSERT_NE(server.port(), 0);
    Client client;
    Request r;
    r.url = server.url("/big");
    r.max_body_bytes = c.max;
    auto answer = client.Perform(r, {});
    ASSERT_TRUE(answer.ok()) << answer.message();
    EXPECT_EQ(answer->too_large, c.too_large);
    EXPECT_EQ(answer->body, c.too_large ? "" : body);
  }
}

// The error is the cause alone: the URL may hold a key, and the caller says what it asked.
TEST(HttpClientTest, NoAnswerIsAnErrorOfItsCause) {
  Client client;
  Request r;
  r.max_body_bytes = 1024;
  {
    OneAnswerServer silent("", true);
    ASSERT_NE(silent.port(), 0);
    r.url = silent.url("/slow?appid=secret");
    auto answer = client.Perform(r, {1000, 300});
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.message().find("timed out"), std::string::npos) << answer.message();
    EXPECT_EQ(answer.message().find("secret"), std::string::npos) << answer.message();
  }
  // Nothing listens on port 1.
  r.url = "http://127.0.0.1:1/x?appid=secret";
  auto refused = client.Perform(r, {1000, 1000});
  ASSERT_FALSE(refused.ok());
  // The wording of a refused connection is left open; the message must exist and must not repeat
  // the query.
  EXPECT_FALSE(refused.message().empty());
  EXPECT_EQ(refused.message().find("secret"), std::string::npos) << refused.message();
  // Only http and https.
  r.url = "file:///etc/passwd";
  auto file = client.Perform(r, {1000, 1000});
  EXPECT_FALSE(file.ok());
}

}  // namespace
}  // namespace pyra::net
