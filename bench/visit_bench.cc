// Visits through the real server (local provider), from POST to answer.
// - Whole visits with the real analyses and reports, each under a new visit id: the device
//   simulator's FOT patient (5, 10 and 20 Hz, 20 s each, breathing), spirometry patient and
//   FOT verification (5, 10 and 20 Hz, 16 s each): parse, store the upload, decode and
//   calibrate, reference values, values (and the verification's diagnostic pages), store
//   the document, the reports, answer. Beside each, the sum of its parts, each timed on its
//   own: parsing the body, the analyses and the report printers (timed inside the service
//   while the visit runs), and the durable writes of the upload and the document. The
//   counters give them per visit in milliseconds, and the whole visit's ratio to their sum.
// - One visit POST of about 1 MiB with the analyses and reports left out (the fallback
//   report stands in): parse, store the upload, load and merge the stored document (a visit
//   seen before) or make a new one, encrypt and store it, answer. Beside it, in the same run,
//   reading and writing the visit's JSON alone and GET /api/v1/version, each with 1 and 8
//   concurrent clients.
// - The first whole visit after the service starts and the first on each other server
//   thread, each against a visit on a thread that served before: a fresh process each time
//   (this program again, started as a child), set up as the service's main sets itself up
//   before it listens, with and without the warm-up; FOT patient, en and zh, medians of five
//   starts; once started, the child runs on one CPU, so that the CPUs' own differences in
//   speed stay out. Goal: each first visit at most 1.3 times a warm one. Beside them the time and
//   the resident memory the warm-up adds to the start (goal: under 1 s with eight threads).
// - Whole visits from eight client threads at once against one client: visits/s, and the
//   ratio of the eight clients' rate to eight times one client's; FOT patient, en and zh.
//   A Chinese visit's goal: at most 1.3 times the English one (wholeVisit/fot_patient_zh, and
//   chineseVsEnglish, which posts the two in turn on one connection).
// - Starts of the service as the program starts it, each a fresh process, at 1, 2, 8, 32 and
//   64 server threads (set through the server's own parameter, whatever the host's CPUs):
//   how many of them answer GET /api/health (goal: 20 of 20), the time from the process's
//   start to the first answer, and the resident memory once the server listens (goals: at
//   most 160 MB with 8 threads, 250 MB with 32).
// Every service here starts through api::StartService, as the program's main does.
// Own flags, before Google Benchmark's: --starts=N (20) starts per thread count,
// --start-timeout=S (60) seconds a start may take to answer.
// Set TMPDIR to a memory file system to leave the disk's sync time out.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/cpus.h"
#include "api/start.h"
#include "base/hex.h"
#include "base/uuid.h"
#include "devsim/scenario.h"
#include "handler_steps.h"
#include "json/codec.h"
#include "model/visit.h"
#include "net/http_client.h"
#include "render/report_data.h"
#include "render/warm_up.h"
#include "visit/persistence.h"
#include "visit/service.h"

