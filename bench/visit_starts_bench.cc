// Starts of the service as the program starts it, each a fresh process (this program again,
// started as a child), at 1, 2, 8, 32 and 64 server threads (set through the server's own
// parameter, whatever the host's CPUs): how many of them answer GET /api/health (goal: 20 of
// 20), the time from the process's start to the first answer, and the resident memory once
// the server listens (goals: at most 160 MB with 8 threads, 250 MB with 32).
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/start.h"
#include "base/uuid.h"
#include "host/cpus.h"
#include "visit_bench.h"

namespace pyra::bench {

namespace vt = visit::testing;

// The starts of the service at a number of server threads, each a fresh process that starts
// as the program does and then serves until it is ended.
int start_count = 20;
int start_timeout_s = 60;

// The child: the service on `threads` threads at `port`, its real steps and the warm-up; once
// it listens it writes the resident memory (KB) to `out` and serves until the parent removes
// that file (then it ends as a program does, its temporary folder removed).
int healthChild(unsigned threads, uint16_t port, const std::string& out) {
  active_steps = &realSteps();
  api::StartOptions options;
  options.steps = chosenSteps();
  // 0: one per CPU the child sees, as the program chooses them (the test service would take
  // eight).
  options.threads = threads != 0 ? threads : host::UsableCpus();
  options.port = port;
  auto svc = std::make_unique<vt::Service>(options);
  {
    std::ofstream o(out + ".part");
    o << residentKilobytes() << "\n";
  }
  std::filesystem::rename(out + ".part", out);
  while (std::filesystem::exists(out)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return 0;
}

namespace {

// A port that nothing listens on just now.
uint16_t freePort() {
  auto probe =
      api::Server::Listen("127.0.0.1", 0, "p", [](api::Request&) { return api::Response{}; });
  if (!probe.ok()) throw std::runtime_error(probe.message());
  return (*probe)->port();
}

// Whether GET /api/health answers 200 (a refused connection answers at once).
bool healthAnswers(uint16_t port) {
  testing::Call call;
  call.timeout = 5;
  const testing::Reply r =
      testing::Fetch("http://127.0.0.1:" + std::to_string(port) + "/api/health", call);
  return r.error.empty() && r.status == 200 && r.body == "OK";
}

// The resident memory of process `pid` (KB), 0 when it cannot be read.
long residentKilobytesOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct startFiguresOfChild {
  double first = -1;     // ms from the spawn to the first health answer; negative: none
  long resident = 0;     // KB, as the child saw it once it listened
  long resident_2s = 0;  // KB, two seconds after the first answer
};

// One start on `threads` server threads (0: one per CPU it sees), with `presented_cpus` CPUs
// presented to it (0: the machine's own).
startFiguresOfChild oneStart(unsigned threads, unsigned presented_cpus) {
  const uint16_t port = freePort();
  const std::string out =
      (std::filesystem::temp_directory_path() / ("visit_bench_health_" + NewUuid())).string();
  std::vector<std::string> env;
  if (presented_cpus != 0) {
    env.push_back(std::string("LD_PRELOAD=") + PYRA_PRESENTED_CPUS_SHIM);
    env.push_back("PYRA_PRESENTED_CPUS=" + std::to_string(presented_cpus));
  }
  const auto t0 = Clock::now();
  pid_t pid =
      spawnSelf({"--health-child", std::to_string(threads), std::to_string(port), out}, env);
  startFiguresOfChild figures;
  const auto deadline = t0 + std::chrono::seconds(start_timeout_s);
  while (Clock::now() < deadline) {
    if (healthAnswers(port)) {
      figures.first = millisecondsSince(t0);
      break;
    }
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 0; figures.first >= 0 && i < 500 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream(out) >> figures.resident;
  if (figures.first >= 0 && pid != 0) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    figures.resident_2s = residentKilobytesOf(pid);
  }
  std::filesystem::remove(out);  // the child's signal to end
  // Killed when it never answered, or does not end.
  if (pid != 0) reapChild(pid, Clock::now() + std::chrono::seconds(5));
  return figures;
}

// Goal: every start answers; beside it the time to the first answer (median and slowest) and
// the resident memory once the server listens and two seconds after its first answer
// (medians). The cpus_ cases present a host with that many CPUs (bench/presented_cpus.cc)
// and let the service choose its threads, one per CPU; goal at 32: at most 250 MB.
void startsAnswerHealth(benchmark::State& state, unsigned threads, unsigned presented_cpus) {
  for (auto _ : state) {
    std::vector<double> firsts, residents, residents_2s;
    int answered = 0;
    for (int i = 0; i < start_count; ++i) {
      const startFiguresOfChild figures = oneStart(threads, presented_cpus);
      if (figures.first < 0) continue;
      ++answered;
      firsts.push_back(figures.first);
      residents.push_back(static_cast<double>(figures.resident) / 1024);
      residents_2s.push_back(static_cast<double>(figures.resident_2s) / 1024);
    }
    state.counters["starts"] = start_count;
    state.counters["answered"] = answered;
    state.counters["first_answer_ms"] = median(firsts);
    state.counters["slowest_ms"] =
        firsts.empty() ? 0 : *std::max_element(firsts.begin(), firsts.end());
    state.counters["rss_MB"] = median(residents);
    state.counters["rss_2s_MB"] = median(residents_2s);
  }
}
BENCHMARK_CAPTURE(startsAnswerHealth, threads_1, 1u, 0u)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(startsAnswerHealth, threads_2, 2u, 0u)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(startsAnswerHealth, threads_8, 8u, 0u)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(startsAnswerHealth, threads_32, 32u, 0u)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(startsAnswerHealth, threads_64, 64u, 0u)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(startsAnswerHealth, cpus_8, 0u, 8u)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(startsAnswerHealth, cpus_32, 0u, 32u)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(startsAnswerHealth, cpus_64, 0u, 64u)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pyra::bench
