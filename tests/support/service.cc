/*
 * Runs the service inside the test process. One constructor goes through the program's full start,
 * the other prepares, listens and starts step by step, and both throw on failure. UseConfig has to
 * come first, since the second reads the process configuration.
 */
#include "support/service.h"

#include <stdexcept>

#include "api/init.h"
#include "calib/store.h"
#include "storage/paths.h"

namespace pyra::testing {

void UseConfig(const cfg::Config& config) {
  cfg::Set(config);
  storage::InitPaths(config);
}

TestService::TestService(api::StartOptions options) {
  // Port 0 lets the system choose a free one, which port() then reports.
  if (!options.port) options.port = 0;
  api::Started started = api::StartService(options);
  if (!started.server) {
    throw std::runtime_error(started.message.empty() ? "the start stopped, see the log"
                                                     : started.message);
  }
  server_ = std::move(started.server);
}

TestService::TestService(const visit::Steps& steps, unsigned threads) {
  const cfg::Config& config = cfg::Get();
  if (Status s = calib::InitCalibDataMap(); !s.ok()) throw std::runtime_error(s.message());
  auto prepared = api::Prepare(config, steps, 0);
  if (!prepared.ok()) throw std::runtime_error(prepared.message());
  auto server = api::Listen(config, *prepared);
  if (!server.ok()) throw std::runtime_error(server.message());
  server_ = std::move(*server);
  if (Status s = server_->Start(threads); !s.ok()) throw std::runtime_error(s.message());
}

TestService::~TestService() { server_->Stop(); }

// The target is appended as it stands, so it needs its leading slash, as in /api/health.
std::string TestService::Url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(target);
}

}  // namespace pyra::testing
