#pragma once

// The real service in-process on 127.0.0.1, on a port the system chooses, stopped at the end.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "api/server.h"
#include "api/start.h"
#include "cfg/config.h"
#include "visit/steps.h"

namespace pyra::testing {

// Makes `config` the process configuration and sets its storage paths.
void UseConfig(const cfg::Config& config);

class TestService {
 public:
  // Started as the program starts it (api::StartService) on the process configuration; on a
  // port the system chooses unless `options` name one.
  explicit TestService(api::StartOptions options);
  // The HTTP application alone with `steps` on `threads` server threads: the calibration
  // store loaded, nothing else of the program's start (no report data check, no reference
  // fit, no warm-up, no storage folders).
  TestService(const visit::Steps& steps, unsigned threads);
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  uint16_t port() const { return server_->port(); }
  std::string Url(std::string_view target) const;

 private:
  std::unique_ptr<api::Server> server_;
};

}  // namespace pyra::testing
