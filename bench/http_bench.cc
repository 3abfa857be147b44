// Requests per second over loopback keep-alive connections: the service's health and
// version routes, the same server without middleware, and a bare server on the network
// library that answers "OK"; plus the cost of one encrypted log entry with a 1 MB log file
// present, and of a logged request among 0 to 20,000 log files. The bare server lives here,
// not in src/, so that the service has one file that includes the network library.
#include <utility>  // before asio in C++20 with Boost 1.74

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "api/init.h"
#include "api/server.h"
#include "cfg/config.h"
#include "logging/log.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "support/config.h"
#include "support/scratch.h"
#include "support/service.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr char kKey[] = "2c8e4a60-93b1-4f5d-8e27-b1c0d9f4a613";

// ---- a bare server: keep-alive, "OK", nothing else --------------------------------------

class BareSession : public std::enable_shared_from_this<BareSession> {
 public:
  explicit BareSession(tcp::socket s) : socket_(std::move(s)) {}
  void Read() {
    req_ = {};
    http::async_read(
        socket_, buffer_, req_, [self = shared_from_this()](beast::error_code ec, size_t) {
          if (ec) return;
          self->res_ = {http::status::ok, self->req_.version()};
          self->res_.set(http::field::content_type, "text/plain; charset=utf-8");
          self->res_.body() = "OK";
          self->res_.keep_alive(self->req_.keep_alive());
          self->res_.prepare_payload();
          http::async_write(self->socket_, self->res_, [self](beast::error_code ec2, size_t) {
            if (!ec2 && self->res_.keep_alive()) self->Read();
          });
        });
  }

 private:
  tcp::socket socket_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
  http::response<http::string_body> res_;
};

class BareServer {
 public:
  BareServer() : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)) {
    Accept();
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~BareServer() {
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  void Accept() {
    acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
      if (!ec) {
        s.set_option(tcp::no_delay(true));
        std::make_shared<BareSession>(std::move(s))->Read();
      }
      Accept();
    });
  }
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

// ---- the service ------------------------------------------------------------------------

// The test configuration under this benchmark's own key, and the local provider in a
// scratch ProgramData folder for as long as main runs.
pyra::cfg::Config BenchConfig() { return pyra::testing::ServiceConfig(kKey); }
pyra::testing::ScratchDataFolder* g_data = nullptr;

// The process configuration set and the logging folder made.
void SetUpService() {
  pyra::testing::UseConfig(BenchConfig());
  auto local = pyra::storage::NewLocalStorageProvider();
  if (!local.ok() || !(*local)->CreateBucket(pyra::storage::Paths().Logging).ok()) {
    throw std::runtime_error("cannot make the logging folder");
  }
}

std::string LogFolder() { return (g_data->base() / "logging").string(); }

uint16_t ServicePort() {
  static std::unique_ptr<pyra::api::Server> server = [] {
    auto prepared = pyra::api::Prepare(BenchConfig(), {}, 0);
    auto s = pyra::api::Listen(BenchConfig(), *prepared);
    if (!s.ok()) throw std::runtime_error(s.message());
    if (pyra::Status started = (*s)->Start(); !started.ok())
      throw std::runtime_error(started.message());
    return std::move(*s);
  }();
  return server->port();
}

uint16_t NoMiddlewarePort() {
  static std::unique_ptr<pyra::api::Server> server = [] {
    auto s = pyra::api::Server::Listen("127.0.0.1", 0, "zuno-pyra", [](pyra::api::Request&) {
      return pyra::api::TextAnswer("OK");
    });
    if (pyra::Status started = (*s)->Start(); !started.ok())
      throw std::runtime_error(started.message());
    return std::move(*s);
  }();
  return server->port();
}

uint16_t BarePort() {
  static BareServer server;
  return server.port();
}

// ---- the client: one keep-alive connection per benchmark thread --------------------------

