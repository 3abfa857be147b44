#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace pyra::cfg {

// The keys of a deployment. They are read when the service starts, never compiled in, and
// never printed or logged; no error text holds a value.
struct Secrets {
  std::string APIKey;          // ZUNO_PYRA_API_KEY
  std::string EncryptionKey;   // ZUNO_PYRA_ENCRYPTION_KEY
  std::string OpenWeatherKey;  // ZUNO_PYRA_OPENWEATHER_KEY: 32 lower-case hex digits or empty
};

// Each key from its environment variable when that is set (an empty text counts as set);
// the others from the file named by ZUNO_PYRA_SECRETS_FILE when that is set. The file is
// refused unless it is a regular file that only its owner may read or write.
Result<Secrets> LoadSecrets();

// The lines of a secrets file: "NAME=value" for the three names above, blank lines and
// lines starting with "#". The value is the rest of the line (a final carriage return
// dropped). Fills only the keys the file names.
Status ParseSecretsFile(std::string_view text, Secrets& into);

}  // namespace pyra::cfg
