// One 60-second spirometry recording at 200 Hz (three forced trials between tidal breathing)
// through the whole values step, beside the floor: one pass over the same samples computing
// the volume alone. The goal is at most 5 times the floor; the ratio is printed at the end.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "analysis/spiro/breathing.h"
#include "analysis/spiro/spiro.h"
#include "model/item_output.h"

namespace {

namespace model = pyra::model;
using namespace pyra::spiro::testing;

model::SpiroTransformedData recording() {
  Recording r(5);
  r.Add(Tidal(0.5, 4, 1));
  for (double pef : {8.0, 8.5, 7.5}) {
    Forced f;
    f.pef = pef;
    r.Add(Hump(2.4, 2.0));
    r.Add(f.phase());
    r.Add(Rest(1.0));
    r.Add(Hump(f.fvc, 2.0));
    r.Add(Hump(-2.4, 3.0));
    r.Add(Tidal(0.5, 4, 1));
  }
  if (r.end() > 60) std::abort();
  r.Add(Rest(60 - r.end()));
  return r.Data([](double f) { return 80 * f; }, 0.001);
}

model::VisitOutput visit() {
  model::VisitOutput v;
  v.Id = "bench";
  v.Measurements.emplace_back();
  v.Measurements.back().Mode.IsSpirometry = true;
  v.Measurements.back().Parameters.Spiro.TransformedData = recording();
  return v;
}

void BM_CalculateSpiroValues(benchmark::State& state) {
  model::VisitOutput v = visit();
  auto first = pyra::spiro::CalculateSpiroValues(v);
  if (!first.ok() || v.Measurements[0].Parameters.Spiro.Values.FVC.Value == 0) std::abort();
  for (auto _ : state) {
    auto pages = pyra::spiro::CalculateSpiroValues(v);
    benchmark::DoNotOptimize(pages);
  }
  state.SetItemsProcessed(
      state.iterations() *
      int64_t(v.Measurements[0].Parameters.Spiro.TransformedData.Time[0].size()));
}
BENCHMARK(BM_CalculateSpiroValues)->Unit(benchmark::kMicrosecond);

void BM_VolumeFloor(benchmark::State& state) {
  const model::SpiroTransformedData d = recording();
  const std::vector<double>& time = d.Time[0];
  const std::vector<double>& flow = d.Flow[0];
  std::vector<double> vol(time.size());
  for (auto _ : state) {
    vol[0] = 0;
    for (size_t i = 1; i < time.size(); ++i) {
      vol[i] = vol[i - 1] + (time[i] - time[i - 1]) * flow[i] * 0.001;
    }
    benchmark::DoNotOptimize(vol.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(time.size()));
}
BENCHMARK(BM_VolumeFloor)->Unit(benchmark::kMicrosecond);

// Prints the analysis time as a multiple of the floor after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The median of repetitions when there are any, else the single run; CPU time, as the
    // machine may be shared.
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1)) {
        times_[r.run_name.function_name] = r.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto a = times_.find("BM_CalculateSpiroValues"), f = times_.find("BM_VolumeFloor");
    if (a != times_.end() && f != times_.end() && f->second > 0) {
      std::printf("analysis / floor: %.2f (goal at most 5)\n", a->second / f->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
