#include "api/init.h"

#include <fmt/format.h>

#include <cstdlib>

#include "api/key_check.h"
#include "api/middleware.h"
#include "api/port.h"
#include "api/routes.h"
#include "logging/log.h"

namespace pyra::api {

namespace {

constexpr char kLog[] = "api";

Result<uint16_t> ChoosePort(const cfg::Config& config) {
  if (config.App.StorageProvider.local()) return getFreePort(config);
  const char* text = std::getenv("ZUNO_PYRA_PORT");
  return ParsePort(text != nullptr ? text : "3000");
}

}  // namespace

Application BuildApplication(const cfg::Config& config, const visit::Steps& steps) {
  Application app;
  logging::Info(kLog, "Adding API middleware...");
  Group root(app, "/");
  Group api = root.Sub("api");
  Group v1 = api.Sub("v1", APIKeyCheck(config.Server.APIKey));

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
  auto app = std::make_shared<Application>(
      BuildApplication(config, steps ? *steps : visit::DefaultSteps()));

  Result<std::string> routes = RouteList(*app);
  if (!routes.ok()) {
    logging::Error(kLog, routes.message());
    return routes.error();
  }
  logging::Info(kLog, *routes);

  if (!port) {
    Result<uint16_t> chosen = ChoosePort(config);
    if (!chosen.ok()) {
      logging::Error(kLog, chosen.message());
      return chosen.error();
    }
    port = *chosen;
  }
  return Prepared{std::move(app), *port};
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

void logAddress(const cfg::Config& config, const Prepared& prepared) {
  logging::Info(kLog, fmt::format("Starting HTTP server on...{}",
                                  fmt::format("{}:{}", config.Server.Host, prepared.port)));
}

}  // namespace

Result<std::unique_ptr<Server>> Listen(const cfg::Config& config, const Prepared& prepared) {
  logAddress(config, prepared);
  auto server =
      Server::Listen(config.Server.Host, prepared.port, config.App.Name, serviceOf(prepared));
  if (!server.ok()) {
    logging::Error(kLog, server.message());
    return server;
  }
  setLanes(**server, prepared);
  return server;
}

std::unique_ptr<Server> Make(const cfg::Config& config, const Prepared& prepared) {
  logAddress(config, prepared);
  auto server =
      Server::Make(config.Server.Host, prepared.port, config.App.Name, serviceOf(prepared));
  setLanes(*server, prepared);
  return server;
}

}  // namespace pyra::api
