// Visits through the real server (local provider), from POST to answer, by family:
// visit_post_bench.cc (the handler's own work on a large visit), visit_whole_bench.cc (whole
// visits with the real analyses, one and eight clients), visit_processes_bench.cc (the same
// visits from client processes, and from processes with services of their own),
// visit_first_bench.cc (the first visits after a start) and visit_starts_bench.cc (starts at
// many server threads).
// Every service here starts through api::StartService, as the program's main does.
// Own flags, before Google Benchmark's: --starts=N (20) starts per thread count,
// --start-timeout=S (60) seconds a start may take to answer.
// Set TMPDIR to a memory file system to leave the disk's sync time out.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "api/start.h"
#include "net/http_client.h"
#include "visit_bench.h"

namespace {

namespace bench = pyra::bench;

// Takes this program's own flags out of argv, before Google Benchmark reads the rest.
void ownFlags(int* argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--starts=", 0) == 0) {
      bench::start_count = std::max(1, std::atoi(arg.c_str() + 9));
    } else if (arg.rfind("--start-timeout=", 0) == 0) {
      bench::start_timeout_s = std::max(1, std::atoi(arg.c_str() + 16));
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
  bench::self_path = std::filesystem::read_symlink("/proc/self/exe").string();
  if (argc == 5 && std::string(argv[1]).rfind("--start-child=", 0) == 0) {
    pyra::net::InitCurlOnce();
    return bench::startChild(std::string(argv[1]).substr(14), argv[2],
                             std::string(argv[3]) == "warm", std::string(argv[4]) == "memory");
  }
  if (argc == 5 && std::string(argv[1]) == "--health-child") {
    pyra::net::InitCurlOnce();
    return bench::healthChild(static_cast<unsigned>(std::atoi(argv[2])),
                              static_cast<uint16_t>(std::atoi(argv[3])), argv[4]);
  }
  if (argc == 7 && std::string(argv[1]) == "--post-child") {
    pyra::net::InitCurlOnce();
    return bench::postChild(static_cast<uint16_t>(std::atoi(argv[2])), argv[3], std::atoi(argv[4]),
                            argv[5], std::atoi(argv[6]));
  }
  if (argc == 6 && std::string(argv[1]) == "--service-child") {
    pyra::net::InitCurlOnce();
    return bench::serviceChild(argv[2], std::atoi(argv[3]), argv[4], std::atoi(argv[5]));
  }
  ownFlags(&argc, argv);
  benchmark::Initialize(&argc, argv);
  pyra::net::InitCurlOnce();
  // The log lines of every request would drown the table, which goes to standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  bench::active_steps = &bench::noSteps();
  pyra::api::StartOptions options;
  options.steps = bench::chosenSteps();
  options.threads = bench::kServerThreads;
  auto svc = std::make_unique<pyra::visit::testing::Service>(options);
  bench::service = svc.get();
  bench::makePostBodies();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
