// Whole visits (the device simulator's FOT patient, real analyses and reports) from other
// processes, each this program again:
// - outsideClients: the service of this process, posted to by one and by eight client
//   processes at once, each on one kept-alive connection. Goal: the eight clients' rate at
//   least 0.85 of eight times one client's.
// - separateServices: one and eight processes at once, each with a service and one client of
//   its own, so that the visits share nothing but the machine: its cores, caches, memory and
//   kernel. The same ratio there is what the host allows any eight visits; concurrentVisits
//   and outsideClients are read against it.
// Each figure is the median of three rounds of 16 visits per client, the rates as RatesOf
// gives them. The children get ready (a service of its own started and warmed up by two
// visits), then all start on one signal; each writes the times of its answers, read from the
// system's monotonic clock, and the round is timed from the first child's start.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/start.h"
#include "base/uuid.h"
#include "visit_bench.h"

namespace pyra::bench {

namespace fs = std::filesystem;
namespace vt = visit::testing;

namespace {

constexpr int kVisitsPerClient = 16;
constexpr auto kReadyTimeout = std::chrono::seconds(120);

int64_t monotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// A child's side of a round: says it is ready, waits for the start, posts `visits` visits
// under new ids and writes its start, its failures, the time of each answer and the ids it
// posted.
int postRound(const std::string& target, std::string body, int visits, const fs::path& folder,
              int index) {
  const std::vector<std::string> headers = {std::string("Authorization: Bearer ") + vt::kApiKey,
                                            "Content-Type: application/json", "Expect:"};
  testing::HttpClient client;
  const size_t at = body.find(kPlaceholderId);
  if (at == std::string::npos) return 1;
  std::ofstream(folder / ("ready." + std::to_string(index))).put('\n');
  const auto deadline = Clock::now() + kReadyTimeout;
  while (!fs::exists(folder / "go")) {
    if (Clock::now() > deadline) return 1;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::vector<std::string> ids;
  std::vector<int64_t> answered;
  int failed = 0;
  const int64_t t0 = monotonicNanoseconds();
  for (int i = 0; i < visits; ++i) {
    std::string id = NewUuid();
    body.replace(at, id.size(), id);
    if (client.Post(target, body, headers, 0).status != 200) ++failed;
    answered.push_back(monotonicNanoseconds());
    ids.push_back(std::move(id));
  }
  const fs::path out = folder / ("out." + std::to_string(index));
  {
    std::ofstream o(out.string() + ".part");
    o << t0 << " " << failed << " " << answered.size();
    for (int64_t t : answered) o << " " << t;
    o << "\n";
    for (const std::string& id : ids) o << id << "\n";
  }
  fs::rename(out.string() + ".part", out);
  return 0;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One round: `clients` children made by `spawn(folder, index)`, started together once all are
// ready. Answers their rates; the ids the children posted go to `ids`.
template <typename Spawn>
Rates timedRound(int clients, Spawn spawn, std::vector<std::string>* ids) {
  const fs::path folder = fs::temp_directory_path() / ("visit_bench_round_" + NewUuid());
  fs::create_directories(folder);
  std::vector<pid_t> pids;
  for (int c = 0; c < clients; ++c) pids.push_back(spawn(folder, c));
  const auto deadline = Clock::now() + kReadyTimeout;
  auto allReady = [&] {
    for (int c = 0; c < clients; ++c) {
      if (!fs::exists(folder / ("ready." + std::to_string(c)))) return false;
    }
    return true;
  };
  while (!allReady() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ofstream(folder / "go").put('\n');
  bool ok = true;
  for (pid_t pid : pids) ok = reapChild(pid, Clock::now() + kReadyTimeout) && ok;
  std::vector<int64_t> starts;
  std::vector<std::vector<int64_t>> answers;
  for (int c = 0; c < clients && ok; ++c) {
    std::ifstream in(folder / ("out." + std::to_string(c)));
    int64_t t0 = 0;
    int failed = 0;
    size_t count = 0;
    if (!(in >> t0 >> failed >> count) || failed != 0 || count == 0) ok = false;
    std::vector<int64_t> times(count);
    for (int64_t& t : times) {
      if (!(in >> t)) ok = false;
    }
    for (std::string id; in >> id;) ids->push_back(id);
    starts.push_back(t0);
    answers.push_back(std::move(times));
  }
  fs::remove_all(folder);
  if (!ok) throw std::runtime_error("a child did not post its visits");
  const int64_t first = *std::min_element(starts.begin(), starts.end());
  std::vector<std::vector<double>> answered;
  for (const std::vector<int64_t>& times : answers) {
    std::vector<double>& seconds = answered.emplace_back();
    for (int64_t t : times) seconds.push_back(static_cast<double>(t - first) / 1e9);
  }
  return RatesOf(answered);
}

// The medians of three rounds with one and with eight children, as counters.
template <typename Spawn>
void oneAndEight(benchmark::State& state, Spawn spawn, std::vector<std::string>* ids) {
  for (auto _ : state) {
    std::vector<double> ones;
    std::vector<Rates> eights;
    for (int r = 0; r < 3; ++r) {
      ones.push_back(timedRound(1, spawn, ids).steady);
      eights.push_back(timedRound(kMaxClients, spawn, ids));
    }
    SetRateCounters(state, ones, eights);
  }
}

void outsideClients(benchmark::State& state, Simulate simulate) {
  active_steps = &realSteps();
  const std::string body_file =
      (fs::temp_directory_path() / ("visit_bench_body_" + NewUuid())).string();
  std::ofstream(body_file, std::ios::binary) << simulatedBody(simulate);
  const std::string port = std::to_string(service->port());
  std::vector<std::string> ids;
  try {
    oneAndEight(
        state,
        [&](const fs::path& folder, int c) {
          return spawnSelf({"--post-child", port, body_file, std::to_string(kVisitsPerClient),
                            folder.string(), std::to_string(c)});
        },
        &ids);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  for (const std::string& id : ids) removeVisitFiles(id);
  fs::remove(body_file);
}
BENCHMARK_CAPTURE(outsideClients, fot_patient_en, fotPatient)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(outsideClients, fot_patient_zh, fotPatientZh)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void separateServices(benchmark::State& state, const char* locale) {
  std::vector<std::string> ids;  // stored by the children's own services, removed with them
  try {
    oneAndEight(
        state,
        [&](const fs::path& folder, int c) {
          return spawnSelf({"--service-child", locale, std::to_string(kVisitsPerClient),
                            folder.string(), std::to_string(c)});
        },
        &ids);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK_CAPTURE(separateServices, fot_patient_en, "en")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(separateServices, fot_patient_zh, "zh")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int postChild(uint16_t port, const std::string& body_file, int visits, const std::string& folder,
              int index) {
  const std::string target = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/visit";
  return postRound(target, readFile(body_file), visits, folder, index);
}

int serviceChild(const std::string& locale, int visits, const std::string& folder, int index) {
  active_steps = &realSteps();
  api::StartOptions options;
  options.steps = chosenSteps();
  options.threads = kServerThreads;
  auto svc = std::make_unique<vt::Service>(options);
  service = svc.get();
  std::string body = simulatedBody(locale == "zh" ? fotPatientZh : fotPatient);
  Client warm;
  for (int i = 0; i < 2; ++i) {
    std::string b = body;
    const std::string id = NewUuid();
    b.replace(b.find(kPlaceholderId), id.size(), id);
    if (warm.Call(url("/api/v1/visit"), &b) != 200) return 1;
  }
  return postRound(url("/api/v1/visit"), std::move(body), visits, folder, index);
}

}  // namespace pyra::bench
