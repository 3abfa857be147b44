#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "api/router.h"
#include "api/server.h"
#include "base/result.h"
#include "cfg/config.h"
#include "visit/steps.h"

namespace pyra::api {

struct Prepared {
  std::shared_ptr<const Application> app;
  uint16_t port = 0;
};

// The groups "/api" and "/v1" and every route with its handler, with their log entries. The
// visit route runs `steps`.
Application BuildApplication(const cfg::Config& config, const visit::Steps& steps);

// Everything of the start of the HTTP application before it listens: the application, the
// route list in the log and the port (`port` given: that one, without choosing). The visit
// route runs the service's own analyses and report printers unless `steps` are given (tests
// and benchmarks put their own in).
Result<Prepared> Prepare(const cfg::Config& config,
                         const std::optional<visit::Steps>& steps = std::nullopt,
                         std::optional<uint16_t> port = std::nullopt);

// Logs the listen address and opens the server on it; the server does not serve until it
// is started.
Result<std::unique_ptr<Server>> Listen(const cfg::Config& config, const Prepared& prepared);

// Logs the listen address and makes the server for it, which listens only once it has
// started (see Server::Make).
std::unique_ptr<Server> Make(const cfg::Config& config, const Prepared& prepared);

}  // namespace pyra::api
