/*
 * Backs the API tests with a configured process environment, a running service and a raw TCP
 * client. Building a ServiceEnvironment points ProgramData at a temporary folder, sets the process
 * configuration and then makes the logging bucket. TestServer starts the service with a probe
 * route whose answer depends on the request body. RawClient keeps bytes received beyond what a
 * call returned in pending_, and its read methods use those up before they wait on the socket, so
 * successive answers on one connection can be read in turn.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "api/start.h"
#include "base/abort.h"
#include "base/strings.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "support/config.h"

namespace pyra::api::testing {

cfg::Config TestConfig() { return pyra::testing::ServiceConfig(kKey); }

ServiceEnvironment::ServiceEnvironment() : folder_(data_.str()) {
  // Unset, not restored, at the end: environments made together may end in any order.
  ::setenv("ProgramData", folder_.c_str(), 1);
  cfg::Config c = TestConfig();
  cfg::Set(c);
  storage::InitPaths(c);
  ::testing::internal::CaptureStdout();  // the folders announce themselves
  auto local = storage::NewLocalStorageProvider();
  // The && order matters: *local is dereferenced only once ok() has held.
  bool made = local.ok() && (*local)->CreateBucket(storage::Paths().Logging).ok();
  ::testing::internal::GetCapturedStdout();
  if (!made) throw std::runtime_error("cannot make the logging folder");
}

ServiceEnvironment::~ServiceEnvironment() { ::unsetenv("ProgramData"); }

namespace {

Response probe(const Request& req) {
  const std::string& b = req.body;
  if (b == "abort") throw Abort("calibration lookup failed");
  if (b == "runtime") throw std::runtime_error("vector index out of range");
  // An int does not derive from std::exception, so a handler for that type does not catch it.
  if (b == "other") throw 42;
  if (b == "unprocessable") return ErrorAnswer("cannot bind the body", 422);
  if (b == "token") return TextAnswer(req.Local("token"));
  return TextAnswer(Checksum(b));
}

}  // namespace

TestServer::TestServer(const cfg::Config& config) {
  pyra::testing::UseConfig(config);
  StartOptions options;
  options.threads = 4;
  options.warm_up = false;
  options.more_routes = [](Application& app) {
    Group(app, "/api/v1").Sub("probe").Post("/", "probe.Post", probe);
  };
  service_ = std::make_unique<pyra::testing::TestService>(options);
}

TestServer::~TestServer() = default;

std::string Checksum(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  // unsigned char keeps bytes from 0x80 up from being sign-extended into the high bits of h; the
  // product wraps modulo 2^64.
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return std::to_string(bytes.size()) + ":" + std::to_string(h);
}

RawClient::RawClient(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  // The limit holds for each recv, so a peer that keeps sending restarts the ten seconds.
  timeval tv{10, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("connect failed");
  }
}

RawClient::~RawClient() { ::close(fd_); }

void RawClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string RawClient::ReadUntil(std::string_view marker) {
  for (;;) {
    // The whole buffer is searched after each recv, so a marker split between two of them is still
    // found.
    if (size_t at = pending_.find(marker); at != std::string::npos) {
      std::string out = pending_.substr(0, at + marker.size());
      pending_.erase(0, at + marker.size());
      return out;
    }
    char buf[16384];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // On close, error or timeout the text comes back without the marker, possibly empty.
    if (n <= 0) {
      std::string out = std::move(pending_);
      pending_.clear();
      return out;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string RawClient::ReadAnswer(bool head) {
  std::string out = ReadUntil("\r\n\r\n");
  size_t length = 0;
  std::string lower = ToLower(out);
  if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos && !head) {
    // 17 is the length of the searched text, CR LF included; strtoul skips the blank and stops at
    // the CR, so "Content-Length: 5" gives 5.
    length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
  }
  while (pending_.size() < length) {
    char buf[16384];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    pending_.append(buf, static_cast<size_t>(n));
  }
  // A body cut short yields what came; bytes past length stay for the next read.
  size_t k = std::min(length, pending_.size());
  out += pending_.substr(0, k);
  pending_.erase(0, k);
  return out;
}

bool RawClient::ReadToClose(std::string* rest) {
  std::string got = std::move(pending_);
  pending_.clear();
  bool closed = false;
  for (;;) {
    char buf[16384];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n == 0) {
      closed = true;
      break;
    }
    if (n < 0) {
      // A reset counts as closed, while a receive timeout gives false.
      closed = errno == ECONNRESET;
      break;
    }
    got.append(buf, static_cast<size_t>(n));
  }
  if (rest != nullptr) *rest = std::move(got);
  return closed;
}

}  // namespace pyra::api::testing