namespace {

namespace model = pyra::model;
namespace vt = pyra::visit::testing;

constexpr size_t kVisitBytes = 1 << 20;
constexpr int kMaxClients = 8;
constexpr char kPlaceholderId[] = "00000000-0000-4000-8000-000000000000";

// The steps the service runs: the benchmark in progress chooses them.
std::atomic<const pyra::visit::Steps*> active_steps{nullptr};

pyra::visit::Steps chosenSteps() {
  pyra::visit::Steps s;
  s.TransformData = [](model::VisitOutput& v) { return active_steps.load()->TransformData(v); };
  s.CalculateFotReferenceValues = [](const model::MeasurementOutput& m) {
    return active_steps.load()->CalculateFotReferenceValues(m);
  };
  s.CalculateSpiroReferenceValues = [](const model::MeasurementOutput& m) {
    return active_steps.load()->CalculateSpiroReferenceValues(m);
  };
  s.CalculateFotValues = [](model::VisitOutput& v) {
    return active_steps.load()->CalculateFotValues(v);
  };
  s.CalculateSpiroValues = [](model::VisitOutput& v) {
    return active_steps.load()->CalculateSpiroValues(v);
  };
  s.PrintMeasurementReport = [](const std::optional<std::string>& locale,
                                const model::VisitOutput& v) {
    return active_steps.load()->PrintMeasurementReport(locale, v);
  };
  s.PrintVerificationReport = [](bool typeTesting, const std::optional<std::string>& locale,
                                 const model::VisitOutput& v) {
    return active_steps.load()->PrintVerificationReport(typeTesting, locale, v);
  };
  return s;
}

// A FOT measurement whose raw packets hold about kVisitBytes of hex text. Reprocessed, it
// replaces itself in the stored document, which so keeps its size.
model::VisitInput bigVisit(const std::string& visit_id) {
  model::VisitInput in = vt::MakeVisit(visit_id, {"5a0e4b1c-2f3d-4e5f-8a6b-7c8d9e0f1a2b"});
  in.IsReprocess = true;
  std::mt19937 rng(7);
  std::string raw(2000, '\0');
  for (size_t done = 0; done < kVisitBytes; done += 2 * raw.size()) {
    for (char& c : raw) c = static_cast<char>(rng());
    model::BleRaw p;
    p.CmdID = "011";
    p.ChecksumApp = 123456;
    p.ChecksumPeripheral = 123456;
    p.CreatedAt = in.CreatedAt;
    p.EndedAt = in.CreatedAt;
    p.Data = pyra::HexEncode(raw);
    in.Measurement->Vub.Ble.Raw.push_back(std::move(p));
  }
  return in;
}

size_t toString(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One keep-alive connection per client thread.
class Client {
 public:
  Client() : curl_(curl_easy_init()) {
    std::string auth = std::string("Authorization: Bearer ") + vt::kApiKey;
    headers_ = curl_slist_append(headers_, auth.c_str());
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, toString);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
  }
  ~Client() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  long Call(const std::string& url, const std::string* post) {
    body_.clear();
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    if (post != nullptr) {
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, post->data());
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->size()));
    } else {
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    }
    if (curl_easy_perform(curl_) != CURLE_OK) return 0;
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

 private:
  CURL* curl_;
  curl_slist* headers_ = nullptr;
  std::string body_;
};

const pyra::visit::Steps no_steps = pyra::bench::HandlerOnlySteps();
const pyra::visit::Steps real_steps = pyra::visit::DefaultSteps();

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The real steps, timed. The service runs them on its own thread while the benchmark's
// thread waits for the answer, so the sums are read only between requests.
struct stepTimes {
  std::atomic<int64_t> analyses_ns{0}, reports_ns{0};
  std::atomic<bool> capture{false};
  std::optional<model::VisitOutput> reported;  // the visit the printer got, when captured
};
stepTimes step_times;

template <typename F>
auto timedInto(std::atomic<int64_t>& sum, F f) {
  return [&sum, f](auto&&... args) {
    const auto t0 = Clock::now();
    auto result = f(std::forward<decltype(args)>(args)...);
    sum += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
    return result;
  };
}

pyra::visit::Steps timedSteps() {
  pyra::visit::Steps s;
  const pyra::visit::Steps& r = real_steps;
  s.TransformData = timedInto(step_times.analyses_ns, r.TransformData);
  s.CalculateFotReferenceValues = timedInto(step_times.analyses_ns, r.CalculateFotReferenceValues);
  s.CalculateSpiroReferenceValues =
      timedInto(step_times.analyses_ns, r.CalculateSpiroReferenceValues);
  s.CalculateFotValues = timedInto(step_times.analyses_ns, r.CalculateFotValues);
  s.CalculateSpiroValues = timedInto(step_times.analyses_ns, r.CalculateSpiroValues);
  auto measurement = timedInto(step_times.reports_ns, r.PrintMeasurementReport);
  s.PrintMeasurementReport = [measurement](const std::optional<std::string>& locale,
                                           const model::VisitOutput& v) {
    if (step_times.capture) step_times.reported = v;
    return measurement(locale, v);
  };
  auto verification = timedInto(step_times.reports_ns, r.PrintVerificationReport);
  s.PrintVerificationReport = [verification](bool typeTesting,
                                             const std::optional<std::string>& locale,
                                             const model::VisitOutput& v) {
    if (step_times.capture) step_times.reported = v;
    return verification(typeTesting, locale, v);
  };
  return s;
}
const pyra::visit::Steps timed_steps = timedSteps();

