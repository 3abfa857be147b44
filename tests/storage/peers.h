#pragma once

// The servers the object-store tests talk to: s3rver (an S3-compatible server), the SigV4
// checking proxy and the fake OSS store of tests/peers, each a child process on a free
// port of 127.0.0.1, stopped when its handle goes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json/value.h"
#include "storage/test_support.h"
#include "storage/transport.h"

namespace pyra::testing {

inline std::string SourcePath(const std::string& relative) {
  return std::string(PYRA_SOURCE_DIR) + "/" + relative;
}

// A child process that prints "listening on <host>:<port>" once it serves. port() is 0 when
// it did not get there; output() then holds what it said.
class PeerProcess {
 public:
  PeerProcess(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a crashed test
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    out_ = out[0];
    if (pid_ < 0) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 200) != 1) continue;
      char buf[512];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<size_t>(n));
      size_t at = output_.find("listening on ");
      size_t eol = at == std::string::npos ? at : output_.find('\n', at);
      if (eol != std::string::npos) {
        std::string line = output_.substr(at, eol - at);
        port_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
      }
    }
    // Whatever it prints later must not block it on a full pipe.
    drain_ = std::thread([fd = out_] {
      char buf[4096];
      while (read(fd, buf, sizeof buf) > 0) {
      }
    });
  }
  ~PeerProcess() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (drain_.joinable()) drain_.join();
    if (out_ >= 0) close(out_);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string output_;
  std::thread drain_;
};

// A port of 127.0.0.1 on which nothing listens: connections to it are refused.
inline int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// s3rver on a free port, keeping its objects in dir, with the given buckets made.
inline std::unique_ptr<PeerProcess> StartS3rver(const std::string& dir,
                                                const std::vector<std::string>& buckets) {
  std::vector<std::string> argv = {SourcePath("tests/peers/node_modules/.bin/s3rver"),
                                   "-d",
                                   dir,
                                   "-a",
                                   "127.0.0.1",
                                   "-p",
                                   "0",
                                   "--silent",
                                   "--no-vhost-buckets"};
  for (const std::string& b : buckets) {
    argv.push_back("--configure-bucket");
    argv.push_back(b);
  }
  return std::make_unique<PeerProcess>(argv, std::vector<std::pair<std::string, std::string>>{});
}

struct SigV4ProxySettings {
  int upstream_port = 0;
  std::string access_key_id;
  std::string secret;
  std::string region = "eu-central-1";
  std::string service = "s3";
  std::string session_token;  // required of requests that carry one
};

inline std::unique_ptr<PeerProcess> StartSigV4Proxy(const SigV4ProxySettings& s) {
  return std::make_unique<PeerProcess>(
      std::vector<std::string>{"node", SourcePath("tests/peers/s3/sigv4_proxy.js")},
      std::vector<std::pair<std::string, std::string>>{
          {"SIGV4_UPSTREAM", "127.0.0.1:" + std::to_string(s.upstream_port)},
          {"SIGV4_ACCESS_KEY_ID", s.access_key_id},
          {"SIGV4_SECRET", s.secret},
          {"SIGV4_REGION", s.region},
          {"SIGV4_SERVICE", s.service},
          {"SIGV4_SESSION_TOKEN", s.session_token}});
}

inline std::unique_ptr<PeerProcess> StartFakeOss(const std::string& access_id,
                                                 const std::string& access_key,
                                                 const std::string& buckets) {
  return std::make_unique<PeerProcess>(
      std::vector<std::string>{"node", SourcePath("tests/peers/oss/fake_oss.js")},
      std::vector<std::pair<std::string, std::string>>{{"FAKE_OSS_ACCESS_ID", access_id},
                                                       {"FAKE_OSS_ACCESS_KEY", access_key},
                                                       {"FAKE_OSS_BUCKETS", buckets},
                                                       {"FAKE_OSS_DOMAIN", "localhost"}});
}

// The keys the fake credential services hand out and what they require of a request.
struct FakeAwsSettings {
  std::string key_id;
  std::string secret;
  std::string session_token;
  std::string role_arn = "arn:aws:iam::123456789012:role/pyra";
  std::string web_token = "eyJhbGciOiJSUzI1NiJ9.web-identity.signature";
  std::string container_token = "container-authorization-token";
  std::string role_name = "pyra-instance-role";
};

