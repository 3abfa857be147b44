// The evaluation of the spirometry manoeuvres of one phase: corrected values per trial,
// acceptability, the trial marks, the best values and the best curve.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "calib/store.h"
#include "report/spiro/internal.h"
#include "report/spiro/limits.h"
#include "report/spiro/spiro.h"

namespace pyra::report::spiro {

namespace {

using namespace limits;

const char kA[] = "A";
const char kU[] = "U";
const char kN[] = "N";

struct Corrections {
  double in = 1, ex = 1;
};

// An item without a device serial has no device record to correct with.
Corrections volumeCorrections(const model::MeasurementOrVerification& current,
                              const CalibrationLookup& findCalibration) {
  const std::string& serial = current.GetVub().Serial;
  if (serial.empty()) return {};
  const calib::CalibData record = findCalibration(serial);
  return {record.Volume.AbsCorr.In, record.Volume.AbsCorr.Ex};
}

// A stored value of exactly 0 was not computed.
std::optional<model::SpiroValue> present(const model::SpiroValue& v) {
  if (v.Value == 0) return std::nullopt;
  return v;
}

model::SpiroValue value(std::string unit, double v) { return {std::move(unit), v}; }

bool valid(const std::optional<model::SpiroValue>& v) { return v && !IsMissing(v->Value); }

// The marker of an invalid value is kept as it is: scaled it would become another number.
model::SpiroValue corrected(model::SpiroValue v, double factor) {
  if (!IsMissing(v.Value)) v.Value *= factor;
  return v;
}

const std::vector<double>* firstList(const json::List<json::List<double>>& lists) {
  return lists.empty() ? nullptr : &lists.front();
}

// The forced expiration's duration in seconds, from the time list where the manoeuvre's
// range lies on it, so that a device of another sample period is timed right too.
double expirationSeconds(const model::SpiroTransformedDataIndices& range,
                         const std::vector<double>* time) {
  if (time != nullptr && range.Start >= 0 && range.End >= range.Start &&
      static_cast<uint64_t>(range.End) < time->size()) {
    return ((*time)[static_cast<size_t>(range.End)] - (*time)[static_cast<size_t>(range.Start)]) /
           1000;
  }
  return static_cast<double>(range.End - range.Start) / kSamplesPerSecond;
}

SpiroCurve curveOf(std::optional<PlotXYInt> plot, const model::SpiroValues& v) {
  SpiroCurve c;
  c.Plot = std::move(plot);
  c.FvcIndices = v.FvcIndices;
  c.IvcaIndices = v.IvcaIndices;
  c.IvcbIndices = v.IvcbIndices;
  return c;
}

// Step one: the trial's own values, before anything is compared across the phase.
SpiroTrial makeTrial(const model::MeasurementOrVerification& item, size_t index,
                     std::optional<double> btps, const Corrections& k) {
  const model::SpiroValues& v = item.GetSpiroValues();
  const model::SpiroTransformedData& data = item.GetSpiroTransformedData();
  const std::vector<double>* flow = firstList(data.Flow);
  const std::vector<double>* time = firstList(data.Time);
  const std::vector<double>* volume = firstList(v.Volume);

  SpiroTrial t;
  t.Label = std::to_string(index + 1);
  const double ivc = std::max(v.IVCA.Value * k.in, v.IVCB.Value * k.in);
  if (btps && std::isfinite(ivc * *btps)) t.Ivc = value("L", ivc * *btps);
  const double fet = expirationSeconds(v.FvcIndices, time);
  t.Fet = value("s", fet);

  if (auto fev1 = present(v.FEV1)) t.Fev1 = corrected(*fev1, k.ex);
  if (auto fev3 = present(v.FEV3)) {
    if (fet < 3) fev3->Value = missingValue;
    t.Fev3 = corrected(*fev3, k.ex);
  }
  if (auto fev6 = present(v.FEV6)) {
    if (fet < 6) fev6->Value = missingValue;
    t.Fev6 = corrected(*fev6, k.ex);
  }
  if (auto fvc = present(v.FVC)) {
    if ((fet < 6 && !v.Plateau) || fet < 3) fvc->Value = missingValue;
    t.Fvc = corrected(*fvc, k.ex);
  }
  t.Pef = present(v.PEF);
  t.Fef2575 = present(v.FEF2575);
  t.Fef75 = present(v.FEF75);
  t.Ve = present(v.VE);
  t.MeanDevRes = present(v.MeanDevRes);
  t.Bev = t.Ve;

  auto ratio = [](const std::optional<model::SpiroValue>& a,
                  const std::optional<model::SpiroValue>& b,
                  double scale) -> std::optional<model::SpiroValue> {
    if (!valid(a) || !valid(b)) return std::nullopt;
    const double r = a->Value * scale / b->Value * 100;
    if (!std::isfinite(r)) return std::nullopt;
    return value("%", r);
  };
  t.RFev1Fvc = ratio(t.Fev1, t.Fvc, 1);
  t.RFev1Fev3 = ratio(t.Fev1, t.Fev3, 1);
  t.RBevFvc = ratio(t.Ve, t.Fvc, 0.001);  // ml against litres

  t.EofePlateau = v.Plateau;
  t.RangeExcess = v.RangeExcess;
  t.Datetime = item.GetCreatedAt();

  if (volume != nullptr) {
    if (flow != nullptr) {
      if (auto p = internal::flowVolumePlot(*volume, *flow)) t.Curves.FV = curveOf(std::move(p), v);
    }
    if (time != nullptr) {
      if (auto p = internal::volumeTimePlot(*volume, *time)) t.Curves.VT = curveOf(std::move(p), v);
    }
  }
  t.Acceptability.QFev1 = kN;
  t.Acceptability.QFvc = kN;
  return t;
}

// Step three: thresholds and acceptability flags of every trial with FEV1, FVC and IVC.
// Returns whether the phase can be interpreted.
bool evaluate(std::vector<SpiroTrial>& trials, const model::Patient* patient) {
  bool any_fev1 = false, any_fvc = false;
  double best_fev1 = -std::numeric_limits<double>::infinity();
  double best_fvc = -std::numeric_limits<double>::infinity();
  for (const SpiroTrial& t : trials) {
    if (t.Fev1) {
      any_fev1 = true;
      best_fev1 = std::max(best_fev1, t.Fev1->Value);
    }
    if (t.Fvc) {
      any_fvc = true;
      best_fvc = std::max(best_fvc, t.Fvc->Value);
    }
  }
  if (!any_fev1 || !any_fvc) return false;

  const bool adult = patient != nullptr && patient->Age > kChildAge;
  const bool repeated = trials.size() >= 2;
  bool processable = false;
  for (SpiroTrial& t : trials) {
    if (!t.Fev1 || !t.Fvc || !t.Ivc) continue;
    const double fev1 = t.Fev1->Value, fvc = t.Fvc->Value, ivc = t.Ivc->Value;
    SpiroAcceptability& a = t.Acceptability;
    t.FEV1_BEST_10_Percent = 0.1 * best_fev1;
    t.FVC_BEST_10_Percent = 0.1 * best_fvc;
    t.D_FEV1_BEST_FEV1 = best_fev1 - fev1;
    t.D_FVC_BEST_FVC = best_fvc - fvc;
    t.FVC_5_Percent = 0.05 * fvc;
    t.D_FIVC_FVC = ivc - fvc;
    // Without a resistance reading the manoeuvre cannot be vouched for.
    t.SRES = t.MeanDevRes && !(t.MeanDevRes->Value > kMaxDeviceResistance);
    a.Sres = t.SRES;
    t.THRESHOLD_BEV = std::max(kMinBevThreshold, 1000 * t.FVC_5_Percent);
    // A stored BEV of 0 ml is a start without any back-extrapolated volume.
    const double bev = t.Bev ? t.Bev->Value : 0;
    a.Bev = bev <= t.THRESHOLD_BEV;
    a.FlowRange = t.Pef && t.Pef->Value <= kMaxPef && !t.RangeExcess;
    a.VolumeRange = fvc <= kMaxVolume && ivc <= kMaxVolume;
    if (adult) {
      t.THRESHOLD_FEV1 = kAdultThreshold;
      t.THRESHOLD_FVC = kAdultThreshold;
    } else {
      t.THRESHOLD_FEV1 = std::max(kChildThreshold, t.FEV1_BEST_10_Percent);
      t.THRESHOLD_FVC = std::max(kChildThreshold, t.FVC_BEST_10_Percent);
    }
    a.Fev1 = a.Sres && a.Bev && repeated && t.D_FEV1_BEST_FEV1 < t.THRESHOLD_FEV1;
    a.Fvc = a.Sres && a.Bev && repeated && t.D_FVC_BEST_FVC < t.THRESHOLD_FVC;
    t.THRESHOLD_FIVC = std::max(kMinFivcThreshold, t.FVC_5_Percent);
    a.Fivc = t.D_FIVC_FVC <= t.THRESHOLD_FIVC;
    const double fet = t.Fet ? t.Fet->Value : 0;
    a.Eofe = t.EofePlateau.value_or(false) || fet > kEofeSeconds || a.Fvc;
    t.S_FVC_FEV1 = fev1 + fvc;
    if (t.SRES || t.RangeExcess) processable = true;
  }
  return processable;
}

// The trial with the largest value of a quantity, the first on ties.
struct Best {
  std::optional<size_t> index;
  double value = 0;

