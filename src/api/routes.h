#pragma once

#include "api/router.h"
#include "cfg/config.h"

namespace pyra::api {

// Each registers one handler at "/" of a new sub-group of the group it is given. The
// handlers that live in other folders start as placeholders that answer 500; start-up
// gives them their real handlers by route name (SetHandler).
void CalibRoutes(const Group& v1);
void ExportRoutes(const Group& v1, const cfg::Config& config);  // only with the local provider
void HealthRoutes(const Group& api);
void SupportRoutes(const Group& v1);
void VersionRoutes(const Group& v1, const cfg::Config& config);
void VisitRoutes(const Group& v1);

}  // namespace pyra::api
