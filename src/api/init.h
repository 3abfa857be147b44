#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/router.h"
#include "api/server.h"
#include "base/result.h"
#include "cfg/config.h"

namespace pyra::api {

// Real handlers for routes that start as placeholders, by route name ("visit.Post").
using HandlerTable = std::vector<std::pair<std::string, Handler>>;

struct Prepared {
  std::shared_ptr<const Application> app;
  uint16_t port = 0;
};

// The middleware, the groups "/api" and "/v1", the routes and the not-found answer, with
// their log entries.
Application BuildApplication(const cfg::Config& config, const HandlerTable& handlers = {});

// Everything of the start of the HTTP application before it listens: the application, the
// route list in the log and the port (`port` given: that one, without choosing).
Result<Prepared> Prepare(const cfg::Config& config, const HandlerTable& handlers = {},
                         std::optional<uint16_t> port = std::nullopt);

// Logs the listen address and opens the server on it; the server does not serve until it
// is run or started.
Result<std::unique_ptr<Server>> Listen(const cfg::Config& config, const Prepared& prepared);

// The whole start of the HTTP application on the process's configuration; serves until
// the process ends. On a failure it returns the exit status 1 after the error entry.
int Init(const HandlerTable& handlers = {});

}  // namespace pyra::api
