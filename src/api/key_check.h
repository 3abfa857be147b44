#pragma once

#include <string_view>

#include "api/router.h"
#include "base/result.h"

namespace pyra::api {

inline constexpr std::string_view kBadKey = "missing or malformed API Key";
// Why a key could not be checked: the crypto library made no digest of it.
inline constexpr std::string_view kDigestFailed = "SHA-256 failed";

// The guard of "/v1": the "Authorization" header must hold "Bearer", one separator
// character and the key. The keys are compared through their SHA-256 digests in a time
// that does not depend on where they differ. A passed check stores the key in the
// request's locals as "token". No digest of the configured key is the error (kDigestFailed);
// none of a request's key answers that request 500 with the same text.
Result<Guard> APIKeyCheck(std::string_view api_key);

}  // namespace pyra::api