vt::Service* service = nullptr;
std::vector<std::string> bodies;  // one visit per client, so that clients never wait on each other
std::vector<std::string> new_bodies;  // the same, each time under a new visit id

std::string url(const char* target) {
  return "http://127.0.0.1:" + std::to_string(service->port()) + target;
}

// A visit seen before: its stored document is loaded, decrypted and merged.
void BM_VisitPostAgain(benchmark::State& state) {
  active_steps = &no_steps;
  thread_local Client client;
  const std::string& body = bodies[static_cast<size_t>(state.thread_index())];
  const std::string target = url("/api/v1/visit");
  for (auto _ : state) {
    if (client.Call(target, &body) != 200) state.SkipWithError("visit POST failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void removeVisitFiles(const std::string& id) {
  std::filesystem::remove(service->base() / "visits" / id);
  std::filesystem::remove(service->base() / id);
}

// Posts `body` under a new visit id at every iteration; the stored files are removed outside
// the timing. Answers the mean time of a POST in milliseconds.
double postNewVisits(benchmark::State& state, Client& client, std::string& body) {
  const size_t at = body.find(kPlaceholderId);
  const std::string target = url("/api/v1/visit");
  double posting = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string id = pyra::NewUuid();
    body.replace(at, id.size(), id);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    if (client.Call(target, &body) != 200) state.SkipWithError("visit POST failed");
    posting += millisecondsSince(t0);
    state.PauseTiming();
    removeVisitFiles(id);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  return state.iterations() > 0 ? posting / static_cast<double>(state.iterations()) : 0;
}

// A new visit each time; its files are removed outside the timing.
void BM_VisitPostNew(benchmark::State& state) {
  active_steps = &no_steps;
  thread_local Client client;
  std::string body = new_bodies[static_cast<size_t>(state.thread_index())];
  postNewVisits(state, client, body);
}

// What the service does at the least with the visit: read its JSON and write it again.
void BM_VisitJsonReadWrite(benchmark::State& state) {
  active_steps = &no_steps;
  const std::string& body = bodies[static_cast<size_t>(state.thread_index())];
  for (auto _ : state) {
    auto input = pyra::json::Read<model::VisitInput>(body);
    auto text = pyra::json::Write(*input);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_VersionGet(benchmark::State& state) {
  active_steps = &no_steps;
  thread_local Client client;
  const std::string target = url("/api/v1/version");
  for (auto _ : state) {
    if (client.Call(target, nullptr) != 200) state.SkipWithError("version GET failed");
  }
}

// The simulated visits of the whole-visit benchmarks, each a POST body whose visit id is
// kPlaceholderId.
std::string simulatedBody(
    pyra::Result<pyra::devsim::Simulation> (*simulate)(const pyra::devsim::Common&)) {
  pyra::devsim::Common common;
  common.VisitId = kPlaceholderId;
  auto sim = simulate(common);
  if (!sim.ok()) throw std::runtime_error(sim.message());
  return vt::ToJson(sim->Visit);
}

pyra::Result<pyra::devsim::Simulation> fotPatient(const pyra::devsim::Common& c) {
  return pyra::devsim::SimulateFotPatient(c, {});
}
pyra::Result<pyra::devsim::Simulation> fotPatientZh(const pyra::devsim::Common& c) {
  pyra::devsim::Common zh = c;
  zh.Locale = "zh-cn";
  return pyra::devsim::SimulateFotPatient(zh, {});
}
pyra::Result<pyra::devsim::Simulation> spiroPatient(const pyra::devsim::Common& c) {
  return pyra::devsim::SimulateSpiroPatient(c, {});
}
pyra::Result<pyra::devsim::Simulation> fotVerification(const pyra::devsim::Common& c) {
  return pyra::devsim::SimulateFotVerification(c, {});
}

// Mean milliseconds of `f` over `runs` calls.
template <typename F>
double meanMilliseconds(int runs, F f) {
  const auto t0 = Clock::now();
  for (int i = 0; i < runs; ++i) f();
  return millisecondsSince(t0) / runs;
}

// One whole visit with the real analyses, under a new visit id each time; its files are
// removed outside the timing. Then its parts on their own, for the counters.
void wholeVisit(benchmark::State& state,
                pyra::Result<pyra::devsim::Simulation> (*simulate)(const pyra::devsim::Common&)) {
  active_steps = &timed_steps;
  thread_local Client client;
  const std::string pristine = simulatedBody(simulate);
  std::string body = pristine;
  step_times.analyses_ns = 0;
  step_times.reports_ns = 0;
  const double whole = postNewVisits(state, client, body);
  const double visits = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  const double analyses = static_cast<double>(step_times.analyses_ns) / 1e6 / visits;
  const double reports = static_cast<double>(step_times.reports_ns) / 1e6 / visits;

  // One more visit, untimed, gives the analysed document the durable writes store.
  const std::string id = pyra::NewUuid();
  body = pristine;
  body.replace(body.find(kPlaceholderId), id.size(), id);
  step_times.capture = true;
  const bool posted = client.Call(url("/api/v1/visit"), &body) == 200;
  step_times.capture = false;
  removeVisitFiles(id);
  if (!posted || !step_times.reported) {
    state.SkipWithError("the untimed visit failed");
    return;
  }
  constexpr int kRuns = 10;
  const double parse = meanMilliseconds(
      kRuns, [&] { benchmark::DoNotOptimize(pyra::json::Read<model::VisitInput>(body)); });
  const auto input = pyra::json::Read<model::VisitInput>(body);
  const double writes = meanMilliseconds(kRuns, [&] {
    if (!pyra::visit::SaveUploadById(*input).ok() ||
        !pyra::visit::SaveVisitById(*step_times.reported).ok()) {
      state.SkipWithError("a durable write failed");
    }
  });
  removeVisitFiles(id);
  step_times.reported.reset();

  const double parts = parse + analyses + reports + writes;
  state.counters["parse_ms"] = parse;
  state.counters["analyses_ms"] = analyses;
  state.counters["reports_ms"] = reports;
  state.counters["writes_ms"] = writes;
  state.counters["whole/parts"] = whole / parts;
}

BENCHMARK_CAPTURE(wholeVisit, fot_patient, fotPatient)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeVisit, fot_patient_zh, fotPatientZh)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeVisit, spiro_patient, spiroPatient)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(wholeVisit, fot_verification, fotVerification)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisitPostNew)
    ->Threads(1)
    ->Threads(kMaxClients)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisitPostAgain)
    ->Threads(1)
    ->Threads(kMaxClients)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisitJsonReadWrite)
    ->Threads(1)
    ->Threads(kMaxClients)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VersionGet)
    ->Threads(1)
    ->Threads(kMaxClients)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? 0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// `visits` whole visits from each of `clients` threads at once, every one under a new id;
