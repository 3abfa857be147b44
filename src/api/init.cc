#include "api/init.h"

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

#include "api/key_check.h"
#include "api/middleware.h"
#include "api/port.h"
#include "api/routes.h"
#include "logging/log.h"
#include "storage/provider.h"

namespace pyra::api {

namespace {

constexpr char kLog[] = "api";

// The port, and with the local provider the port held since it was chosen.
Result<HeldPort> ChoosePort(const cfg::Config& config, uint16_t* port) {
  if (storage::IsLocal(config)) {
    Result<HeldPort> held = getFreePort(config);
    if (held.ok()) *port = held->port();
    return held;
  }
  const char* text = std::getenv("ZUNO_PYRA_PORT");
  Result<uint16_t> parsed = ParsePort(text != nullptr ? text : "3000");
  if (!parsed.ok()) return parsed.error();
  *port = *parsed;
  return HeldPort();
}

}  // namespace

Result<Application> BuildApplication(const cfg::Config& config, const visit::Steps& steps) {
  Application app;
  logging::Info(kLog, "Adding API middleware...");
  Result<Guard> key_check = APIKeyCheck(config.Server.APIKey);
  if (!key_check.ok()) return key_check.error();
  Group root(app, "/");
  Group api = root.Sub("api");
  Group v1 = api.Sub("v1", std::move(*key_check));

  logging::Info(kLog, "Adding API routes...");
  CalibRoutes(v1);
  ExportRoutes(v1, config);
  HealthRoutes(api);
  SupportRoutes(v1);
  VersionRoutes(v1, config);
  VisitRoutes(v1, steps);
  return app;
}

Result<Prepared> Prepare(const cfg::Config& config, const std::optional<visit::Steps>& steps,
                         std::optional<uint16_t> port) {
  logging::Info(kLog, "Starting HTTP server");
  logging::Info(kLog, "Initializing API...");
  Result<Application> built = BuildApplication(config, steps ? *steps : visit::DefaultSteps());
  if (!built.ok()) {
    logging::Error(kLog, built.message());
    return built.error();
  }
  auto app = std::make_shared<Application>(std::move(*built));

  Result<std::string> routes = RouteList(*app);
  if (!routes.ok()) {
    logging::Error(kLog, routes.message());
    return routes.error();
  }
  logging::Info(kLog, *routes);

  Prepared prepared{std::move(app), port.value_or(0), {}};
  if (!port) {
    Result<HeldPort> chosen = ChoosePort(config, &prepared.port);
    if (!chosen.ok()) {
      logging::Error(kLog, chosen.message());
      return chosen.error();
    }
    prepared.held = std::move(*chosen);
  }
  return prepared;
}

namespace {

Service serviceOf(const Prepared& prepared) {
  auto app = prepared.app;
  return [app](Request& req) {
    return RunMiddleware(req, kHSTSConfig, [&app](Request& r) { return Dispatch(*app, r); });
  };
}

// The requests that may take long run in lanes off the network threads, so that health
// is answered at once whatever runs: visits, support packages and the calibration list
// together, as many at once as the server has threads; exports one at a time (they share
// the disk and each is bounded in memory), each waiting for the one before it without a
// thread. Health, version and the requests that no route serves are quick.
enum Lane : int { kQuick = -1, kWork = 0, kExports = 1 };

void setLanes(Server& server, const Prepared& prepared) {
  server.SetLanes({0, 1}, [app = prepared.app](const Request& req) -> int {
    const Route* route = FindRoute(*app, req);
    if (route == nullptr || route->name == "health.Get" || route->name == "version.Get") {
      return kQuick;
    }
    return route->name == "export.Get" ? kExports : kWork;
  });
}

// The prepared port, held unless it is already, and the listen address in the log once it
// is: nothing announces a port this process does not hold.
Result<HeldPort> holdAndAnnounce(const cfg::Config& config, Prepared& prepared) {
  HeldPort held = std::move(prepared.held);
  if (!held.held()) {
    Result<HeldPort> now = HeldPort::Hold(config.Server.Host, prepared.port);
    if (!now.ok()) {
      Error error = ListenError(
          fmt::format("listen tcp {}:{}: {}", config.Server.Host, prepared.port, now.message()));
      logging::Error(kLog, error.message());
      return error;
    }
    held = std::move(*now);
  }
  prepared.port = held.port();
  logging::Info(kLog, fmt::format("Starting HTTP server on...{}",
                                  fmt::format("{}:{}", config.Server.Host, prepared.port)));
  return held;
}

}  // namespace

Result<std::unique_ptr<Server>> Listen(const cfg::Config& config, Prepared& prepared) {
  Result<HeldPort> held = holdAndAnnounce(config, prepared);
  if (!held.ok()) return held.error();
  auto server =
      Server::Listen(config.Server.Host, std::move(*held), config.App.Name, serviceOf(prepared));
  if (!server.ok()) {
    logging::Error(kLog, server.message());
    return server;
  }
  setLanes(**server, prepared);
  return server;
}

Result<std::unique_ptr<Server>> Make(const cfg::Config& config, Prepared& prepared) {
  Result<HeldPort> held = holdAndAnnounce(config, prepared);
  if (!held.ok()) return held.error();
  auto server =
      Server::Make(config.Server.Host, std::move(*held), config.App.Name, serviceOf(prepared));
  setLanes(*server, prepared);
  return server;
}

}  // namespace pyra::api
