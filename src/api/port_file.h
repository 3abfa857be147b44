#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace pyra::api {

// The file of the local data folder that tells scripts where the service listens, so that
// none has to guess a port (the service takes the first free one): "port" in the base folder,
// two lines "port=<port>" and "pid=<process id>". Written whole once the service accepts
// connections, and removed when it stops cleanly. A file left by a service that was killed
// names a process that no longer listens there: readers check that the process named holds
// the port (scripts/service-port.sh). Nothing with an object store, whose port is given.
inline constexpr char kPortFile[] = "port";

std::string PortFileText(uint16_t port, long pid);

// Writes this process's file, replacing any other.
Status WritePortFile(uint16_t port);
// Removes the file when it is still this process's (another service on the same folder may
// have written its own since).
void RemovePortFile();

}  // namespace pyra::api
