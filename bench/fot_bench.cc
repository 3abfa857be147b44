// The FOT analysis of two visits, end to end through CalculateFotValues: a 30-second
// pseudo-random-noise measurement of a breathing patient (ten frequencies) and a 10-second
// verification against a known load at 5, 10 and 20 Hz, with its diagnostic pages. Beside
// each, its floor: as many forward FFTs of the same sizes as the analysis is defined by (the
// breathing spectrum of every frequency, P and Q of every analysed range and, for the
// verification, of every analysis window) and one low-pass pass over every sample.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "analysis/fot/filter.h"
#include "analysis/fot/fot_values.h"
#include "analysis/fot/resample.h"
#include "analysis/fot/segment.h"
#include "analysis/fot/signals.h"
#include "analysis/numeric/fft.h"

namespace {

using namespace pyra;
namespace t = pyra::fot::testing;

const t::Load kLoad{0.3, 0.002, 0.05};

calib::CalibData calibration() {
  calib::CalibData c;
  c.Impedance.CorrSFOImp.Corrections = {
      {5, 0.9309, 0.06216}, {10, 0.92241, 0.10721}, {20, 0.89846, 0.19468}};
  return c;
}

model::VisitOutput prnMeasurement() {
  t::SegmentPlan s;
  s.frequencies = {5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  s.seconds = 30;
  s.flowAmplitude = 0.05;
  s.breathingAmplitude = 0.5;
  s.load = kLoad;
  model::VisitOutput v;
  v.Id = "bench";
  v.Measurements.push_back(t::measurement({s}));
  return v;
}

model::VisitOutput verification() {
  t::SegmentPlan s;
  s.frequencies = {5, 10, 20};
  s.seconds = 10;
  s.flowAmplitude = 0.1;
  s.load = kLoad;
  model::VisitOutput v;
  v.Id = "bench";
  v.Verifications.push_back(t::verification({s}));
  return v;
}

// The transforms and filter inputs of a visit's analysis.
struct Floor {
  std::vector<size_t> fftSizes;
  std::vector<std::vector<double>> filterInputs;
};

Floor floorOf(const model::VisitOutput& visit) {
  Floor out;
  const model::MeasurementOrVerification& item =
      visit.Verifications.empty()
          ? static_cast<const model::MeasurementOrVerification&>(visit.Measurements.back())
          : visit.Verifications.back();
  const bool verification = item.IsVerification();
  const auto& d = item.GetFotTransformedData();
  auto analysed = [](const fot::Range& r, int k) {
    return static_cast<size_t>(r.length() + k - (r.length() % 2 != 0 ? 1 : 0));
  };
  for (size_t i = 0; i < d.Time.size(); ++i) {
    auto series = fot::resample(d.Time[i], d.Pressure[i], d.Flow[i]);
    out.filterInputs.push_back(series->Flow);
    out.filterInputs.push_back(series->Pressure);
    auto prepared = fot::prepareSegment(*series, verification);
    const size_t n = prepared->series.Flow.size();
    for (int64_t f : d.Frequencies[i]) {
      const fot::FrequencyRanges r = fot::findRanges(*prepared, f, verification);
      const int k = r.window.length;
      out.fftSizes.push_back(n - n % 2);  // breathing spectrum
      auto both = [&](size_t size) { out.fftSizes.insert(out.fftSizes.end(), 2, size); };
      if (verification) {
        for (const auto& u : r.usable) both(analysed(u, k));
        for (int64_t p = 0; p < r.positions; ++p) both(static_cast<size_t>(k));
      } else {
        for (const auto& g : {r.inspiration, r.expiration}) {
          for (const auto& range : g) both(analysed(range, k));
        }
        if (r.mean) both(analysed(*r.mean, k));
      }
    }
  }
  return out;
}

void analysis(benchmark::State& state, model::VisitOutput (*make)()) {
  model::VisitOutput visit = make();
  const calib::CalibData c = calibration();
  const fot::CalibrationLookup lookup = [&](std::string_view) { return c; };
  size_t pages = 0;
  for (auto _ : state) {
    auto r = fot::CalculateFotValues(visit, lookup);
    if (!r.ok()) state.SkipWithError(r.message().c_str());
    pages = r.ok() ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["pages"] = static_cast<double>(pages);
}

void floor(benchmark::State& state, model::VisitOutput (*make)()) {
  const Floor f = floorOf(make());
  size_t largest = 0;
  for (size_t s : f.fftSizes) largest = std::max(largest, s);
  std::vector<double> signal(largest);
  std::mt19937 rng(1);
  std::normal_distribution<double> noise;
  for (double& v : signal) v = noise(rng);
  for (auto _ : state) {
    for (size_t s : f.fftSizes) {
      benchmark::DoNotOptimize(numeric::RealFft(std::span(signal).first(s)));
    }
    for (const auto& x : f.filterInputs) benchmark::DoNotOptimize(fot::lowPass(x));
  }
  state.counters["ffts"] = static_cast<double>(f.fftSizes.size());
}

BENCHMARK_CAPTURE(analysis, prn_measurement_30s, prnMeasurement)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(floor, prn_measurement_30s, prnMeasurement)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analysis, verification_10s, verification)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(floor, verification_10s, verification)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