class Connection {
 public:
  explicit Connection(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("connect failed");
    }
  }
  ~Connection() { ::close(fd_); }

  // One request, its whole answer read; false on any failure or a status other than 200.
  bool RoundTrip(std::string_view request) {
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return false;
    }
    for (;;) {
      size_t end = in_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = 0;
        size_t at = in_.find("Content-Length: ");
        if (at != std::string::npos && at < end)
          length = std::strtoul(in_.c_str() + at + 16, nullptr, 10);
        if (in_.size() >= end + 4 + length) {
          bool ok = in_.compare(0, 12, "HTTP/1.1 200") == 0;
          in_.erase(0, end + 4 + length);
          return ok;
        }
      }
      char buf[8192];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in_.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string in_;
};

const std::string kHealth = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const std::string kVersion = std::string("GET /api/v1/version HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                             "Authorization: Bearer " + kKey + "\r\n\r\n";

void Requests(benchmark::State& state, uint16_t (*port)(), const std::string& request) {
  Connection c(port());
  for (auto _ : state) {
    if (!c.RoundTrip(request)) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ServiceHealth(benchmark::State& s) { Requests(s, ServicePort, kHealth); }
void BM_ServiceVersion(benchmark::State& s) { Requests(s, ServicePort, kVersion); }
void BM_ServerNoMiddleware(benchmark::State& s) { Requests(s, NoMiddlewarePort, kHealth); }
void BM_BareServer(benchmark::State& s) { Requests(s, BarePort, kHealth); }

#define CONNECTIONS ->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->MinTime(1.0)
BENCHMARK(BM_ServiceHealth) CONNECTIONS;
BENCHMARK(BM_ServiceVersion) CONNECTIONS;
BENCHMARK(BM_ServerNoMiddleware) CONNECTIONS;
BENCHMARK(BM_BareServer) CONNECTIONS;

// One log entry (printed, encrypted, appended and synced) with a log file of about 1 MB as
// the newest file; it is cut back now and then so that it never reaches the size at which
// a new file would start.
void BM_EncryptedLogEntry(benchmark::State& state) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(LogFolder())) fs::remove(e.path());
  const fs::path file = fs::path(LogFolder()) / "9999-12-31";  // newest by name
  constexpr size_t kStart = 950'000;
  { std::ofstream(file) << std::string(kStart, 'x'); }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  int64_t n = 0;
  for (auto _ : state) {
    pyra::logging::Info("bench", "GET (/api/v1/version)");
    if (++n % 100 == 0) {
      state.PauseTiming();
      fs::resize_file(file, kStart);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncryptedLogEntry)->MinTime(1.0);

// A logged request (the version, over a keep-alive connection) with the logging folder
// holding `files` old log files beside the current one: the cost stays that of one entry
// however many files there are. The current file is cut back now and then, as above.
void BM_LoggedRequestAmongLogFiles(benchmark::State& state) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(LogFolder())) fs::remove(e.path());
  for (int64_t i = 0; i < state.range(0); ++i) {
    std::ofstream(fs::path(LogFolder()) / fmt::format("2000-01-01.{:06d}", i)) << "x";
  }
  const fs::path file = fs::path(LogFolder()) / "9999-12-31";  // newest by name
  { std::ofstream(file) << "x"; }
  Connection c(ServicePort());
  int64_t n = 0;
  for (auto _ : state) {
    if (!c.RoundTrip(kVersion)) {
      state.SkipWithError("request failed");
      break;
    }
    if (++n % 1000 == 0) {
      state.PauseTiming();
      fs::resize_file(file, 1);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["log_files"] = static_cast<double>(state.range(0) + 1);
}
BENCHMARK(BM_LoggedRequestAmongLogFiles)
    ->Arg(0)
    ->Arg(5000)
    ->Arg(20000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

}  // namespace

// The service prints every log entry on standard output; the report goes to a copy of it
// while the entries go to /dev/null.
int main(int argc, char** argv) {
  int report_fd = ::dup(1);
  int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, 1);
  std::ofstream report("/proc/self/fd/" + std::to_string(report_fd));
  pyra::testing::ScratchDataFolder data;
  g_data = &data;
  SetUpService();

  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&report);
  reporter.SetErrorStream(&report);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
