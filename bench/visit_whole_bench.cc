// Whole visits through the real server (local provider) with the real analyses and reports,
// each under a new visit id.
// - One at a time: the device simulator's FOT patient (5, 10 and 20 Hz, 20 s each,
//   breathing), spirometry patient and FOT verification (5, 10 and 20 Hz, 16 s each): parse,
//   store the upload, decode and calibrate, reference values, values (and the verification's
//   diagnostic pages), store the document, the reports, answer. Beside each, the sum of its
//   parts, each timed on its own: parsing the body, the analyses and the report printers
//   (timed inside the service while the visit runs), and the durable writes of the upload and
//   the document. The counters give them per visit in milliseconds, and the whole visit's
//   ratio to their sum.
// - From eight client threads at once against one client: visits/s, and the ratio of the
//   eight clients' rate to eight times one client's; FOT patient, en and zh. A Chinese
//   visit's goal: at most 1.3 times the English one (wholeVisit/fot_patient_zh, and
//   chineseVsEnglish, which posts the two in turn on one connection).
#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid.h"
#include "json/codec.h"
#include "model/visit.h"
#include "visit/persistence.h"
#include "visit_bench.h"

namespace pyra::bench {
namespace {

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

visit::Steps timedSteps() {
  visit::Steps s;
  const visit::Steps& r = realSteps();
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
const visit::Steps timed_steps = timedSteps();

// Mean milliseconds of `f` over `runs` calls.
template <typename F>
double meanMilliseconds(int runs, F f) {
  const auto t0 = Clock::now();
  for (int i = 0; i < runs; ++i) f();
  return millisecondsSince(t0) / runs;
}

// One whole visit with the real analyses, under a new visit id each time; its files are
// removed outside the timing. Then its parts on their own, for the counters.
void wholeVisit(benchmark::State& state, Simulate simulate) {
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
  const std::string id = NewUuid();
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
      kRuns, [&] { benchmark::DoNotOptimize(json::Read<model::VisitInput>(body)); });
  const auto input = json::Read<model::VisitInput>(body);
  const double writes = meanMilliseconds(kRuns, [&] {
    if (!visit::SaveUploadById(*input).ok() || !visit::SaveVisitById(*step_times.reported).ok()) {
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

// `visits` whole visits from each of `clients` threads at once, every one under a new id;
// the stored files are removed afterwards. Answers the rates (RatesOf); adds the process's
// CPU milliseconds per visit (the clients' included) to `cpu_ms`.
Rates visitsPerSecond(const std::string& pristine, int clients, int visits,
                      std::vector<double>* cpu_ms) {
  std::vector<std::vector<std::string>> ids(static_cast<size_t>(clients));
  std::vector<std::vector<double>> answered(static_cast<size_t>(clients));
  std::atomic<bool> failed{false};
  const double cpu0 = processCpuSeconds();
  const auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      Client client;
      std::string body = pristine;
      const size_t at = body.find(kPlaceholderId);
      for (int i = 0; i < visits; ++i) {
        std::string id = NewUuid();
        body.replace(at, id.size(), id);
        if (client.Call(url("/api/v1/visit"), &body) != 200) failed = true;
        answered[static_cast<size_t>(c)].push_back(millisecondsSince(t0) / 1000);
        ids[static_cast<size_t>(c)].push_back(std::move(id));
      }
    });
  }
  for (auto& t : threads) t.join();
  cpu_ms->push_back((processCpuSeconds() - cpu0) * 1000 / (clients * visits));
  for (const auto& list : ids) {
    for (const std::string& id : list) removeVisitFiles(id);
  }
  if (failed) throw std::runtime_error("a visit POST failed");
  return RatesOf(answered);
}

// One client's rate and eight clients' rate, each the median of three rounds of 16 visits a
// client: ratio_to_8x1 while all eight were posting, ratio_whole over the whole round (see
// RatesOf). Beside them the CPU time a visit takes with one and with eight clients: where it
// grows with the clients, the threads ran slower side by side (shared caches, memory and
// cores); where the ratio falls and it does not, the time went to waiting.
void concurrentVisits(benchmark::State& state, Simulate simulate) {
  active_steps = &realSteps();
  const std::string pristine = simulatedBody(simulate);
  for (auto _ : state) {
    std::vector<double> ones, cpu_ones, cpu_eights;
    std::vector<Rates> eights;
    for (int round = 0; round < 3; ++round) {
      ones.push_back(visitsPerSecond(pristine, 1, 16, &cpu_ones).steady);
      eights.push_back(visitsPerSecond(pristine, kMaxClients, 16, &cpu_eights));
    }
    SetRateCounters(state, ones, eights);
    state.counters["cpu_ms_1"] = median(cpu_ones);
    state.counters["cpu_ms_8"] = median(cpu_eights);
  }
}
BENCHMARK_CAPTURE(concurrentVisits, fot_patient_en, fotPatient)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(concurrentVisits, fot_patient_zh, fotPatientZh)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A Chinese visit against the same English one: the two posted in turn on one connection,
// each under a new visit id. Goal: zh/en at most 1.3.
void chineseVsEnglish(benchmark::State& state) {
  active_steps = &realSteps();
  Client client;
  std::string en = simulatedBody(fotPatient), zh = simulatedBody(fotPatientZh);
  const size_t en_at = en.find(kPlaceholderId), zh_at = zh.find(kPlaceholderId);
  std::vector<double> en_ms, zh_ms;
  for (auto _ : state) {
    for (int i = 0; i < 12; ++i) {
      for (const bool chinese : {false, true}) {
        std::string& body = chinese ? zh : en;
        const std::string id = NewUuid();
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

}  // namespace
}  // namespace pyra::bench
