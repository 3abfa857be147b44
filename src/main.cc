// The service: configuration, then the start of everything else (api/start.h), then it serves.
#include <cstdio>
#include <exception>
#include <string_view>

#include "api/start.h"
#include "base/abort.h"
#include "base/result.h"
#include "cfg/config.h"
#include "cfg/validate.h"
#include "storage/paths.h"

namespace {

constexpr int kStartFailed = 2;

int stop(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  return kStartFailed;
}

int run() {
  using namespace pyra;
  cfg::Load();
  storage::InitPaths(cfg::Get());
  if (Status s = cfg::Validate(); !s.ok()) return stop(s.message());
  api::Started started = api::StartService();
  if (!started.server) {
    // Whatever the status, a start that cannot serve says why where its starter looks.
    if (!started.message.empty()) stop(started.message);
    return started.exit_status;
  }
  started.server->Wait();
  return 0;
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
