#pragma once

// The real server in-process on 127.0.0.1 with a probe route, the test-support library's
// libcurl client and a raw-socket client.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/init.h"
#include "api/server.h"
#include "cfg/config.h"
#include "support/http_client.h"
#include "support/scratch.h"
#include "support/service.h"

namespace pyra::api::testing {

inline constexpr char kKey[] = "5b0f3c4e-7d1a-4e8b-9c2f-6a1d3e5f7b90";

// The release build's settings, the local provider in a temporary folder (ProgramData).
cfg::Config TestConfig();

// Makes the process configuration TestConfig() on a fresh temporary ProgramData with the
// logging folder in place; removes the folder again at the end.
class ServiceEnvironment {
 public:
  ServiceEnvironment();
  ~ServiceEnvironment();
  const std::string& folder() const { return folder_; }

 private:
  pyra::testing::TempDir data_;
  std::string folder_;
};

// The size and FNV-1a hash of a body, as the probe handler answers it.
std::string Checksum(std::string_view bytes);

// The probe route's path: POST, behind the key check.
inline constexpr char kProbe[] = "/api/v1/probe";

// Makes `config` the process configuration and starts the service on it as the program does
// (StartService), without the warm-up, on four threads and a port the system chooses: the
// service's routes and, beside them, a probe route at kProbe. By body the probe: "abort" throws
// pyra::Abort, "runtime" a std::runtime_error, "other" a non-standard exception,
// "unprocessable" answers 422, "token" answers the key stored by the key check; any other
// body is answered with its Checksum.
class TestServer {
 public:
  explicit TestServer(const cfg::Config& config);
  ~TestServer();
  uint16_t port() const { return service_->port(); }
  std::string Url(std::string_view target) const { return service_->Url(target); }

 private:
  std::unique_ptr<pyra::testing::TestService> service_;
};

using pyra::testing::Call;
using pyra::testing::Fetch;
using pyra::testing::Reply;

// A blocking TCP client for byte-exact requests.
class RawClient {
 public:
  explicit RawClient(uint16_t port);
  ~RawClient();
  void Send(std::string_view bytes);
  // Reads until `marker` has arrived (included), the peer closes or 10 s pass.
  std::string ReadUntil(std::string_view marker);
  // Reads one whole answer (header and Content-Length body) as text; an answer to HEAD has
  // no body whatever its Content-Length says.
  std::string ReadAnswer(bool head = false);
  // Everything until the peer closes (or 10 s pass); true when it closed.
  bool ReadToClose(std::string* rest = nullptr);

 private:
  int fd_ = -1;
  std::string pending_;
};

}  // namespace pyra::api::testing
