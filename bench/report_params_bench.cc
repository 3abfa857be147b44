// The FOT report parameters of one visit with six PRE and six POST trials: both phases'
// metrics with their four curve fits, the grades, the PRE/POST changes and the z-scores.
// Beside it, one curve fit and its sampling alone, the bulk of the work.

#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include "model/item_output.h"
#include "report/fot/fot.h"
#include "report/fot/internal.h"

namespace {

using namespace pyra;
using namespace pyra::report;

// A trial as the FOT analysis leaves it: every value of 5, 10 and 20 Hz, rates, resonance.
model::MeasurementOutput trial(int i, bool post) {
  // PRE trials start from 0.31 and POST trials from 0.26, so there is a change between the phases;
  // the terms in i spread the trials within a phase. PRE trial 5 gets 0.31 + 0.02 - 0.004 = 0.326.
  const double r5 = (post ? 0.26 : 0.31) + 0.01 * (i % 3) - 0.004 * (i % 2);
  const double x5 = -0.12 + 0.005 * (i % 4);
  model::MeasurementOutput m;
  m.Mode.IsOscillometry = true;
  m.Mode.IsPre = !post;
  m.Mode.IsPost = post;
  m.CreatedAt = Time::FromUnix(1'717'000'000 + 60 * i);
  model::FotValues& v = m.Parameters.Fot.Values;
  // Resistance falls and reactance rises with frequency: PRE trial 0 gets middle values of 0.295,
  // 0.28 and 0.25 for R and -0.09, -0.06 and 0 for X.
  for (int64_t f : {5, 10, 20}) {
    const double r = r5 - 0.003 * static_cast<double>(f);
    const double x = x5 + 0.006 * static_cast<double>(f);
    v.Resistances[f] = {r + 0.01, r - 0.01, r};
    v.Reactances[f] = {x - 0.02, x + 0.02, x};
    v.BlockingRate[f] = 0.02 * (i % 3);
    v.CoughingRate[f] = i == 4 ? 0.2 : 0;
  }
  v.Ax = {-0.45, -0.35, -0.4};
  v.Fres = {false, 14.5 - 0.2 * i};
  m.Parameters.Fot.TransformedData.Frequencies = {{5}, {10}, {20}};
  return m;
}

// sd comes before pred and both are doubles, so swapped arguments would still compile. ref(0.2,
// 13) gives the bounds 13.329 and 12.671.
model::FotReferenceValue ref(double sd, double pred) {
  return {"Berger2021", sd, pred, pred + 1.645 * sd, pred - 1.645 * sd};
}

// pre, post and current are filled with addresses of elements of items. A deque leaves its
// elements in place when it grows at the end, where a vector could move them. Moving a Visit keeps
// the addresses valid, but a copy's current would still point into the original.
struct Visit {
  std::deque<model::MeasurementOutput> items;
  std::vector<Item> pre, post;
  const model::MeasurementOutput* current = nullptr;
};

Visit visit() {
  Visit v;
  for (bool post : {false, true}) {
    for (int i = 0; i < 6; ++i) {
      v.items.push_back(trial(i, post));
      (post ? v.post : v.pre).push_back(&v.items.back());
    }
  }
  // POST is filled second, so this is its sixth trial, the only one given an age and reference
  // values.
  model::MeasurementOutput& last = v.items.back();
  last.Patient.Age = 45.5;
  model::FotReferenceValues& r = last.Parameters.Fot.References.Values;
  r.R5 = ref(0.25, 0.33);
  r.R10 = ref(0.24, 0.30);
  r.R20 = ref(0.22, 0.27);
  r.DR5R20 = ref(0.3, 0.04);
  r.X5 = ref(0.1, -0.11);
  r.X10 = ref(0.08, -0.04);
  r.X20 = ref(0.06, 0.01);
  r.Ax5 = ref(0.5, 0.35);
  r.Fres = ref(0.2, 13);
  v.current = &last;
  return v;
}

void BM_FotReportParameters(benchmark::State& state) {
  const Visit v = visit();
  const model::FotReferences& references = *v.current->GetFotReferences();
  for (auto _ : state) {
    FotReportParameters p;
    // The metrics must be filled first, as the grading, the differences and the z-scores are
    // worked out from p.
    p.Metrics.Pre = fot::GetMetrics(v.pre, *v.current);
    p.Metrics.Post = fot::GetMetrics(v.post, *v.current);
    p.Grading = fot::GetGrading(p, v.current->Patient);
    p.Diff.PrePost = fot::GetDiffValues(p);
    p.Zscores.Pre = fot::GetZScoresFot(p.Metrics.Pre, references);
    p.Zscores.Post = fot::GetZScoresFot(p.Metrics.Post, references);
    // Ends the run with an error instead of reporting times for a visit that was not processed and
    // graded in full.
    if (!p.Metrics.Pre->Processable || !p.Metrics.Post->Processable || !p.Grading->Post) {
      state.SkipWithError("the benchmark visit is not graded");
      break;
    }
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_FotReportParameters)->Unit(benchmark::kMicrosecond);

void BM_FotCurveFit(benchmark::State& state) {
  for (auto _ : state) {
    auto curve = fot::internal::fitCurve(fot::internal::resistanceModel, 0.31, 0.28, 0.25);
    benchmark::DoNotOptimize(curve);
  }
}
BENCHMARK(BM_FotCurveFit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