  void consider(size_t i, const std::optional<model::SpiroValue>& v) {
    if (!valid(v)) return;
    if (!index || v->Value > value) {
      index = i;
      value = v->Value;
    }
  }
  std::optional<double> Value() const {
    if (!index) return std::nullopt;
    return value;
  }
  int64_t Index() const { return index ? static_cast<int64_t>(*index) : 0; }
};

double largest(const std::vector<double>& values) {
  return *std::max_element(values.begin(), values.end());
}

std::optional<double> largestOrNone(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  return largest(values);
}

bool isUsable(const SpiroAcceptability& a) {
  return (a.QFvc == kA && a.QFev1 == kU) || (a.QFvc == kU && a.QFev1 == kA) ||
         (a.QFvc == kU && a.QFev1 == kU);
}

std::optional<double> percent(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return std::nullopt;
  const double r = *a / *b * 100;
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

// The BTPS factor of the item's conditions, when finite, and its hundredfold cut to an integer
// on the metrics.
std::optional<double> phaseBtps(const model::MeasurementOrVerification& current, SpiroMetrics& m) {
  const model::Environment& env = current.GetEnvironment();
  const double btps_factor =
      internal::correctBTPSIn(env.Temperature, env.BarometricPressure, env.Humidity);
  const double btps_in = std::trunc(100 * btps_factor);
  if (std::isfinite(btps_in) && std::fabs(btps_in) < kMaxBtpsInHundredths) {
    m.BtpsIn = static_cast<int64_t>(btps_in);
  }
  if (!std::isfinite(btps_factor)) return std::nullopt;
  return btps_factor;
}

// The values that count for the phase's best values and the trials that hold them.
struct Candidates {
  std::vector<double> fev1, fvc, fev3;
  std::optional<size_t> best_fev1, best_fvc, best_curve;
  Best pef, fev6, fef2575, fef75, ivc;
};

// Marks every trial within range "A", "U" or "N", collects the candidates and orders the curves.
Candidates markTrials(SpiroMetrics& m) {
  Candidates c;
  double best_sum = 0;
  std::vector<SpiroTrial>& trials = m.Trials.All;
  for (size_t i = 0; i < trials.size(); ++i) {
    SpiroTrial& t = trials[i];
    SpiroAcceptability& a = t.Acceptability;
    const int64_t index = static_cast<int64_t>(i);
    if (!(a.VolumeRange && a.FlowRange)) continue;
    if (!valid(t.Fev1) || !valid(t.Fvc)) continue;
    const double fev1 = t.Fev1->Value, fvc = t.Fvc->Value;
    if (a.Sres && a.Bev) {
      a.QFev1 = a.QFvc = kA;
      if (!a.Eofe) a.QFvc = kU;
      if (!a.Fivc) a.QFev1 = a.QFvc = kU;
      if (a.QFev1 == kA) {
        m.BestFev1Grade = kA;
        if (!c.best_fev1 || fev1 > largest(c.fev1)) c.best_fev1 = i;
        c.fev1.push_back(fev1);
        if (valid(t.Fev3)) c.fev3.push_back(t.Fev3->Value);
      }
      if (a.QFvc == kA) {
        m.BestFvcGrade = kA;
        if (!c.best_fvc || fvc > largest(c.fvc)) c.best_fvc = i;
        c.fvc.push_back(fvc);
      }
      if (a.QFev1 == kA && a.QFvc == kA) {
        if (fev1 + fvc > best_sum) {
          best_sum = fev1 + fvc;
          c.best_curve = i;
          m.BestCurveGrade = kA;
          m.BestCurveArray.insert(m.BestCurveArray.begin(), index);
        } else {
          m.BestCurveArray.push_back(index);
        }
        ++m.NumberOfTrialsAcceptable;
      } else {
        m.BestCurveArray.push_back(index);
      }
      (a.QFev1 == kA ? m.Fev1Acceptable : m.Fev1Usable).push_back(fev1);
      (a.QFvc == kA ? m.FvcAcceptable : m.FvcUsable).push_back(fvc);
    } else if (!c.best_curve) {
      c.best_curve = i;
    }
    if (a.QFev1 != kN) {
      c.pef.consider(i, t.Pef);
      c.fev6.consider(i, t.Fev6);
      c.fef2575.consider(i, t.Fef2575);
      c.fef75.consider(i, t.Fef75);
    }
    c.ivc.consider(i, t.Ivc);
  }
  return c;
}

// Without an acceptable value of a quantity the usable ones stand in; the FEV3 candidates
// follow the FEV1 ones when `with_fev3`.
void standInUsable(const std::vector<SpiroTrial>& trials, std::vector<double>& list,
                   std::optional<size_t>& best, std::string& grade,
                   std::optional<model::SpiroValue> SpiroTrial::*field,
                   std::string SpiroAcceptability::*mark, std::vector<double>* fev3) {
  if (!list.empty()) return;
  double top = 0;
  for (size_t i = 0; i < trials.size(); ++i) {
    const SpiroTrial& t = trials[i];
    if (!valid(t.*field) || t.Acceptability.*mark != kU) continue;
    grade = kU;
    const double v = (t.*field)->Value;
    list.push_back(v);
    if (fev3 != nullptr && valid(t.Fev3)) fev3->push_back(t.Fev3->Value);
    if (!best || v > top) {
      best = i;
      top = v;
    }
  }
}

// Counts the usable trials; the first of them is the best curve when no acceptable one is.
void countUsable(SpiroMetrics& m, Candidates& c) {
  std::optional<size_t> first_usable;
  const std::vector<SpiroTrial>& trials = m.Trials.All;
  for (size_t i = 0; i < trials.size(); ++i) {
    const SpiroTrial& t = trials[i];
    if (!isUsable(t.Acceptability)) continue;
    ++m.NumberOfTrialsUsable;
    if (!first_usable && t.Fev1->Value + t.Fvc->Value > 0) first_usable = i;
  }
  if (m.BestCurveGrade != kA && first_usable) {
    c.best_curve = first_usable;
    m.BestCurveGrade = kU;
    const int64_t index = static_cast<int64_t>(*first_usable);
    auto& order = m.BestCurveArray;
    order.erase(std::remove(order.begin(), order.end(), index), order.end());
    order.insert(order.begin(), index);
  }
}

// PEF of a phase without any graded trial: the largest within the sensor's range, and only
// when the first trial stayed within it.
void ungradedPef(const std::vector<SpiroTrial>& trials, Best& pef) {
  bool graded = false;
  for (const SpiroTrial& t : trials) graded |= t.Acceptability.QFev1 != kN;
  if (graded || trials.empty() || trials.front().RangeExcess) return;
  for (size_t i = 0; i < trials.size(); ++i) {
    if (!trials[i].RangeExcess) pef.consider(i, trials[i].Pef);
  }
}

// The best values and their trials, and the best curve as that trial's own.
void bestValues(const Candidates& c, SpiroMetrics& m) {
  m.Fev1 = largestOrNone(c.fev1);
  m.Fev3 = largestOrNone(c.fev3);
  m.Fvc = largestOrNone(c.fvc);
  m.RFev1Fvc = percent(m.Fev1, m.Fvc);
  m.RFev1Fev3 = percent(m.Fev1, m.Fev3);
  m.Pef = c.pef.Value();
  m.Fef2575 = c.fef2575.Value();
  m.Fef75 = c.fef75.Value();
  m.Ivc = c.ivc.Value();
  m.BestFev1Index = c.best_fev1 ? static_cast<int64_t>(*c.best_fev1) : 0;
  m.BestFvcIndex = c.best_fvc ? static_cast<int64_t>(*c.best_fvc) : 0;
  m.BestCurveIndex = c.best_curve ? static_cast<int64_t>(*c.best_curve) : 0;
  m.BestIvcIndex = c.ivc.Index();
  m.BestFev6Index = c.fev6.Index();
  m.BestPefIndex = c.pef.Index();
  m.BestFef2575Index = c.fef2575.Index();
  m.BestFef75Index = c.fef75.Index();

  const size_t curve = c.best_curve.value_or(0);
  if (curve < m.Trials.All.size()) m.Curves.FV = m.Trials.All[curve].Curves.FV;
}

}  // namespace

SpiroMetrics GetMetrics(const std::vector<Item>& items,
                        const model::MeasurementOrVerification& current) {
  return GetMetrics(items, current, [](std::string_view serial) {
    return calib::FindCalibrationForDevice(serial);
  });
}

SpiroMetrics GetMetrics(const std::vector<Item>& items,
                        const model::MeasurementOrVerification& current,
                        const CalibrationLookup& findCalibration) {
  SpiroMetrics m;
  const std::optional<double> btps = phaseBtps(current, m);
  m.Measurements = items;
  const Corrections k = volumeCorrections(current, findCalibration);

  std::vector<SpiroTrial>& trials = m.Trials.All;
  trials.reserve(items.size());
  for (size_t g = 0; g < items.size(); ++g) trials.push_back(makeTrial(*items[g], g, btps, k));
  m.NumberOfTrials = static_cast<int64_t>(trials.size());
  m.Processable = evaluate(trials, current.GetPatient());

  Candidates c = markTrials(m);
  standInUsable(trials, c.fev1, c.best_fev1, m.BestFev1Grade, &SpiroTrial::Fev1,
                &SpiroAcceptability::QFev1, &c.fev3);
  standInUsable(trials, c.fvc, c.best_fvc, m.BestFvcGrade, &SpiroTrial::Fvc,
                &SpiroAcceptability::QFvc, nullptr);
  countUsable(m, c);
  ungradedPef(trials, c.pef);
  bestValues(c, m);
  return m;
}

}  // namespace pyra::report::spiro
