// The test client against a loopback server of its own that knows nothing of libcurl or of
// the service's server: it counts the connections it accepted and answers every request
// with fixed bytes, so that what the benchmarks rely on (one kept-alive connection per
// client, the status, body and headers of the answer, the time limit) is seen from outside.
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"

namespace pyra::testing {
namespace {

// A request as the server read it: its first line and its body.
struct Seen {
  std::string line;
  std::string body;
};

class LoopbackServer {
 public:
  // `answer` is sent whole for every request; empty: the server reads and never answers.
  explicit LoopbackServer(std::string answer) : answer_(std::move(answer)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~LoopbackServer() {
    stop_ = true;
    acceptor_.join();
    std::vector<std::thread> connections;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);  // a blocked read ends
      connections.swap(connections_);
    }
    for (std::thread& t : connections) t.join();
    ::close(listen_fd_);
  }

  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
  }
  int accepted() const { return accepted_; }
  std::vector<Seen> seen() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }

 private:
  // Polls in short steps so that the destructor's stop is seen within 50 ms.
  void acceptLoop() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      timeval limit{10, 0};  // a client that neither sends nor closes is given up
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ++accepted_;
      std::lock_guard<std::mutex> hold(mutex_);
      open_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Requests one after another until the client closes; a body by its Content-Length.
  void serve(int fd) {
    std::string in;
    char buffer[4096];
    for (;;) {
      const size_t end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        const std::string head = ToLower(in.substr(0, end));
        size_t length = 0;
        if (size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
          length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        }
        if (in.size() >= end + 4 + length) {
          {
            std::lock_guard<std::mutex> hold(mutex_);
            seen_.push_back({in.substr(0, in.find("\r\n")), in.substr(end + 4, length)});
          }
          in.erase(0, end + 4 + length);
          if (!answer_.empty() && ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL) !=
                                      static_cast<ssize_t>(answer_.size())) {
            break;
          }
          continue;
        }
      }
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      in.append(buffer, static_cast<size_t>(n));
    }
    std::lock_guard<std::mutex> hold(mutex_);
    std::erase(open_, fd);
    ::close(fd);  // after leaving the list, so that the destructor never shuts a reused fd
  }

  const std::string answer_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> connections_;
  std::vector<Seen> seen_;
};

struct AnswerCase {
  const char* name;
  std::string answer;
  long status;
  std::string body;
  std::string content_type;
  std::string retry_after;  // "" when the answer has none
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class TestClientAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// Every kind of call a benchmark makes, one after another on one client: one connection
// carries them all, and each reply is the answer the server sent.
TEST_P(TestClientAnswerTest, OneClientKeepsOneConnection) {
  const AnswerCase& c = GetParam();
  LoopbackServer server(c.answer);
  HttpClient client;
  Call limited;
  limited.timeout = 30;
  const Reply replies[] = {
      client.Fetch(server.Url("/api/health")),
      client.Post(server.Url("/api/v1/visit"), "{\"id\":1}", {"Content-Type: application/json"}, 0),
      client.Fetch(server.Url("/api/v1/export"), limited),
      client.Fetch(server.Url("/api/v1/support"), Call("POST", {}, "{}")),
  };
  for (const Reply& r : replies) {
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.content_type, c.content_type);
    EXPECT_EQ(r.Header("retry-after"), c.retry_after);
    EXPECT_EQ(r.Has("Retry-After"), !c.retry_after.empty());
    EXPECT_FALSE(r.Has("X-Interim"));  // only the final answer's headers
  }
  EXPECT_EQ(server.accepted(), 1);
  const std::vector<Seen> seen = server.seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].line, "GET /api/health HTTP/1.1");
  EXPECT_EQ(seen[1].line, "POST /api/v1/visit HTTP/1.1");
  EXPECT_EQ(seen[1].body, "{\"id\":1}");
  EXPECT_EQ(seen[2].line, "GET /api/v1/export HTTP/1.1");
  EXPECT_EQ(seen[3].line, "POST /api/v1/support HTTP/1.1");
  EXPECT_EQ(seen[3].body, "{}");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TestClientAnswerTest,
    ::testing::Values(
        AnswerCase{"Ok",
                   "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nOK",
                   200, "OK", "text/plain", ""},
        AnswerCase{"Busy",
                   "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 120\r\n"
                   "Content-Length: 4\r\n\r\nbusy",
                   503, "busy", "", "120"},
        AnswerCase{"AfterInterim",
                   "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
                   "HTTP/1.1 429 Too Many Requests\r\nretry-after: 7\r\n"
                   "Content-Type: application/json\r\nContent-Length: 0\r\n\r\n",
                   429, "", "application/json", "7"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// The free function's calls each open a connection of their own.
TEST(TestClientTest, FetchOpensAConnectionPerCall) {
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(Fetch(server.Url("/a")).status, 200);
  EXPECT_EQ(Fetch(server.Url("/b")).status, 200);
  EXPECT_EQ(server.accepted(), 2);
}

// A server that never answers: the call ends at its time limit (not at the server's giving
// up, which curl reports otherwise) with no status, and the same client then serves again on
// a new connection.
TEST(TestClientTest, TimeLimitEndsAnUnansweredCall) {
  LoopbackServer silent("");
  HttpClient client;
  Call call;
  call.timeout = 1;
  const Reply r = client.Fetch(silent.Url("/api/health"), call);
  EXPECT_EQ(r.error, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(silent.seen().size(), 1u);

  LoopbackServer speaking("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");
  const Reply again = client.Fetch(speaking.Url("/api/health"), call);
  EXPECT_EQ(again.error, "");
  EXPECT_EQ(again.body, "OK");
}

}  // namespace
}  // namespace pyra::testing
