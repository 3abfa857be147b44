#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "api/http.h"

namespace pyra::api {

struct HSTSConfig {
  int64_t MaxAge = 0;  // seconds; no header while it is 0
};

inline constexpr HSTSConfig kHSTSConfig{31536000};

// The chain every request that the server could read passes, in order: the request log,
// "Cache-Control", "Clear-Site-Data", the security headers, strict transport security,
// CORS (a preflight is answered here) and the recovery of a handler that throws. `next`
// is the rest of the application; its answer keeps the headers set before it.
Response RunMiddleware(Request& req, const HSTSConfig& hsts,
                       const std::function<Response(Request&)>& next);

}  // namespace pyra::api
