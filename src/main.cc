// The service: configuration, then the start of everything else (api/start.h), then it serves
// until SIGTERM or SIGINT, and stops without losing what it has received.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "api/port_file.h"
#include "api/start.h"
#include "api/stop.h"
#include "base/abort.h"
#include "base/result.h"
#include "cfg/config.h"
#include "cfg/validate.h"
#include "logging/log.h"
#include "storage/paths.h"

namespace {

constexpr int kStartFailed = 2;
constexpr int kStopTimedOut = 1;

int stop(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  return kStartFailed;
}

// Ends the process without running the destructors of static objects, which threads of the
// libraries (the glyph cache's) may still use; everything stored is on the disk already.
[[noreturn]] void end(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

int run() {
  using namespace pyra;
  cfg::Load();
  storage::InitPaths(cfg::Get());
  if (Status s = cfg::Validate(); !s.ok()) return stop(s.message());
  Result<std::chrono::seconds> timeout = api::StopTimeout();
  if (!timeout.ok()) return stop(timeout.message());
  // From now on a stop request waits for the start to finish, then stops it cleanly.
  if (Status s = api::CatchStopSignals(); !s.ok()) return stop(s.message());
  api::Started started = api::StartService();
  if (!started.server) {
    // Whatever the status, a start that cannot serve says why where its starter looks.
    if (!started.message.empty()) stop(started.message);
    return started.exit_status;
  }
  if (Status s = api::WritePortFile(started.server->port()); !s.ok()) {
    logging::Error("api", s.message());
    started.server->Stop();
    stop(s.message());
    end(kStartFailed);
  }

  const std::string signal = api::WaitForStopSignal();
  api::RemovePortFile();
  const size_t unanswered = started.server->Shutdown(*timeout);
  // A log that cannot be written any more must not turn the stop into a failure: the writer
  // has said so on standard error.
  if (unanswered != 0) {
    (void)logging::WriteEntryNow(
        "api",
        fmt::format("Stop on {} timed out after {} s: {} connections still being served are "
                    "closed without an answer",
                    signal, timeout->count(), unanswered),
        "error");
    end(kStopTimedOut);
  }
  (void)logging::WriteEntryNow(
      "api", fmt::format("Stopped on {}: every request received was answered", signal), "info");
  end(0);
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const pyra::Abort& e) {
    return stop(e.what());
  } catch (const std::exception& e) {
    return stop(e.what());
  }
}
