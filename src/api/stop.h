#pragma once

#include <chrono>
#include <string>

#include "base/result.h"

namespace pyra::api {

// How long a stop may take to answer the requests it has received (ZUNO_PYRA_STOP_TIMEOUT,
// whole seconds from 1 to 3600; 30 when unset).
inline constexpr std::chrono::seconds kDefaultStopTimeout{30};
Result<std::chrono::seconds> StopTimeout();

// From the call on, SIGTERM and SIGINT ask the process to stop and SIGHUP is ignored; the
// handlers only note the signal, so that the stop runs on the thread that waits for it.
// A program started by the service (the file browser) starts with the default handlers.
Status CatchStopSignals();

// Blocks until SIGTERM or SIGINT has arrived (at any time since CatchStopSignals) and
// returns its name ("SIGTERM", "SIGINT").
std::string WaitForStopSignal();

}  // namespace pyra::api
