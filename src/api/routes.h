#pragma once

#include "api/router.h"
#include "cfg/config.h"
#include "visit/steps.h"

namespace pyra::api {

// Each registers its handler at "/" of a new sub-group of the group it is given.
void CalibRoutes(const Group& v1);
void ExportRoutes(const Group& v1, const cfg::Config& config);  // only with the local provider
void HealthRoutes(const Group& api);
void SupportRoutes(const Group& v1);
void VersionRoutes(const Group& v1, const cfg::Config& config);
void VisitRoutes(const Group& v1, const visit::Steps& steps);

}  // namespace pyra::api
