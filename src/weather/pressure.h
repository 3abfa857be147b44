#pragma once

#include <string_view>

namespace pyra::weather {

struct TimeLimits {
  long connect_ms = 5000;
  long total_ms = 10000;
};

// The current air pressure (hPa, equal to mbar) at a postcode in a country (two-letter
// code), from the current-weather service, as the service reports it. The service key is
// OPEN_WEATHER_API_KEY when set (even to an empty text), else the deployment's key. The
// service's base URL can be replaced with ZUNO_PYRA_OPENWEATHER_URL (tests).
// Throws pyra::Abort on any failure; the message never holds the key.
double GetBarometricPressure(std::string_view postcode, std::string_view country,
                             const TimeLimits& limits = {});

// The key supplied with the deployment (ZUNO_PYRA_OPENWEATHER_KEY or the secrets file, read
// at start-up into the configuration); empty when there is none.
std::string_view DeploymentKey();

}  // namespace pyra::weather
