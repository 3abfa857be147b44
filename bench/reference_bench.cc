// Reference values of one patient with the tables already loaded (the cost every visit
// pays), and the one-time cost of loading the tables from the embedded data.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "analysis/fot_reference/coefficients.h"
#include "analysis/fot_reference/fot_reference.h"
#include "analysis/spiro_reference/spiro_reference.h"
#include "analysis/spiro_reference/tables.h"

namespace {

namespace model = pyra::model;

model::MeasurementOutput patient(double age, int64_t height, double weight) {
  model::MeasurementOutput m;
  m.Patient.Gender = "M";
  m.Patient.Age = age;
  m.Patient.Height.Value = height;
  m.Patient.Weight.Value = weight;
  m.Patient.Ethnicity.Value = "CAUC";
  return m;
}

void BM_SpiroReferences(benchmark::State& state) {
  const model::MeasurementOutput m = patient(40.3, 175, 75);
  if (!pyra::spiro_reference::CalculateSpiroReferenceValues(m).ok()) std::abort();
  for (auto _ : state) {
    auto r = pyra::spiro_reference::CalculateSpiroReferenceValues(m);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SpiroReferences);

// One patient per age band: adult (six curve fits), adolescent and child (four each).
void BM_FotReferences(benchmark::State& state) {
  const model::MeasurementOutput m =
      patient(static_cast<double>(state.range(0)), state.range(0) < 14 ? 130 : 170, 60);
  if (!pyra::fot_reference::CalculateFotReferenceValues(m).ok()) std::abort();
  for (auto _ : state) {
    auto r = pyra::fot_reference::CalculateFotReferenceValues(m);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FotReferences)->Arg(40)->Arg(15)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_DecodeSpiroTables(benchmark::State& state) {
  for (auto _ : state) {
    auto t = pyra::spiro_reference::DecodeSpiroTables();
    if (!t.ok()) std::abort();
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_DecodeSpiroTables)->Unit(benchmark::kMicrosecond);

void BM_DecodeFotCoefficients(benchmark::State& state) {
  for (auto _ : state) {
    auto t = pyra::fot_reference::DecodeFotCoefficients();
    if (!t.ok()) std::abort();
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_DecodeFotCoefficients)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