inline std::unique_ptr<PeerProcess> StartFakeAws(const FakeAwsSettings& s) {
  return std::make_unique<PeerProcess>(
      std::vector<std::string>{"node", SourcePath("tests/peers/aws/fake_credentials.js")},
      std::vector<std::pair<std::string, std::string>>{
          {"FAKE_AWS_KEY_ID", s.key_id},
          {"FAKE_AWS_SECRET", s.secret},
          {"FAKE_AWS_SESSION_TOKEN", s.session_token},
          {"FAKE_AWS_ROLE_ARN", s.role_arn},
          {"FAKE_AWS_WEB_TOKEN", s.web_token},
          {"FAKE_AWS_CONTAINER_TOKEN", s.container_token},
          {"FAKE_AWS_ROLE_NAME", s.role_name}});
}

// The object keys s3rver holds for a bucket, read from its folder: each object is a file
// named after its key with the suffix "._S3rver_object" ("/" in a key makes folders).
inline std::set<std::string> S3rverKeys(const std::string& dir, const std::string& bucket) {
  namespace fs = std::filesystem;
  static constexpr std::string_view kSuffix = "._S3rver_object";
  std::set<std::string> keys;
  fs::path root = fs::path(dir) / bucket;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string rel = fs::relative(it->path(), root).generic_string();
    if (rel.size() > kSuffix.size() &&
        rel.compare(rel.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
      keys.insert(rel.substr(0, rel.size() - kSuffix.size()));
    }
  }
  return keys;
}

// The variables through which an S3 provider finds its store and keys, all set as given
// and every other one unset (HOME included, so that no file of the machine's user counts),
// restored at the end. The instance metadata service is disabled unless a case sets
// AWS_EC2_METADATA_DISABLED itself: a test never reaches for the link-local address.
class ScopedAwsEnv {
 public:
  explicit ScopedAwsEnv(const std::map<std::string, std::string>& values) {
    for (const char* name : {"AWS_ACCESS_KEY_ID",
                             "AWS_SECRET_ACCESS_KEY",
                             "AWS_SESSION_TOKEN",
                             "AWS_REGION",
                             "AWS_PROFILE",
                             "AWS_DEFAULT_PROFILE",
                             "AWS_SHARED_CREDENTIALS_FILE",
                             "AWS_CONFIG_FILE",
                             "AWS_ENDPOINT_URL_S3",
                             "AWS_ENDPOINT_URL",
                             "AWS_ENDPOINT_URL_STS",
                             "HOME",
                             "AWS_WEB_IDENTITY_TOKEN_FILE",
                             "AWS_ROLE_ARN",
                             "AWS_ROLE_SESSION_NAME",
                             "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI",
                             "AWS_CONTAINER_CREDENTIALS_FULL_URI",
                             "AWS_CONTAINER_AUTHORIZATION_TOKEN",
                             "AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE",
                             "AWS_EC2_METADATA_V1_DISABLED",
                             "AWS_EC2_METADATA_SERVICE_ENDPOINT",
                             "AWS_EC2_METADATA_SERVICE_ENDPOINT_MODE",
                             "AWS_METADATA_SERVICE_TIMEOUT",
                             "AWS_METADATA_SERVICE_NUM_ATTEMPTS"}) {
      auto it = values.find(name);
      std::optional<std::string> v;
      if (it != values.end()) v = it->second;
      env_.push_back(std::make_unique<ScopedEnv>(name, v));
    }
    auto off = values.find("AWS_EC2_METADATA_DISABLED");
    env_.push_back(std::make_unique<ScopedEnv>(
        "AWS_EC2_METADATA_DISABLED", off != values.end() ? off->second : std::string("true")));
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// The object names the fake OSS store holds, per bucket.
inline std::map<std::string, std::set<std::string>> FakeOssKeys(const PeerProcess& oss) {
  std::map<std::string, std::set<std::string>> out;
  net::Request r;
  r.url = oss.url() + "/__objects";
  r.max_body_bytes = 64 << 20;
  auto answer = storage::Send(r, {});
  if (!answer.ok() || answer->status != 200) return out;
  auto doc = json::Document::Parse(answer->body);
  if (!doc.ok()) return out;
  (void)doc->root().ForEachMember([&](std::string_view bucket, const json::Value& keys) {
    auto& set = out[std::string(bucket)];
    return keys.ForEachElement([&](const json::Value& k) {
      set.insert(std::string(k.GetString()));
      return Status();
    });
  });
  return out;
}

}  // namespace pyra::testing
