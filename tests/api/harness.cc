#include "harness.h"

#include <arpa/inet.h>
#include <curl/curl.h>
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

namespace pyra::api::testing {

cfg::Config TestConfig() {
  cfg::Config c;
  c.App.BuiltAt = "2025-07-25T14:31:37+0000";
  c.App.BuiltBy = "cicd";
  c.App.BuiltOn = "cicd_1364";
  c.App.Environment = "val";
  c.App.Commit = "a93d73f";
  c.App.Name = "zuno-pyra";
  c.App.Version = "1.0.0";
  c.App.EncryptionKey = "0123456789abcdef";
  c.App.StorageBucket = ".";
  c.App.StorageProvider = "local";
  c.Server.APIKey = kKey;
  c.Server.Host = "127.0.0.1";
  c.Server.Port = 3000;
  return c;
}

ServiceEnvironment::ServiceEnvironment() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pyra-api-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  ::setenv("ProgramData", folder_.c_str(), 1);
  cfg::Config c = TestConfig();
  cfg::Set(c);
  storage::InitPaths(c);
  ::testing::internal::CaptureStdout();  // the folders announce themselves
  auto local = storage::NewLocalStorageProvider();
  bool made = local.ok() && (*local)->CreateBucket(storage::Paths().Logging).ok();
  ::testing::internal::GetCapturedStdout();
  if (!made) throw std::runtime_error("cannot make the logging folder");
}

ServiceEnvironment::~ServiceEnvironment() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  ::unsetenv("ProgramData");
}

namespace {

Response probe(const Request& req) {
  const std::string& b = req.body;
  if (b == "abort") throw Abort("calibration lookup failed");
  if (b == "runtime") throw std::runtime_error("vector index out of range");
  if (b == "other") throw 42;
  if (b == "unprocessable") return ErrorAnswer("cannot bind the body", 422);
  if (b == "token") return TextAnswer(req.Local("token"));
  return TextAnswer(Checksum(b));
}

}  // namespace

TestServer::TestServer(const cfg::Config& config) {
  cfg::Set(config);
  storage::InitPaths(config);
  StartOptions options;
  options.port = 0;
  options.threads = 4;
  options.warm_up = false;
  options.more_routes = [](Application& app) {
    Group(app, "/api/v1").Sub("probe").Post("/", "probe.Post", probe);
  };
  Started started = StartService(options);
  if (!started.server) {
    throw std::runtime_error(started.message.empty() ? "the start stopped, see the log"
                                                     : started.message);
  }
  server_ = std::move(started.server);
}

TestServer::~TestServer() { server_->Stop(); }

std::string TestServer::Url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(target);
}

std::string Reply::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualsIgnoreCase(n, name)) return v;
  }
  return "";
}

bool Reply::Has(std::string_view name) const {
  for (const auto& h : headers) {
    if (EqualsIgnoreCase(h.first, name)) return true;
  }
  return false;
}

namespace {

size_t onBody(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

size_t onHeader(char* data, size_t size, size_t n, void* out) {
  auto& headers = *static_cast<std::vector<std::pair<std::string, std::string>>*>(out);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (StartsWith(line, "HTTP/")) {
    headers.clear();  // a new answer begins (after a 100 Continue)
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * n;
}

struct Upload {
  std::string_view rest;
};

size_t onRead(char* buffer, size_t size, size_t n, void* in) {
  auto& up = *static_cast<Upload*>(in);
  size_t k = std::min(size * n, up.rest.size());
  std::memcpy(buffer, up.rest.data(), k);
  up.rest.remove_prefix(k);
  return k;
}

}  // namespace

std::string Checksum(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return std::to_string(bytes.size()) + ":" + std::to_string(h);
}

Reply Fetch(const std::string& url, const Call& call) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const std::string& h : call.headers) list = curl_slist_append(list, h.c_str());
  Upload upload{call.body};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);  // send ".." as it is
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // A server that never answers "Expect: 100-continue" shows as a timeout, not a delay.
  curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, 120000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  if (call.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (call.method == "POST" && call.chunked) {
    list = curl_slist_append(list, "Transfer-Encoding: chunked");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  } else if (call.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
  } else if (call.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) reply.error = curl_easy_strerror(rc);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

RawClient::RawClient(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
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
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string RawClient::ReadUntil(std::string_view marker) {
  for (;;) {
    if (size_t at = pending_.find(marker); at != std::string::npos) {
      std::string out = pending_.substr(0, at + marker.size());
      pending_.erase(0, at + marker.size());
      return out;
    }
    char buf[16384];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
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
    length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
  }
  while (pending_.size() < length) {
    char buf[16384];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    pending_.append(buf, static_cast<size_t>(n));
  }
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
      closed = errno == ECONNRESET;
      break;
    }
    got.append(buf, static_cast<size_t>(n));
  }
  if (rest != nullptr) *rest = std::move(got);
  return closed;
}

}  // namespace pyra::api::testing
