#pragma once

#include <string_view>

#include "base/result.h"
#include "net/http_client.h"

namespace pyra::weather {

// How long one lookup may take.
inline constexpr net::TimeLimits kLookupTimeLimits{5'000, 10'000};

// The current air pressure (hPa, equal to mbar) at a postcode in a country (two-letter
// code), from the current-weather service, as the service reports it. The service key is
// OPEN_WEATHER_API_KEY when set (even to an empty text), else the deployment's key. The
// service's base URL can be replaced with ZUNO_PYRA_OPENWEATHER_URL (tests).
// Every failure is an error beginning "barometric pressure lookup failed: "; its text
// never holds the key.
Result<double> GetBarometricPressure(std::string_view postcode, std::string_view country,
                                     const net::TimeLimits& limits = kLookupTimeLimits);

// The key supplied with the deployment (ZUNO_PYRA_OPENWEATHER_KEY or the secrets file, read
// at start-up into the configuration); empty when there is none.
std::string_view DeploymentKey();

}  // namespace pyra::weather
