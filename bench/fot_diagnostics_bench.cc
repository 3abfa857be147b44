// The diagnostic pages of one 10-second pseudo-random-noise verification (2000 samples at
// 200 Hz, ten stimulus frequencies): the summary page, one page per frequency and the table,
// written into memory. Goal: below 20 ms per page.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "analysis/fot_diagnostics/fot_diagnostics.h"
#include "analysis/fot_diagnostics/signals.h"

namespace {

using namespace pyra::fot_diagnostics;

const std::vector<int64_t> kPrn = {5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

// Built on the first call and kept for the process, so later calls cost only a reference return.
// The single inner list makes one segment that carries all of kPrn.
const std::vector<SegmentDiagnostics>& verification() {
  static const std::vector<SegmentDiagnostics> v = testing::Verification(2000, {kPrn});
  return v;
}

const pyra::model::VerificationOutput& item() {
  static const pyra::model::VerificationOutput i = [] {
    pyra::model::VerificationOutput v = testing::Item();
    for (int64_t f : kPrn) {
      // Only the third member of each entry is set. Reactance falls linearly with frequency, from
      // -0.05 at 5 Hz to -0.37 at 37 Hz, while resistance stays flat at 0.3.
      v.Parameters.Fot.Values.Reactances[f] = {{}, {}, -0.01 * double(f)};
      v.Parameters.Fot.Values.Resistances[f] = {{}, {}, 0.3};
    }
    return v;
  }();
  return i;
}

// Both pages and bytes are the amounts of one iteration, not running totals; pages must not be
// zero, as it divides.
void report(benchmark::State& state, size_t pages, size_t bytes) {
  state.counters["pages"] = double(pages);
  state.counters["bytes_per_page"] = double(bytes) / double(pages);
  // The rate flag multiplies by the iterations and divides by the elapsed time, and the invert
  // flag turns pages per second into seconds per page: 12 pages over 100 iterations in 2.4 s give
  // 500 pages/s, shown as 2 ms.
  state.counters["time_per_page"] = benchmark::Counter(
      double(pages), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_SummaryPage(benchmark::State& state) {
  // Fetched before the loop, so that building the signals is not timed.
  const SegmentDiagnostics& s = verification().front();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string page = doSummaryPlot(s.Signal, true, kPrn);
    bytes = page.size();
    benchmark::DoNotOptimize(page);
  }
  report(state, 1, bytes);
}
BENCHMARK(BM_SummaryPage)->Unit(benchmark::kMillisecond);

void BM_FrequencyPage(benchmark::State& state) {
  const SegmentDiagnostics& s = verification().front();
  size_t bytes = 0;
  for (auto _ : state) {
    // Index 1 needs a segment with at least two analyses.
    std::string page = doFrequencyPlot(s.Signal, s.Analyses[1]);
    bytes = page.size();
    benchmark::DoNotOptimize(page);
  }
  report(state, 1, bytes);
}
BENCHMARK(BM_FrequencyPage)->Unit(benchmark::kMillisecond);

void BM_TablePage(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string page = createReactanceResistanceReport(item());
    bytes = page.size();
    benchmark::DoNotOptimize(page);
  }
  report(state, 1, bytes);
}
BENCHMARK(BM_TablePage)->Unit(benchmark::kMicrosecond);

// All twelve pages in the order the FOT analysis returns them.
void BM_VerificationPages(benchmark::State& state) {
  size_t pages = 0, bytes = 0;
  for (auto _ : state) {
    std::vector<pyra::model::VerificationReport> all =
        VerificationPages("0f8fad5b-d9cb-469f-a165-70867728950e", item(), verification());
    pages = all.size();
    // Reset in each iteration, because report() itself multiplies by the iteration count.
    bytes = 0;
    for (const auto& p : all) bytes += p.Data.size();
    benchmark::DoNotOptimize(all);
  }
  report(state, pages, bytes);
}
BENCHMARK(BM_VerificationPages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
