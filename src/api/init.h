#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "api/port.h"
#include "api/router.h"
#include "api/server.h"
#include "base/result.h"
#include "cfg/config.h"
#include "visit/steps.h"

namespace pyra::api {

struct Prepared {
  std::shared_ptr<const Application> app;
  uint16_t port = 0;
  HeldPort held;  // the port chosen with the local provider, held since; else not yet held
};

// The groups "/api" and "/v1" and every route with its handler, with their log entries. The
// visit route runs `steps`. The error: the key check cannot be made (see APIKeyCheck).
Result<Application> BuildApplication(const cfg::Config& config, const visit::Steps& steps);

// Everything of the start of the HTTP application before it listens: the application, the
// route list in the log and the port (`port` given: that one, without choosing). A port
// chosen among the free ones is held from then on (Prepared::held). The visit
// route runs the service's own analyses and report printers unless `steps` are given (tests
// and benchmarks put their own in).
Result<Prepared> Prepare(const cfg::Config& config,
                         const std::optional<visit::Steps>& steps = std::nullopt,
                         std::optional<uint16_t> port = std::nullopt);

// Holds the port unless it is held, logs the listen address and opens the server on it; the
// server does not serve until it is started. A port that cannot be held is the error
// (logged; its text begins kListenFailed).
Result<std::unique_ptr<Server>> Listen(const cfg::Config& config, Prepared& prepared);

// Holds the port unless it is held, logs the listen address and makes the server for it,
// which listens only once it has started (see Server::Make); connections are refused until
// then. A port that cannot be held is the error, as for Listen.
Result<std::unique_ptr<Server>> Make(const cfg::Config& config, Prepared& prepared);

// The threads each server thread of Listen's and Make's servers costs the host: the one
// that reads and answers its connections and the one that runs its requests' lane.
inline constexpr unsigned kTasksPerServerThread = 2;

}  // namespace pyra::api
