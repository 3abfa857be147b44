/*
 * Binds the handlers of the calib, visit, health and version code to router paths. Each function
 * opens a sub-group and registers at "/", which the router folds into the sub-group's own path,
 * and the lambdas turn results into a Response.
 */
#include "api/routes.h"

#include "api/health.h"
#include "api/version.h"
#include "calib/route.h"
#include "storage/provider.h"
#include "visit/answer.h"
#include "visit/export.h"
#include "visit/handler.h"
#include "visit/support.h"

namespace pyra::api {

namespace {

visit::Call toVisit(const Request& req) { return {req.Get("Content-Type"), req.body}; }

Response fromVisit(visit::Answer a) {
  // The json flag picks the form, not the status, so a JSON body can carry an error status.
  return a.json ? JsonAnswer(std::move(a.body), a.status) : ErrorAnswer(a.body, a.status);
}

}  // namespace

void CalibRoutes(const Group& v1) {
  v1.Sub("calib").Get("/", "calib.Get", [](const Request&) {
    calib::Answer a = calib::Get();
    return a.status == 200 ? JsonAnswer(std::move(a.body)) : ErrorAnswer(a.body, a.status);
  });
}

void ExportRoutes(const Group& v1, const cfg::Config& config) {
  // Without the local provider no route is added, so Dispatch finds none for this path.
  if (!storage::IsLocal(config)) return;
  v1.Sub("export").Get("/", "export.Get",
                       [](const Request&) { return fromVisit(visit::export_::Get()); });
}

void HealthRoutes(const Group& api) {
  api.Sub("health").Get("/", "health.Get", [](const Request&) { return health::Get(); });
}

void SupportRoutes(const Group& v1) {
  v1.Sub("support").Post("/", "support.Post", [](const Request& req) {
    return fromVisit(visit::support::Post(toVisit(req)));
  });
}

void VersionRoutes(const Group& v1, const cfg::Config& config) {
  v1.Sub("version").Get("/", "version.Get",
                        [app = config.App](const Request&) { return version::Get(app); });
}

void VisitRoutes(const Group& v1, const visit::Steps& steps) {
  // The steps are captured by value because the handler outlives this call.
  v1.Sub("visit").Post("/", "visit.Post", [steps](const Request& req) {
    return fromVisit(visit::Post(toVisit(req), steps));
  });
}

}  // namespace pyra::api
