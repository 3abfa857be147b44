// The first whole visit after the service starts and the first on each other server
// thread, each against a visit on a thread that served before: a fresh process each time
// (this program again, started as a child), set up as the service's main sets itself up
// before it listens, with and without the warm-up; FOT patient, en and zh, medians of five
// starts; once started, the child runs on one CPU, so that the CPUs' own differences in
// speed stay out. Goal: each first visit at most 1.3 times a warm one. Beside them the time and
// the resident memory the warm-up adds to the start (goal: under 1 s with eight threads).
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/start.h"
#include "base/uuid.h"
#include "model/visit.h"
#include "render/report_data.h"
#include "render/warm_up.h"
#include "visit_bench.h"

namespace pyra::bench {
namespace {

namespace vt = visit::testing;

// The start figures, each from a fresh process: this program again, started as a child.
// The child starts the service as the program does (api::StartService) on eight threads,
// with the warm-up (the report faces and, on each server thread before the server listens,
// the warm-up report) or, to compare, without it.

// The server thread that printed the last report.
std::mutex printed_on_mutex;
std::thread::id printed_on;

visit::Steps threadRecordingSteps() {
  visit::Steps s = realSteps();
  s.PrintMeasurementReport = [](const std::optional<std::string>& locale,
                                const model::VisitOutput& v) {
    {
      std::lock_guard<std::mutex> lock(printed_on_mutex);
      printed_on = std::this_thread::get_id();
    }
    return realSteps().PrintMeasurementReport(locale, v);
  };
  return s;
}
const visit::Steps thread_recording_steps = threadRecordingSteps();

constexpr int kWarmVisits = 6;  // visits on threads that served before
constexpr int kMaxStartVisits = 120;

// What one child measures. Times in ms, memory in KB.
struct startFigures {
  double start = 0;                   // main's set-up from the faces on, and the server's start
  long resident = 0;                  // what the start added to the resident memory
  long resident_end = 0;              // what the start and the visits added
  std::vector<double> thread_firsts;  // each server thread's first visit, in the order served
  double warm = 0;                    // the median visit on a thread that served before
};

// Puts every thread of this process on the first CPU of its mask. The CPUs of a virtual
// machine can differ in speed (by up to a third on the one these figures were first taken
// on); with the visits posted one at a time nothing runs beside them, and on one CPU a first
// visit and the warm ones are timed on the same hardware.
bool runOnOneCpu() {
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return false;
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &mask)) ++cpu;
  if (cpu == CPU_SETSIZE) return false;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    if (sched_setaffinity(tid, sizeof one, &one) != 0) return false;
  }
  return !ec;
}

}  // namespace

// Starts the service and posts the visit one at a time, each under a new id on a connection
// of its own, until every server thread has served one and kWarmVisits more have landed on
// threads that served before. With `memory`, one thread prints the warm-up report before
// the server starts, so that what the first report of the process makes is left out of the
// start's memory, which is then the server threads' own.
int startChild(const std::string& locale, const std::string& out, bool warm, bool memory) {
  active_steps = &thread_recording_steps;
  if (memory) {
    if (Status s = render::LoadReportData(); !s.ok()) return 1;
    std::thread([] { (void)render::WarmUpReports(); }).join();
  }
  const long resident_before = residentKilobytes();
  const auto t0 = Clock::now();
  api::StartOptions options;
  options.steps = chosenSteps();
  options.threads = kServerThreads;
  options.warm_up = warm;
  auto svc = std::make_unique<vt::Service>(options);
  startFigures f;
  f.start = millisecondsSince(t0);
  f.resident = residentKilobytes() - resident_before;
  service = svc.get();
  if (!memory) {
    if (!runOnOneCpu()) return 4;
    const std::string pristine = simulatedBody(locale == "zh" ? fotPatientZh : fotPatient);
    std::set<std::thread::id> served;
    std::vector<double> warm_times;
    for (int i = 0; i < kMaxStartVisits; ++i) {
      if (static_cast<int>(served.size()) == kServerThreads &&
          static_cast<int>(warm_times.size()) >= kWarmVisits) {
        break;
      }
      Client client;
      std::string body = pristine;
      const std::string id = NewUuid();
      body.replace(body.find(kPlaceholderId), id.size(), id);
      const auto t1 = Clock::now();
      if (client.Call(url("/api/v1/visit"), &body) != 200) return 1;
      const double ms = millisecondsSince(t1);
      removeVisitFiles(id);
      std::lock_guard<std::mutex> lock(printed_on_mutex);
      (served.insert(printed_on).second ? f.thread_firsts : warm_times).push_back(ms);
    }
    if (static_cast<int>(served.size()) < kServerThreads) return 3;
    f.warm = median(warm_times);
  }
  f.resident_end = residentKilobytes() - resident_before;
  std::ofstream o(out);
  o << f.start << " " << f.resident << " " << f.resident_end << " " << f.warm;
  for (double t : f.thread_firsts) o << " " << t;
  o << "\n";
  return 0;
}

