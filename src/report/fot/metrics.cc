// The metrics of the FOT trials of one phase: per-trial classes and lists, the means around
// the R5 median, and the fitted curves.

#include <cmath>
#include <cstdlib>

#include "analysis/fot_reference/curves.h"
#include "base/check.h"
#include "report/fot/fot.h"
#include "report/fot/internal.h"

namespace pyra::report::fot {

namespace {

using internal::ArtifactClass;

// Frequencies in Hz that decide a trial's level and fill the percent lists; other frequencies in a
// rate map are kept by copyOf but influence no class.
constexpr int64_t kRateFrequencies[] = {5, 10, 20};

// A trial whose Fres or Ax rows are filed only for patients older than this.
constexpr double kAgeGate = 13;

// Above these a trial is not usable (kPa·s/L).
constexpr double kUsableX5Above = -0.01;
constexpr double kUsableR5Above = 4;

// A phase whose patient's predicted R5 is above this is not interpreted (kPa·s/L).
constexpr double kProcessablePredR5 = 4;

// The curves are sampled as the reference curves are, while below this (Hz).
constexpr double kCurveEnd = 21;

// A number the trial has. One that is not finite counts as absent, so that it can reach
// neither a statistic nor a record.
std::optional<double> present(const std::optional<double>& v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// Absent as soon as one side is absent. The result goes through present again because two finite
// numbers can still overflow to infinity.
std::optional<double> difference(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return std::nullopt;
  return present(*a - *b);
}

std::optional<double> magnitude(std::optional<double> v) {
  if (!v) return std::nullopt;
  return std::abs(*v);
}

// A frequency the trial lacks reads as an empty InExMean. That value is static so the returned
// reference stays valid; otherwise the reference points into the map, which must outlive it.
const model::InExMean& at(const json::Map<model::InExMean>& map, int64_t hz) {
  static const model::InExMean kNothing;
  const auto it = map.find(hz);
  return it == map.end() ? kNothing : it->second;
}

// A missing frequency reads as a rate of 0, so it can never raise the level of a trial.
double rateAt(const json::Map<double>& map, int64_t hz) {
  const auto it = map.find(hz);
  return it == map.end() ? 0 : it->second;
}

// A rate as the report lists carry it; a rate that is not finite is an absent one.
double listed(double rate) { return std::isfinite(rate) ? rate : missingValue; }

// Turns fractions into percentages, 0.25 into 25. Without a map every frequency carries
// missingValue, while a map that merely lacks a frequency gives 0 there.
RateMap percentMap(const json::Map<double>* rates) {
  RateMap out;
  for (int64_t hz : kRateFrequencies) {
    out[hz] = rates == nullptr ? missingValue : listed(rateAt(*rates, hz) * 100);
  }
  return out;
}

// Unlike percentMap, this keeps every frequency of the map and leaves the rates as fractions.
RateMap copyOf(const json::Map<double>& rates) {
  RateMap out;
  for (const auto& [hz, rate] : rates) out[hz] = listed(rate);
  return out;
}

// Counters and index lists of one kind of rate (blocking or coughing).
struct LevelSinks {
  // The pointers lead into the FotMetrics being filled and own nothing; a LevelSinks lives only
  // for one classify call.
  int64_t* without;
  int64_t* with;
  int64_t* significant;
  std::vector<int64_t>* with_indices;
  std::vector<int64_t>* significant_indices;
  std::vector<RateMap>* maps;
};

// The level of one trial's rate map; a trial without a map is level 0 and is not counted.
int classify(const json::Map<double>& rates, int64_t trial, const LevelSinks& sinks) {
  // Nothing is appended for such a trial, so the list of maps can be shorter than the list of
  // trials and its positions are not trial indices.
  if (rates.IsNull()) return 0;
  sinks.maps->push_back(copyOf(rates));
  const int level = internal::rateLevel(rates);
  // The three outcomes exclude each other: a significant trial is not also counted or listed under
  // "with", and a trial of level 0 is counted but its index is not listed.
  switch (level) {
    case 0: ++*sinks.without; break;
    case 1:
      sinks.with_indices->push_back(trial);
      ++*sinks.with;
      break;
    default:
      sinks.significant_indices->push_back(trial);
      ++*sinks.significant;
      break;
  }
  return level;
}

// Appends to all three lists of a row on each call, so one position means the same trial in each
// of them. The means rely on this, since indices chosen from R5 are applied to the other rows.
void file(FotMetrics& m, size_t row, std::optional<double> value, bool usable) {
  m.Trials.All[row].push_back(value ? *value : missingValue);
  const bool used = usable && value.has_value();
  m.Trials.Usable[row].push_back(used ? *value : missingValue);
  m.Trials.Used[row].push_back(used);
}

// Compares member pointers rather than row numbers, so the gate follows the fields if their order
// changes. The int in FotRows<int> only serves to name the members.
bool isGatedRow(size_t row) {
  using R = FotRows<int>;
  const auto members = R::Members();
  for (auto gated : {&R::Fres, &R::Ax5, &R::Ax5In, &R::Ax5Ex, &R::Dax5}) {
    if (members[row] == gated) return true;
  }
  return false;
}

// Adds one trial to the running totals and lists. The rates are classified first because their
// combined code decides whether the values count as usable; trial is the position in the phase's
// list and is what the index lists store.
void evaluateTrial(FotMetrics& m, const model::MeasurementOrVerification& item, int64_t trial,
                   bool age_gate_open) {
  ++m.NumberOfTrials;
  const model::FotValues& values = item.GetFotValues();
  FotTrials& t = m.Trials;

  const int blocking = classify(values.BlockingRate, trial,
                                {&m.NumberOfTrialsWithoutBlocking, &m.NumberOfTrialsWithBlocking,
                                 &m.NumberOfTrialsWithSignificantBlocking, &t.TrialsWithBlocking,
                                 &t.TrialsWithSignificantBlocking, &t.BlockingRate});
  const int coughing = classify(values.CoughingRate, trial,
                                {&m.NumberOfTrialsWithoutCoughing, &m.NumberOfTrialsWithCoughing,
                                 &m.NumberOfTrialsWithSignificantCoughing, &t.TrialsWithCoughing,
                                 &t.TrialsWithSignificantCoughing, &t.CoughingRate});

  // Tens digit for blocking, units digit for coughing: blocking 1 with coughing 2 gives 12, which
  // artifactClass takes as significant.
  const int code = 10 * blocking + coughing;
  const ArtifactClass cls = internal::artifactClass(code);
  switch (cls) {
    case ArtifactClass::kNone:
      t.TrialsWithoutArtifact.push_back(trial);
      ++m.NumberOfTrialsWithoutArtificat;
      break;
    case ArtifactClass::kArtifact:
      t.TrialsWithArtifact.push_back(trial);
      ++m.NumberOfTrialsWithArtificat;
      break;
    case ArtifactClass::kSignificant:
      t.TrialsWithSignificantArtifact.push_back(trial);
      ++m.NumberOfTrialsWithSignificantArtificat;
      break;
  }
  t.TrialsQuality.push_back(internal::qualityLetter(cls));

  const FotRows<std::optional<double>> v = internal::trialValues(values);
  const bool usable = internal::isUsable(code, v.X5, v.R5);
  for (size_t row = 0; row < FotRows<double>::kCount; ++row) {
    // The gate depends on the patient, so it is the same for every trial of the phase: a gated row
    // is either filled for all trials or stays empty, and an empty row gets no mean.
    if (isGatedRow(row) && !age_gate_open) continue;
    file(m, row, v[row], usable);
  }
  // isUsable lets a trial without R5 pass, but the averaging starts from R5, so only trials that
  // have it are counted here.
  if (usable && v.R5) ++m.NumberOfTrialsUsable;

  t.All.Datetime.push_back(item.GetCreatedAt());
  t.All.IsPrn.push_back(item.GetFotTransformedData().Frequencies.size() == 1);
  t.All.Blocking.push_back(
      percentMap(values.BlockingRate.IsNull() ? nullptr : &values.BlockingRate));
  t.All.Coughing.push_back(
      percentMap(values.CoughingRate.IsNull() ? nullptr : &values.CoughingRate));
}

}  // namespace

namespace internal {

// The worst frequency decides. Rates of 0.05, 0.2 and 0 give level 1, and a single 0.5 gives level
// 2; exactly 0.1 is already level 1.
int rateLevel(const json::Map<double>& rates) {
  bool below_minor = true, below_significant = true;
  for (int64_t hz : kRateFrequencies) {
    const double r = rateAt(rates, hz);
    // A rate that is not a number is below nothing: the trial counts as significant.
    below_minor = below_minor && r < 0.1;
    below_significant = below_significant && r < 0.5;
  }
  return below_minor ? 0 : below_significant ? 1 : 2;
}

// The default covers every code with a 2 in it: 2, 12, 20, 21 and 22.
ArtifactClass artifactClass(int artifact_code) {
  switch (artifact_code) {
    case 0: return ArtifactClass::kNone;
    case 1:
    case 10:
    case 11: return ArtifactClass::kArtifact;
    default: return ArtifactClass::kSignificant;
  }
}

char qualityLetter(ArtifactClass c) {
  switch (c) {
    case ArtifactClass::kNone: return 'A';
    case ArtifactClass::kArtifact: return 'U';
    case ArtifactClass::kSignificant: break;
  }
  return 'N';
}

// An absent X5 or R5 does not disqualify the trial, and a value exactly at its limit still passes.
bool isUsable(int artifact_code, std::optional<double> x5, std::optional<double> r5) {
  if (artifactClass(artifact_code) == ArtifactClass::kSignificant) return false;
  if (x5 && *x5 > kUsableX5Above) return false;
  if (r5 && *r5 > kUsableR5Above) return false;
  return true;
}

// Collects the values of one trial in row form, with each non-finite number dropped. The
// differences are built from the filtered rows, so they are absent whenever one of their operands
// is.
FotRows<std::optional<double>> trialValues(const model::FotValues& values) {
  const model::InExMean& r5 = at(values.Resistances, 5);
  const model::InExMean& x5 = at(values.Reactances, 5);
  FotRows<std::optional<double>> v;
  v.R5 = present(r5.Mean);
  v.R5In = present(r5.In);
  v.R5Ex = present(r5.Ex);
  v.R10 = present(at(values.Resistances, 10).Mean);
  v.R20 = present(at(values.Resistances, 20).Mean);
  v.DR5R20 = difference(v.R5, v.R20);
  v.X5 = present(x5.Mean);
  v.X5In = present(x5.In);
  v.X5Ex = present(x5.Ex);
  v.Dx5 = difference(v.X5In, v.X5Ex);
  v.X10 = present(at(values.Reactances, 10).Mean);
  v.X20 = present(at(values.Reactances, 20).Mean);
  // A resonance frequency of 0 counts as not found. The Ax rows below then stay absent too, even
  // if the trial carries Ax values.
  if (values.Fres.Value != 0) v.Fres = present(values.Fres.Value);
  if (v.Fres) {
    v.Ax5 = magnitude(present(values.Ax.Mean));
    v.Ax5In = magnitude(present(values.Ax.In));
    v.Ax5Ex = magnitude(present(values.Ax.Ex));
    // Ex minus In, the reverse of Dx5, and taken on magnitudes: Ax of -0.5 (Ex) and -0.3 (In)
    // gives 0.2.
    v.Dax5 = difference(v.Ax5Ex, v.Ax5In);
  }
  return v;
}

// The absolute value makes the curve fall or stay level as f grows, whatever sign the fit gives
// p[1]. With p = {2, -1} and f = 5 the result is 2 + 1 / 1.373, about 2.73. f must be above 0,
// since atan(0) is 0.
double resistanceModel(double f, std::span<const double> p) {
  return p[0] + std::abs(p[1]) / std::atan(f);
}

// Fits a model of two parameters through the means at 5, 10 and 20 Hz and samples it for plotting.
std::optional<PlotXYFloat> fitCurve(const numeric::ModelFunction& model, double y5, double y10,
                                    double y20) {
  fot_reference::CurvePoints points;
  points.Add(5, y5);
  points.Add(10, y10);
  points.Add(20, y20);
  auto fit = fot_reference::FitCurve(model, fot_reference::kTwoParameterStart, points);
  // A failed fit leaves the curve absent, which makes the phase not processable; the report
  // itself goes on.
  if (!fit.ok()) return std::nullopt;
  numeric::SampledCurve sampled = fot_reference::SampleFit(*fit, kCurveEnd);
  // Parameters that fit can still give an infinite or NaN sample; one such point discards the
  // whole curve.
  for (double y : sampled.ys) {
    if (!std::isfinite(y)) return std::nullopt;
  }
  return PlotXYFloat{std::move(sampled.xs), std::move(sampled.ys)};
}

}  // namespace internal

// Evaluates all trials first, then averages, then fits, each stage reading what the one before
// left in m. Without a usable trial the means stay absent, so no curve is fitted and the phase is
// not processable.
FotMetrics GetMetrics(const std::vector<Item>& items,
                      const model::MeasurementOrVerification& current) {
  FotMetrics m;
  const model::Patient* patient = current.GetPatient();
  const bool age_gate_open = patient != nullptr && patient->Age > kAgeGate;

  for (size_t i = 0; i < items.size(); ++i) {
    PYRA_CHECK(items[i] != nullptr, "GetMetrics: the trial list holds no item");
    evaluateTrial(m, *items[i], static_cast<int64_t>(i), age_gate_open);
  }

  if (m.NumberOfTrialsUsable > 0) {
    // Without indices calculateMean picks up to three trials nearest to the median itself; their
    // positions then fix the trials for every other row.
    m.Mean.R5 = internal::calculateMean(m.Trials.Usable.R5, nullptr);
    if (m.Mean.R5) m.Indices = m.Mean.R5->Indices;
    for (size_t row = 1; row < FotRows<double>::kCount; ++row) {
      // Needed because calculateMean treats an empty index list as no list and would choose
      // separate trials for each row.
      if (m.Indices.empty()) break;
      m.Mean[row] = internal::calculateMean(m.Trials.Usable[row], &m.Indices);
    }
  }

  // Set even when neither fit is possible, so that Curve can be dereferenced below.
  m.Curve = FotCurve{};
  const auto& mean = m.Mean;
  if (mean.R5 && mean.R10 && mean.R20) {
    m.Curve->R = internal::fitCurve(internal::resistanceModel, mean.R5->Value, mean.R10->Value,
                                    mean.R20->Value);
  }
  if (mean.X5 && mean.X10 && mean.X20) {
    m.Curve->X = internal::fitCurve(fot_reference::LogarithmicModel, mean.X5->Value,
                                    mean.X10->Value, mean.X20->Value);
  }

  // Both curves are required, which in turn needs the means of R and X at all three frequencies.
  m.Processable = m.Curve->R.has_value() && m.Curve->X.has_value();
  const model::FotReferences* references = current.GetFotReferences();
  if (references != nullptr && references->Values.R5 &&
      references->Values.R5->Pred > kProcessablePredR5) {
    m.Processable = false;
  }
  return m;
}

}  // namespace pyra::report::fot
