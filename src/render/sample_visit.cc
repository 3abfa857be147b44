/*
 * Computes an artificial visit of twelve measurements: three PRE and three POST trials of
 * oscillometry, then the same of spirometry. makeVisit starts each from SampleMeasurement through
 * item, fills in values by fotValues or spiroManoeuvre and adds reference values calculated from
 * the filled item. SampleVisit builds the visit on the first call and hands out the same object
 * afterwards.
 */
#include "render/sample_visit.h"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <vector>

#include "analysis/fot_reference/fot_reference.h"
#include "analysis/spiro_reference/spiro_reference.h"

namespace pyra::render {

namespace {

constexpr int kTrials = 3;  // per test and phase
constexpr double kPi = 3.14159265358979323846;

// The sample item `index` of the visit (0 first), of the test and phase given.
model::MeasurementOutput item(int index, bool oscillometry, bool post) {
  // Index 0 keeps the sample's time and ID; index 5 lies 200 s later and has an ID ending in 6.
  model::MeasurementOutput m = SampleMeasurement();
  m.CreatedAt.seconds += 40 * index;
  m.UpdatedAt = m.CreatedAt;
  m.ID = fmt::format("00000000-0000-4000-8000-{:012d}", index + 1);
  m.Mode.IsOscillometry = oscillometry;
  m.Mode.IsSpirometry = !oscillometry;
  m.Mode.IsPre = !post;
  m.Mode.IsPost = post;
  return m;
}

// A breathing airway of resistance `r` (kPa·s/L) at 5, 10 and 20 Hz.
model::FotValues fotValues(double r, int trial) {
  // Trial 2 has d = 0.008, so a resistance of 0.62 gives a mean of 0.628, the same at all three
  // frequencies.
  const double d = 0.004 * trial;  // trials differ a little, as measured ones do
  auto inExMean = [](double v) { return model::InExMean{v * 1.01, v * 0.99, v}; };
  model::FotValues v;
  v.Resistances = {{5, inExMean(r + d)}, {10, inExMean(r + d)}, {20, inExMean(r + d)}};
  v.Reactances = {{5, inExMean(-0.112 - d)}, {10, inExMean(-0.032)}, {20, inExMean(0.031)}};
  v.Ax = inExMean(0.442 + d);
  v.Fres = {false, 15.1 + d};
  v.BlockingRate = {{5, 0}, {10, 0}, {20, 0}};
  v.CoughingRate = {{5, 0}, {10, 0}, {20, 0}};
  v.BreathingFreq = {{5, 0.25}, {10, 0.25}, {20, 0.25}};
  v.InhaleCycles = {{5, 5}, {10, 5}, {20, 5}};
  v.ExhaleCycles = {{5, 5}, {10, 5}, {20, 5}};
  v.CorrectionType = model::kCorrectionBasano;
  return v;
}

// One manoeuvre sampled every 5 ms: 13 s of tidal breathing, a full inspiration, the forced
// expiration of `fvc` litres from a peak flow of `pef` L/s, decaying exponentially for 8 s,
// a full inspiration and the return to rest.
void spiroManoeuvre(model::MeasurementOutput& m, double fvc, double pef) {
  constexpr double kSampleMs = 5;
  std::vector<double> volume;
  auto add = [&](double seconds, const std::function<double(double)>& at) {
    // Rounded, not cut off, so that 2.8 s gives 560 samples even if the quotient falls just below.
    // The end point is not sampled, and `at` gets the time since its own segment began.
    const int n = static_cast<int>(std::lround(seconds * 1000 / kSampleMs));
    for (int i = 0; i < n; ++i) volume.push_back(at(i * kSampleMs / 1000));
  };
  // The exponential's starting flow is fvc / tau, so this tau makes it equal pef: 4.5 L and 7.0
  // L/s give about 0.64 s.
  const double top = 0.55 * fvc, tau = fvc / pef;
  add(13, [](double t) { return -0.25 * (1 - std::cos(2 * kPi * t / 4)); });
  const int64_t ivcb_start = static_cast<int64_t>(volume.size());
  add(2.8, [&](double t) { return top * 0.5 * (1 - std::cos(kPi * t / 2.8)); });
  const int64_t fvc_start = static_cast<int64_t>(volume.size());
  add(8, [&](double t) { return top - fvc * (1 - std::exp(-t / tau)); });
  const int64_t fvc_end = static_cast<int64_t>(volume.size());
  // Copied before add lengthens the vector, as back() would then be a newer sample.
  const double last = volume.back();
  add(3.5, [&](double t) { return last + (top - last) * 0.5 * (1 - std::cos(kPi * t / 3.5)); });
  const int64_t ivca_end = static_cast<int64_t>(volume.size());
  add(4, [&](double t) { return top * 0.5 * (1 + std::cos(kPi * t / 4)); });

  std::vector<double> flow(volume.size()), time(volume.size());
  for (size_t i = 0; i < volume.size(); ++i) {
    const double next = i + 1 < volume.size() ? volume[i + 1] : volume[i];
    // Volume change per 5 ms times 200 is L/s, so a rise of 0.035 L gives 7 L/s and expiration
    // comes out negative. The last sample is its own successor and gets 0.
    flow[i] = (next - volume[i]) * 1000 / kSampleMs;
    time[i] = static_cast<double>(i) * kSampleMs;
  }
  model::SpiroValues& v = m.Parameters.Spiro.Values;
  auto litres = [](double x) { return model::SpiroValue{"l", x}; };
  auto flowOf = [](double x) { return model::SpiroValue{"l/s", x}; };
  v.FVC = litres(fvc);
  // Taken from the same curve at 1, 3 and 6 s: with 4.5 L and 7.0 L/s, FEV1 is about 3.55 L.
  v.FEV1 = litres(fvc * (1 - std::exp(-1 / tau)));
  v.FEV3 = litres(fvc * (1 - std::exp(-3 / tau)));
  v.FEV6 = litres(fvc * (1 - std::exp(-6 / tau)));
  v.IVCA = litres(0.9 * fvc);
  v.IVCB = litres(0.68 * fvc);
  v.PEF = flowOf(pef);
  v.PEF1L = flowOf(pef * 0.8);
  v.FEF25 = flowOf(pef * 0.75);
  v.FEF50 = flowOf(pef * 0.5);
  v.FEF75 = flowOf(pef * 0.25);
  v.FEF2575 = flowOf(pef * 0.45);
  v.MeanDevRes = {"Pa*s/l", 30};
  v.P1L = {"Pa", 165};
  v.VE = {"ml", 64};
  v.RT = {"ms", 60};
  v.TR = {"ms", 45};
  v.TTPEF = {"ms", 100};
  v.HT = {"ms", 47.5};
  // The forced expiration starts after 2600 + 560 = 3160 samples, which makes 15800 ms.
  v.TZ = {"ms", static_cast<double>(fvc_start) * kSampleMs};
  v.Score = {15, 15};
  // Each pair has the end before the start, the end being the index after the segment's last
  // sample: 4760 and 3160 for the FVC.
  v.IvcbIndices = {fvc_start, ivcb_start};
  v.FvcIndices = {fvc_end, fvc_start};
  v.IvcaIndices = {ivca_end, fvc_end};
  v.Volume = {json::List<double>(std::move(volume))};
  m.Parameters.Spiro.TransformedData.Flow = {json::List<double>(std::move(flow))};
  m.Parameters.Spiro.TransformedData.Time = {json::List<double>(std::move(time))};
}

model::VisitOutput makeVisit() {
  model::VisitOutput visit;
  visit.Id = "00000000-0000-4000-8000-000000000000";
  visit.CreatedAt = *ParseRfc3339("2024-03-05T09:05:00+01:00");
  visit.UpdatedAt = visit.CreatedAt;
  visit.IsIncludeInterpretation = true;
  int index = 0;
  for (const bool post : {false, true}) {
    for (int t = 0; t < kTrials; ++t) {
      model::MeasurementOutput m = item(index++, true, post);
      m.Parameters.Fot.Values = fotValues(post ? 0.40 : 0.62, t);
      m.Parameters.Fot.TransformedData.Frequencies = {{5}, {10}, {20}};
      // An item whose references cannot be calculated still joins the visit, without them.
      if (auto refs = fot_reference::CalculateFotReferenceValues(m); refs.ok()) {
        m.Parameters.Fot.References = std::move(*refs);
      }
      visit.Measurements.push_back(std::move(m));
    }
  }
  for (const bool post : {false, true}) {
    for (int t = 0; t < kTrials; ++t) {
      model::MeasurementOutput m = item(index++, false, post);
      // Each further trial loses 0.05 L and 0.1 L/s: PRE gives 4.5, 4.45 and 4.4 L, POST starts
      // from 4.6 L.
      spiroManoeuvre(m, (post ? 4.6 : 4.5) - 0.05 * t, (post ? 8.2 : 7.0) - 0.1 * t);
      if (auto refs = spiro_reference::CalculateSpiroReferenceValues(m); refs.ok()) {
        m.Parameters.Spiro.References = std::move(*refs);
      }
      visit.Measurements.push_back(std::move(m));
    }
  }
  return visit;
}

}  // namespace

model::MeasurementOutput SampleMeasurement() {
  model::MeasurementOutput m;
  m.CreatedAt = *ParseRfc3339("2024-03-05T09:05:00+01:00");
  m.UpdatedAt = m.CreatedAt;
  m.ID = "00000000-0000-4000-8000-000000000001";
  // The settings carry the defaults.locale from which the report's language is taken.
  m.Tev.Settings = R"({"defaults":{"locale":"en"}})";
  m.Environment.Temperature = {"CELCIUS", 22};
  m.Environment.BarometricPressure = {"mbar", false, 1013};
  m.Environment.Humidity = {"PERCENT", 45};
  // Copied after the three readings above are set, so that both environments are equal.
  m.CalibratedEnvironment = m.Environment;
  m.Patient.Id = "WARM-UP";
  m.Patient.Age = 45.5;
  m.Patient.AgeDisplay = 45;
  m.Patient.Gender = "M";
  m.Patient.Height = {"CM", 178};
  m.Patient.Weight = {"KG", 80};
  m.Patient.Ethnicity = {"Caucasian", "CAUC"};
  m.Mode.IsOscillometry = true;
  m.Mode.IsPre = true;
  return m;
}

const model::VisitOutput& SampleVisit() {
  static const model::VisitOutput visit = makeVisit();
  return visit;
}

}  // namespace pyra::render