namespace {

startFigures runStartChild(const char* locale, bool warm, bool memory) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("visit_bench_start_" + NewUuid());
  const std::string command = "'" + self_path + "' --start-child=" + locale + " '" + out.string() +
                              "' " + (warm ? "warm" : "cold") + " " +
                              (memory ? "memory" : "visits") + " > /dev/null 2>&1";
  startFigures f;
  if (std::system(command.c_str()) != 0) throw std::runtime_error("the child service failed");
  std::ifstream in(out);
  in >> f.start >> f.resident >> f.resident_end >> f.warm;
  for (double t; in >> t;) f.thread_firsts.push_back(t);
  std::filesystem::remove(out);
  return f;
}

// The first visit after the service starts and the first visit on each other server thread
// (they land on threads that have served nothing yet), each against a visit on a thread
// that served before; FOT patient, en and zh, medians of five starts with the warm-up and
// five without. Goal: each first visit at most 1.3 times a warm one with the warm-up. Beside
// them what the warm-up adds to the start: its time (goal: under 1 s with eight threads) and
// its resident memory, in all and per server thread; and the resident memory after the
// visits, when every thread has made for itself what the warm-up makes for the visits'
// language.
void startAndFirstVisits(benchmark::State& state, const char* locale) {
  constexpr int kStarts = 5;
  for (auto _ : state) {
    for (const bool warm : {true, false}) {
      const char* kind = warm ? "warm_up" : "none";
      std::vector<double> starts, residents, residents_end, own_memory;
      std::vector<std::vector<double>> ratios(kServerThreads);
      for (int i = 0; i < kStarts; ++i) {
        const startFigures f = runStartChild(locale, warm, false);
        starts.push_back(f.start);
        residents.push_back(static_cast<double>(f.resident) / 1024);
        residents_end.push_back(static_cast<double>(f.resident_end) / 1024);
        for (size_t t = 0; t < f.thread_firsts.size() && t < ratios.size(); ++t) {
          ratios[t].push_back(f.thread_firsts[t] / f.warm);
        }
        own_memory.push_back(static_cast<double>(runStartChild(locale, warm, true).resident));
      }
      const std::string k = std::string("_") + kind;
      state.counters["start_ms" + k] = median(starts);
      state.counters["start_rss_MB" + k] = median(residents);
      state.counters["rss_after_visits_MB" + k] = median(residents_end);
      state.counters["threads_rss_KB" + k] = median(own_memory);
      double worst = 0;
      for (size_t t = 0; t < ratios.size(); ++t) {
        const double r = median(ratios[t]);
        worst = std::max(worst, r);
        state.counters["visit" + std::to_string(t + 1) + "/warm" + k] = r;
      }
      state.counters["worst/warm" + k] = worst;
    }
    state.counters["warm_up_ms"] =
        state.counters["start_ms_warm_up"] - state.counters["start_ms_none"];
    state.counters["warm_up_KB_per_thread"] =
        (state.counters["threads_rss_KB_warm_up"] - state.counters["threads_rss_KB_none"]) /
        kServerThreads;
  }
}
BENCHMARK_CAPTURE(startAndFirstVisits, fot_patient_en, "en")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(startAndFirstVisits, fot_patient_zh, "zh")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pyra::bench
