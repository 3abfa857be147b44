// The FOT analysis of three visits, end to end through CalculateFotValues: a patient
// measured at 5, 10 and 20 Hz (20 s per frequency, breathing; the device simulator's
// recording, decoded and calibrated outside the timing), a 30-second pseudo-random-noise
// measurement of a breathing patient (ten frequencies) and a 10-second verification against
// a known load at 5, 10 and 20 Hz, with its diagnostic pages. Beside each, its floor: one
// low-pass pass over every filtered signal and as many forward FFTs as the analysis is
// defined by (the breathing spectrum of every frequency, P and Q of every analysed range
// and, for the verification, of every analysis window). The patient's floor takes each FFT
// at its best length (the next length of factors 2, 3 and 5 only); the other two at the
// sizes themselves.

#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "analysis/fot/filter.h"
#include "analysis/fot/fot_values.h"
#include "analysis/fot/resample.h"
#include "analysis/fot/segment.h"
#include "analysis/fot/signals.h"
#include "analysis/numeric/fft.h"
#include "analysis/transform/transform_data.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "model/item_output.h"

namespace {

using namespace pyra;
namespace t = pyra::fot::testing;

const t::Load kLoad{0.3, 0.002, 0.05};

calib::CalibData benchCalibration() {
  calib::CalibData c;
  c.Impedance.CorrSFOImp.Corrections = {
      {5, 0.9309, 0.06216}, {10, 0.92241, 0.10721}, {20, 0.89846, 0.19468}};
  return c;
}

struct Case {
  model::VisitOutput visit;
  calib::CalibData calibration;
};

// The simulator's FOT patient: one 20-second segment per frequency of 5, 10 and 20 Hz with
// quiet breathing, as the device records it (5 ms raw period, so 3999 grid samples and a
// breathing spectrum of 3998 = 2 * 1999 points).
Case fotPatient() {
  auto sim = devsim::SimulateFotPatient({}, {});
  if (!sim.ok()) throw std::runtime_error(sim.message());
  auto record = json::Read<calib::CalibData>(sim->CalibrationRecord);
  if (!record.ok()) throw std::runtime_error(record.message());
  Case c{{}, *record};
  c.visit.Id = sim->Visit.ID;
  c.visit.Measurements.push_back(model::FromMeasurement(*sim->Visit.Measurement));
  const Status s =
      transform::TransformData(c.visit, [&](std::string_view) { return c.calibration; });
  if (!s.ok()) throw std::runtime_error(s.message());
  return c;
}

Case prnMeasurement() {
  t::SegmentPlan s;
  s.frequencies = {5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  s.seconds = 30;
  s.flowAmplitude = 0.05;
  s.breathingAmplitude = 0.5;
  s.load = kLoad;
  Case c{{}, benchCalibration()};
  c.visit.Id = "bench";
  c.visit.Measurements.push_back(t::measurement({s}));
  return c;
}

Case verification() {
  t::SegmentPlan s;
  s.frequencies = {5, 10, 20};
  s.seconds = 10;
  s.flowAmplitude = 0.1;
  s.load = kLoad;
  Case c{{}, benchCalibration()};
  c.visit.Id = "bench";
  c.visit.Verifications.push_back(t::verification({s}));
  return c;
}

// The smallest length from `size` up whose only prime factors are 2, 3 and 5.
size_t bestLength(size_t size) {
  for (size_t m = std::max<size_t>(size, 1);; ++m) {
    size_t r = m;
    for (size_t p : {2, 3, 5}) {
      while (r % p == 0) r /= p;
    }
    if (r == 1) return m;
  }
}

// The transforms and filter inputs of a visit's analysis.
struct Floor {
  std::vector<size_t> fftSizes;
  std::vector<std::vector<double>> filterInputs;
};

Floor floorOf(const model::VisitOutput& visit, bool bestLengths) {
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
  auto add = [&](size_t size, size_t times) {
    out.fftSizes.insert(out.fftSizes.end(), times, bestLengths ? bestLength(size) : size);
  };
  for (size_t i = 0; i < d.Time.size(); ++i) {
    auto series = fot::resample(d.Time[i], d.Pressure[i], d.Flow[i]);
    out.filterInputs.push_back(series->Flow);
    out.filterInputs.push_back(series->Pressure);
    auto prepared = fot::prepareSegment(*series, verification);
    if (!prepared.ok()) throw std::runtime_error(prepared.message());
    const size_t n = prepared->series.Flow.size();
    for (int64_t f : d.Frequencies[i]) {
      const fot::FrequencyRanges r = fot::findRanges(*prepared, f, verification);
      const int k = r.window.length;
      add(n - n % 2, 1);  // breathing spectrum
      if (verification) {
        for (const auto& u : r.usable) add(analysed(u, k), 2);
        for (int64_t p = 0; p < r.positions; ++p) add(static_cast<size_t>(k), 2);
      } else {
        for (const auto& g : {r.inspiration, r.expiration}) {
          for (const auto& range : g) add(analysed(range, k), 2);
        }
        if (r.mean) add(analysed(*r.mean, k), 2);
      }
    }
  }
  return out;
}

void analysis(benchmark::State& state, Case (*make)()) {
  const Case c = make();
  const fot::CalibrationLookup lookup = [&](std::string_view) { return c.calibration; };
  size_t pages = 0;
  for (auto _ : state) {
    model::VisitOutput visit = c.visit;
    auto r = fot::CalculateFotValues(visit, lookup);
    if (!r.ok()) state.SkipWithError(r.message().c_str());
    pages = r.ok() ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["pages"] = static_cast<double>(pages);
}

void floor(benchmark::State& state, Case (*make)(), bool bestLengths) {
  const Floor f = floorOf(make().visit, bestLengths);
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

BENCHMARK_CAPTURE(analysis, patient_5_10_20hz_20s, fotPatient)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(floor, patient_5_10_20hz_20s, fotPatient, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analysis, prn_measurement_30s, prnMeasurement)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(floor, prn_measurement_30s, prnMeasurement, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analysis, verification_10s, verification)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(floor, verification_10s, verification, false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
