#pragma once

// The configuration the test services and benchmarks run on.

#include <string>

#include "cfg/config.h"

namespace pyra::testing {

inline constexpr char kEncryptionKey[] = "0123456789abcdef";

// The release build's settings and the local provider with "." as its bucket; each harness
// has an API key of its own, so that a key from one never opens another.
cfg::Config ServiceConfig(const std::string& api_key,
                          const std::string& encryption_key = kEncryptionKey);

}  // namespace pyra::testing
