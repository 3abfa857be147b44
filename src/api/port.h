#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "cfg/config.h"

namespace pyra::api {

inline constexpr int64_t kLastProbedPort = 49150;

// The first port from Server.Port up to 49150 on which a listener on localhost can open,
// each attempt logged; 0 when none can (the system then chooses one). The port is released
// again before the caller listens on it.
uint16_t getFreePort(const cfg::Config& config);

// A port given as decimal text (ZUNO_PYRA_PORT).
Result<uint16_t> ParsePort(std::string_view text);

}  // namespace pyra::api
