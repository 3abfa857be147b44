#pragma once

#include <string_view>

#include "api/router.h"

namespace pyra::api {

inline constexpr std::string_view kBadKey = "missing or malformed API Key";

// The guard of "/v1": the "Authorization" header must hold "Bearer", one separator
// character and the key. The keys are compared through their SHA-256 digests in a time
// that does not depend on where they differ. A passed check stores the key in the
// request's locals as "token".
Guard APIKeyCheck(std::string_view api_key);

}  // namespace pyra::api