// the stored files are removed afterwards. Answers visits per second.
double visitsPerSecond(const std::string& pristine, int clients, int visits) {
  std::vector<std::vector<std::string>> ids(static_cast<size_t>(clients));
  std::atomic<bool> failed{false};
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      Client client;
      std::string body = pristine;
      const size_t at = body.find(kPlaceholderId);
      for (int i = 0; i < visits; ++i) {
        std::string id = pyra::NewUuid();
        body.replace(at, id.size(), id);
        if (client.Call(url("/api/v1/visit"), &body) != 200) failed = true;
        ids[static_cast<size_t>(c)].push_back(std::move(id));
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = millisecondsSince(t0) / 1000;
  for (const auto& list : ids) {
    for (const std::string& id : list) removeVisitFiles(id);
  }
  if (failed) throw std::runtime_error("a visit POST failed");
  return clients * visits / seconds;
}

// One client's rate and eight clients' rate, each the median of three rounds.
void concurrentVisits(benchmark::State& state, pyra::Result<pyra::devsim::Simulation> (*simulate)(
                                                   const pyra::devsim::Common&)) {
  active_steps = &real_steps;
  const std::string pristine = simulatedBody(simulate);
  double one = 0, eight = 0;
  for (auto _ : state) {
    std::vector<double> ones, eights;
    for (int round = 0; round < 3; ++round) {
      ones.push_back(visitsPerSecond(pristine, 1, 16));
      eights.push_back(visitsPerSecond(pristine, kMaxClients, 16));
    }
    one = median(ones);
    eight = median(eights);
  }
  state.counters["visits/s_1"] = one;
  state.counters["visits/s_8"] = eight;
  state.counters["ratio_to_8x1"] = eight / (kMaxClients * one);
}
BENCHMARK_CAPTURE(concurrentVisits, fot_patient_en, fotPatient)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(concurrentVisits, fot_patient_zh, fotPatientZh)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The start figures, each from a fresh process: this program again, started as a child.
// The child starts the service as the program does (api::StartService) on eight threads,
// with the warm-up (the report faces and, on each server thread before the server listens,
// the warm-up report) or, to compare, without it.

// The server thread that printed the last report.
std::mutex printed_on_mutex;
std::thread::id printed_on;

pyra::visit::Steps threadRecordingSteps() {
  pyra::visit::Steps s = real_steps;
  s.PrintMeasurementReport = [](const std::optional<std::string>& locale,
                                const model::VisitOutput& v) {
    {
      std::lock_guard<std::mutex> lock(printed_on_mutex);
      printed_on = std::this_thread::get_id();
    }
    return real_steps.PrintMeasurementReport(locale, v);
  };
  return s;
}
const pyra::visit::Steps thread_recording_steps = threadRecordingSteps();

long residentKilobytes() { return static_cast<long>(vt::ResidentBytes() / 1024); }

constexpr int kServerThreads = 8;  // as the test service starts them
constexpr int kWarmVisits = 6;     // visits on threads that served before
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

// Starts the service and posts the visit one at a time, each under a new id on a connection
// of its own, until every server thread has served one and kWarmVisits more have landed on
// threads that served before. With `memory`, one thread prints the warm-up report before
// the server starts, so that what the first report of the process makes is left out of the
// start's memory, which is then the server threads' own.
int startChild(const std::string& locale, const std::string& out, bool warm, bool memory) {
  active_steps = &thread_recording_steps;
  if (memory) {
    if (pyra::Status s = pyra::render::LoadReportData(); !s.ok()) return 1;
    std::thread([] { (void)pyra::render::WarmUpReports(); }).join();
  }
  const long resident_before = residentKilobytes();
  const auto t0 = Clock::now();
  pyra::api::StartOptions options;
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
      const std::string id = pyra::NewUuid();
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

std::string self_path;

startFigures runStartChild(const char* locale, bool warm, bool memory) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("visit_bench_start_" + pyra::NewUuid());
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

// A Chinese visit against the same English one: the two posted in turn on one connection,
// each under a new visit id. Goal: zh/en at most 1.3.
void chineseVsEnglish(benchmark::State& state) {
  active_steps = &real_steps;
  Client client;
  std::string en = simulatedBody(fotPatient), zh = simulatedBody(fotPatientZh);
  const size_t en_at = en.find(kPlaceholderId), zh_at = zh.find(kPlaceholderId);
  std::vector<double> en_ms, zh_ms;
  for (auto _ : state) {
    for (int i = 0; i < 12; ++i) {
      for (const bool chinese : {false, true}) {
        std::string& body = chinese ? zh : en;
        const std::string id = pyra::NewUuid();
        body.replace(chinese ? zh_at : en_at, id.size(), id);
        const auto t0 = Clock::now();
        if (client.Call(url("/api/v1/visit"), &body) != 200) state.SkipWithError("visit failed");
        (chinese ? zh_ms : en_ms).push_back(millisecondsSince(t0));
        removeVisitFiles(id);
      }
    }
  }
  state.counters["en_ms"] = median(en_ms);
  state.counters["zh_ms"] = median(zh_ms);
  state.counters["zh/en"] = median(zh_ms) / median(en_ms);
}
BENCHMARK(chineseVsEnglish)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The starts of the service at a number of server threads, each a fresh process that starts
// as the program does and then serves until it is ended.
int start_count = 20;
int start_timeout_s = 60;

// The child: the service on `threads` threads at `port`, its real steps and the warm-up; once
// it listens it writes the resident memory (KB) to `out` and serves until the parent removes
// that file (then it ends as a program does, its temporary folder removed).
int healthChild(unsigned threads, uint16_t port, const std::string& out) {
  active_steps = &real_steps;
  pyra::api::StartOptions options;
  options.steps = chosenSteps();
  // 0: one per CPU the child sees, as the program chooses them (the test service would take
  // eight).
  options.threads = threads != 0 ? threads : pyra::api::UsableCpus();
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

// A port that nothing listens on just now.
uint16_t freePort() {
  auto probe = pyra::api::Server::Listen("127.0.0.1", 0, "p",
                                         [](pyra::api::Request&) { return pyra::api::Response{}; });
  if (!probe.ok()) throw std::runtime_error(probe.message());
  return (*probe)->port();
}

// Whether GET /api/health answers 200 (a refused connection answers at once).
bool healthAnswers(uint16_t port) {
  CURL* curl = curl_easy_init();
  const std::string target = "http://127.0.0.1:" + std::to_string(port) + "/api/health";
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, toString);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status == 200 && body == "OK";
}

extern "C" char** environ;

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
      (std::filesystem::temp_directory_path() / ("visit_bench_health_" + pyra::NewUuid())).string();
  std::string arg_threads = std::to_string(threads), arg_port = std::to_string(port);
  std::string flag = "--health-child";
  char* argv[] = {self_path.data(),
                  flag.data(),
                  arg_threads.data(),
                  arg_port.data(),
                  const_cast<char*>(out.c_str()),
                  nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  if (presented_cpus != 0) {
    env.push_back(std::string("LD_PRELOAD=") + PYRA_PRESENTED_CPUS_SHIM);
    env.push_back("PYRA_PRESENTED_CPUS=" + std::to_string(presented_cpus));
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto t0 = Clock::now();
  if (posix_spawn(&pid, self_path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
    throw std::runtime_error("cannot start a child");
  posix_spawn_file_actions_destroy(&actions);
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
  for (int i = 0; pid != 0 && i < 500; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) pid = 0;
    if (pid != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pid != 0) {  // it never answered, or does not end
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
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

// Takes this program's own flags out of argv, before Google Benchmark reads the rest.
void ownFlags(int* argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--starts=", 0) == 0) {
      start_count = std::max(1, std::atoi(arg.c_str() + 9));
    } else if (arg.rfind("--start-timeout=", 0) == 0) {
      start_timeout_s = std::max(1, std::atoi(arg.c_str() + 16));
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
  self_path = std::filesystem::read_symlink("/proc/self/exe").string();
  if (argc == 5 && std::string(argv[1]).rfind("--start-child=", 0) == 0) {
    pyra::net::InitCurlOnce();
    return startChild(std::string(argv[1]).substr(14), argv[2], std::string(argv[3]) == "warm",
                      std::string(argv[4]) == "memory");
  }
  if (argc == 5 && std::string(argv[1]) == "--health-child") {
    pyra::net::InitCurlOnce();
    return healthChild(static_cast<unsigned>(std::atoi(argv[2])),
                       static_cast<uint16_t>(std::atoi(argv[3])), argv[4]);
  }
  ownFlags(&argc, argv);
  benchmark::Initialize(&argc, argv);
  pyra::net::InitCurlOnce();
  // The log lines of every request would drown the table, which goes to standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  active_steps = &no_steps;
  pyra::api::StartOptions options;
  options.steps = chosenSteps();
  options.threads = kServerThreads;
  auto svc = std::make_unique<vt::Service>(options);
  service = svc.get();
  for (int i = 0; i < kMaxClients; ++i) {
    new_bodies.push_back(vt::ToJson(bigVisit(kPlaceholderId)));
    bodies.push_back(vt::ToJson(bigVisit(pyra::NewUuid())));
    Client c;
    if (c.Call(url("/api/v1/visit"), &bodies.back()) != 200)
      throw std::runtime_error("setup failed");
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
