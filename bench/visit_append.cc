// One item added to a stored visit, by the number of items the visit already holds: each
// append loads, decrypts and decodes the whole stored document, merges the item, encodes,
// encrypts and stores it again, so its cost grows with the visit (kMaxItemsPerVisit bounds
// it). The items are the device simulator's FOT patient (5, 10 and 20 Hz, 20 s each), held
// analysed as the service stores them.
// - appendItem/handler: the visit handler's own work, with the analyses and reports left
//   out (the fallback report stands in).
// - appendItem/whole: the same with the real analyses and the measurement report, which
//   reads every item of the visit.
// Counters: the stored document's size in MB before the append, the append's time in ms,
// and its peak memory beyond what the process held before (MB, and per MB of the document
// as stored; goal: at most about 3).
// The handler is called directly (no HTTP); it stores into the local provider that the
// program's main has set up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "base/uuid.h"
#include "devsim/scenario.h"
#include "handler_steps.h"
#include "json/codec.h"
#include "model/visit.h"
#include "visit/handler.h"
#include "visit/limits.h"
#include "visit/persistence.h"
#include "visit/service.h"

namespace {

namespace model = pyra::model;
namespace visit = pyra::visit;

model::VisitInput patient(const std::string& visit_id) {
  pyra::devsim::Common common;
  common.VisitId = visit_id;
  auto sim = pyra::devsim::SimulateFotPatient(common, {});
  if (!sim.ok()) throw std::runtime_error(sim.message());
  return std::move(sim->Visit);
}

// A visit of `items` copies of one analysed FOT patient, each under an id of its own.
model::VisitOutput storedVisit(const std::string& visit_id, int64_t items) {
  const model::VisitInput input = patient(visit_id);
  const visit::Answer first =
      visit::Post({"application/json", pyra::visit::testing::ToJson(input)}, visit::DefaultSteps());
  if (first.status != 200) throw std::runtime_error("the first item failed: " + first.body);
  auto analysed = visit::LoadVisitById(visit_id);
  if (!analysed.ok()) throw std::runtime_error(analysed.message());
  model::VisitOutput doc = std::move(*analysed);
  const model::MeasurementOutput item = doc.Measurements.at(0);
  for (int64_t i = 1; i < items; ++i) {
    doc.Measurements.push_back(item);
    doc.Measurements.back().ID = pyra::NewUuid();
  }
  return doc;
}

size_t statusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::strlen(key)));
  }
  return 0;
}
size_t residentBytes() { return statusKb("VmRSS:") * 1024; }
size_t peakResidentBytes() { return statusKb("VmHWM:") * 1024; }
// The peak resident size starts again from the current one.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void appendItem(benchmark::State& state, const visit::Steps& steps) {
  const int64_t held = state.range(0);
  const std::string visit_id = pyra::NewUuid();
  const model::VisitOutput stored = storedVisit(visit_id, held);
  const double stored_mb = static_cast<double>(pyra::json::Write(stored)->size()) / 1e6;
  model::VisitInput input = patient(visit_id);
  const double stored_bytes_mb =
      static_cast<double>(visit::StoredVisitBytes(pyra::json::Write(stored)->size())) / 1e6;
  double total_ms = 0;
  double peak_mb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!visit::SaveVisitById(stored).ok()) state.SkipWithError("storing the visit failed");
    input.Measurement->ID = pyra::NewUuid();
    const std::string body = pyra::visit::testing::ToJson(input);
    const size_t resident = residentBytes();
    resetPeakResident();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const visit::Answer a = visit::Post({"application/json", body}, steps);
    total_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    const size_t peak = peakResidentBytes();
    peak_mb = std::max(peak_mb, static_cast<double>(peak > resident ? peak - resident : 0) / 1e6);
    state.ResumeTiming();
    if (a.status != 200) state.SkipWithError(("the append failed: " + a.body).c_str());
  }
  state.counters["stored_MB"] = stored_mb;
  // The memory the append takes beyond what the process held before it, at its peak, and
  // that as a multiple of the document as stored.
  state.counters["peak_MB"] = peak_mb;
  state.counters["peak_per_doc"] = stored_bytes_mb > 0 ? peak_mb / stored_bytes_mb : 0;
  state.counters["append_ms"] =
      state.iterations() > 0 ? total_ms / static_cast<double>(state.iterations()) : 0;
}

const visit::Steps handler_steps = pyra::bench::HandlerOnlySteps();
const visit::Steps whole_steps = visit::DefaultSteps();

void handlerAppend(benchmark::State& state) { appendItem(state, handler_steps); }
void wholeAppend(benchmark::State& state) { appendItem(state, whole_steps); }

constexpr int64_t kLast = static_cast<int64_t>(visit::kMaxItemsPerVisit) - 1;

// Visits of 1, 8, 32 and the most items but one.
void heldItems(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(8)->Arg(32)->Arg(kLast)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(handlerAppend)->Name("appendItem/handler")->Apply(heldItems)->Iterations(5);
BENCHMARK(wholeAppend)->Name("appendItem/whole")->Apply(heldItems)->Iterations(3);

}  // namespace
