#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/router.h"
#include "api/server.h"
#include "visit/steps.h"

namespace pyra::api {

// How StartService starts the service. The program takes the defaults; tests and benchmarks
// put in their own steps, a port of the system's choosing and a fixed number of threads.
struct StartOptions {
  std::optional<visit::Steps> steps;  // the service's own analyses and printers when absent
  std::optional<uint16_t> port;       // absent: chosen as the program chooses it; 0: any free
  unsigned threads = 0;               // 0: one per CPU this process may use (host::UsableCpus)
  // The report faces loaded, and the warm-up report printed on every server thread before
  // the server listens, so that the first visit on a thread costs what a later one does.
  bool warm_up = true;
  // Routes beside the service's own (a test's probes), added after them.
  std::function<void(Application&)> more_routes;
};

// A started service, or why its start stopped.
struct Started {
  std::unique_ptr<Server> server;  // serving on its threads; null when the start stopped
  int exit_status = 0;             // then 1 (the cause is in the log as well) or 2
  std::string message;             // the cause, for standard error
};

// The folders of the local provider, and no leftovers of writes a previous run never
// finished; nothing for an object store, which is made once all the same: one that cannot be
// made stops the start. StartService calls it; a harness that serves without starting does.
Status PrepareStorage();

// The whole start of the service on the process's configuration (loaded, validated and its
// storage paths set): the embedded report data decoded and checked, the storage folders,
// the calibration data, the reference phase fit, the room the host's task limits leave for
// the threads, the report faces, the HTTP application and its port (held from the moment it
// is chosen), and the server threads, each warmed; the server listens once every thread is
// ready. Nothing is served when any of that fails; a calibration record that cannot be
// loaded stops the start with its message like any other step.
Started StartService(const StartOptions& options = {});

}  // namespace pyra::api
