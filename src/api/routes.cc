#include "api/routes.h"

#include "api/health.h"
#include "api/version.h"

namespace pyra::api {

namespace {

Handler NotAvailable(std::string_view name) {
  return [text = std::string(name) + " is not available yet"](const Request&) {
    return ErrorAnswer(text);
  };
}

}  // namespace

void CalibRoutes(const Group& v1) {
  v1.Sub("calib").Get("/", "calib.Get", NotAvailable("calib.Get"));
}

void ExportRoutes(const Group& v1, const cfg::Config& config) {
  if (config.App.StorageProvider != "local") return;
  v1.Sub("export").Get("/", "export.Get", NotAvailable("export.Get"));
}

void HealthRoutes(const Group& api) {
  api.Sub("health").Get("/", "health.Get", [](const Request&) { return health::Get(); });
}

void SupportRoutes(const Group& v1) {
  v1.Sub("support").Post("/", "support.Post", NotAvailable("support.Post"));
}

void VersionRoutes(const Group& v1, const cfg::Config& config) {
  v1.Sub("version").Get("/", "version.Get",
                        [app = config.App](const Request&) { return version::Get(app); });
}

void VisitRoutes(const Group& v1) {
  v1.Sub("visit").Post("/", "visit.Post", NotAvailable("visit.Post"));
}

}  // namespace pyra::api
