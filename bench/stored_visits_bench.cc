// A new visit's POST through the real server (local provider, the analyses and reports left
// out) beside 10 and beside 100,000 stored visits, with 1 and 8 clients: what a post costs as
// the folder grows. Each stored visit is a file in the visits folder and its upload one in the
// base folder, one in ten named by its id in upper case as earlier versions stored them.
// Every stored count gets a service of its own, started on an empty folder that is then
// filled, so that its first post is the first to see them all (first_post_ms).
// At the end, the ratio of each client count's median time per post beside 100,000 visits to
// that beside 10. Set TMPDIR to a memory file system to leave the disk's sync time out.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "api/start.h"
#include "base/uuid.h"
#include "net/http_client.h"
#include "visit/service.h"
#include "visit_bench.h"

namespace pyra::bench {
namespace {

namespace vt = visit::testing;

constexpr int kFew = 10;
constexpr int kMany = 100000;
constexpr int kUpperEvery = 10;  // one stored visit in ten under its id in upper case

std::unique_ptr<vt::Service> owned;
int stored_now = -1;  // the visits the current service's folder was filled with
double first_post_ms = 0;
// Per stored count and client count, the mean milliseconds per post of each run.
std::map<std::pair<int, int>, std::vector<double>> means;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void writeFile(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "a stored document the benchmark reads by name only";
  if (!out) throw std::runtime_error("cannot write " + path.filename().string());
}

// A service of its own on a folder of `count` stored visits and uploads, and its first post.
void startBeside(int count, const std::string& body) {
  owned.reset();
  service = nullptr;
  api::StartOptions options;
  options.steps = chosenSteps();
  options.threads = kServerThreads;
  owned = std::make_unique<vt::Service>(options);
  service = owned.get();
  const std::filesystem::path base = service->base();
  std::filesystem::create_directories(base / "visits");
  for (int i = 0; i < count; ++i) {
    std::string name = NewUuid();
    if (i % kUpperEvery == 0) name = upper(name);
    writeFile(base / "visits" / name);
    writeFile(base / name);
  }
  stored_now = count;
  std::string first = body;
  first.replace(first.find(kPlaceholderId), std::string(kPlaceholderId).size(), NewUuid());
  Client client;
  const auto t0 = Clock::now();
  if (client.Call(url("/api/v1/visit"), &first) != 200) throw std::runtime_error("first post");
  first_post_ms = millisecondsSince(t0);
}

std::string smallVisit() {
  return vt::ToJson(vt::MakeVisit(kPlaceholderId, {"5a0e4b1c-2f3d-4e5f-8a6b-7c8d9e0f1a2b"}));
}

const std::string& body() {
  static const std::string text = smallVisit();
  return text;
}

// Before the clients start: the service of this stored count.
void serviceOf(const benchmark::State& state) {
  active_steps = &noSteps();
  const int count = static_cast<int>(state.range(0));
  if (stored_now != count) startBeside(count, body());
}

void BM_NewVisitBesideStored(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Client client;
  std::string mine = body();
  const double ms = postNewVisits(state, client, mine);
  state.counters["ms/post"] = benchmark::Counter(ms, benchmark::Counter::kAvgThreads);
  // Summed over the clients: what they answered together while all were posting.
  state.counters["visits/s"] = ms > 0 ? 1000.0 / ms : 0;
  if (state.thread_index() == 0) {
    state.counters["first_post_ms"] = first_post_ms;
    state.counters["stored"] = count;
  }
}

BENCHMARK(BM_NewVisitBesideStored)
    ->Setup(serviceOf)
    ->Arg(kFew)
    ->Arg(kMany)
    ->Threads(1)
    ->Threads(kMaxClients)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The console's table, and the runs' times per post kept for the ratios.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      auto stored = run.counters.find("stored");
      auto ms = run.counters.find("ms/post");
      if (stored == run.counters.end() || ms == run.counters.end()) continue;
      means[{static_cast<int>(stored->second.value), static_cast<int>(run.threads)}].push_back(
          ms->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void printRatios() {
  for (int clients : {1, kMaxClients}) {
    auto few = means.find({kFew, clients});
    auto many = means.find({kMany, clients});
    if (few == means.end() || many == means.end()) continue;
    const double a = median(few->second);
    const double b = median(many->second);
    std::fprintf(stderr,
                 "%d client(s): %.3f ms per post beside %d stored visits, %.3f beside %d: %.2fx\n",
                 clients, a, kFew, b, kMany, a > 0 ? b / a : 0);
  }
}

}  // namespace
}  // namespace pyra::bench

int main(int argc, char** argv) {
  namespace bench = pyra::bench;
  benchmark::Initialize(&argc, argv);
  pyra::net::InitCurlOnce();
  // The log lines of every request would drown the table, which goes to standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  bench::Reporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::printRatios();
  bench::owned.reset();
  benchmark::Shutdown();
  return 0;
}
