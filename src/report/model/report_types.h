#pragma once

// The records that carry one visit's report data from the report calculations to the
// renderer. They live in memory only and are never written as JSON.
//
// Absent and present differ wherever a field is optional: an empty Tag is a set tag, and a
// Zscore may hold a tag without a value.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "model/measurement_or_verification.h"
#include "model/references.h"
#include "model/spiro_values.h"

#if defined(__FAST_MATH__)
#error "fast-math flushes subnormals to zero and breaks missingValue; build without it"
#endif

namespace pyra::report {

// Marks an absent trial value inside the per-trial lists, so that a list keeps one entry per
// trial. The smallest positive subnormal double; compared by exact equality, skipped by every
// statistic. Flush-to-zero would turn it into 0, which the build refuses.
inline constexpr double missingValue = std::numeric_limits<double>::denorm_min();
static_assert(missingValue > 0.0, "subnormal doubles are flushed to zero");
inline bool IsMissing(double v) { return v == missingValue; }

// The two readings of a number in the report. Printing: absent, missingValue and a number
// that is not finite print nothing (an infinite z-score prints its tag instead, see the
// renderer's zscoreText). Deciding: only absent and NaN are absent; an infinite value
// compares as the number it is, so an infinite z-score counts as the most abnormal value.
inline std::optional<double> Printable(const std::optional<double>& v) {
  if (!v || IsMissing(*v) || !std::isfinite(*v)) return std::nullopt;
  return v;
}
inline std::optional<double> Decidable(const std::optional<double>& v) {
  if (!v || std::isnan(*v)) return std::nullopt;
  return v;
}

// A phase that is there and whose trials can be evaluated (FOT and spirometry metrics).
template <typename Metrics>
bool Processable(const std::optional<Metrics>& phase) {
  return phase && phase->Processable;
}

// The items of a report are views into the visit document the report is built from; that
// document must outlive the records.
using Item = const model::MeasurementOrVerification*;

// One row of every FOT parameter, in the table order. T is what each row holds.
template <typename T>
struct FotRows {
  T R5, R5In, R5Ex, R10, R20, DR5R20, X5, X5In, X5Ex, X10, X20, Ax5, Ax5In, Ax5Ex, Dx5, Dax5, Fres;

  static constexpr size_t kCount = 17;
  // The rows in their order, for code that treats them alike.
  static constexpr std::array<T FotRows::*, kCount> Members() {
    return {&FotRows::R5,     &FotRows::R5In, &FotRows::R5Ex,  &FotRows::R10,   &FotRows::R20,
            &FotRows::DR5R20, &FotRows::X5,   &FotRows::X5In,  &FotRows::X5Ex,  &FotRows::X10,
            &FotRows::X20,    &FotRows::Ax5,  &FotRows::Ax5In, &FotRows::Ax5Ex, &FotRows::Dx5,
            &FotRows::Dax5,   &FotRows::Fres};
  }
  static constexpr std::array<const char*, kCount> Names() {
    return {"R5",  "R5In", "R5Ex", "R10",   "R20",   "DR5R20", "X5",   "X5In", "X5Ex",
            "X10", "X20",  "Ax5",  "Ax5In", "Ax5Ex", "Dx5",    "Dax5", "Fres"};
  }
  T& operator[](size_t i) { return this->*Members()[i]; }
  const T& operator[](size_t i) const { return this->*Members()[i]; }
};

// Row labels and unit labels of the FOT tables (25 each).
struct FotRowTexts {
  std::string R5, R5In, R5Ex, R10, R20, DR5R20, X5, X5In, X5Ex, X10, X20, Ax5, Ax5In, Ax5Ex, DX5,
      DAx5, Fres, Date, Time, Blocking, Coughing, CoV, Quality, Mean, Grading;
};

// Row labels of the spirometry tables (27).
struct SpiroRowHeaders {
  std::string Fev1, Fev3, Fev6, Fvc, RFev1Fev3, RFev1Fvc, Pef, Fef25, Fef50, Fef75, Fef2575, Ivc,
      Fet, Bev, Date, Time, Quality, Grading, P1L, Pef1L, Eofe, Fivc, Sres, QFev1, QFvc, FlowRange,
      VolumeRange;
};

// Unit labels of the first twenty spirometry rows, Fev1 to Pef1L.
struct SpiroRowHeaderUnits {
  std::string Fev1, Fev3, Fev6, Fvc, RFev1Fev3, RFev1Fvc, Pef, Fef25, Fef50, Fef75, Fef2575, Ivc,
      Fet, Bev, Date, Time, Quality, Grading, P1L, Pef1L;
};

// One averaged FOT parameter.
struct FotMetric {
  double Value = 0;  // the mean
  double Sd = 0;     // sample standard deviation (n - 1)
  double Cov = 0;    // Sd / Value, a fraction
  std::optional<double> Median;
  std::optional<std::vector<double>> Nearest;  // the values averaged
  std::vector<int64_t> Indices;                // their trial indices
};

// The values nearest to the median and their mean.
struct FotMedian {
  double Mean = 0;
  std::optional<double> Median;
  std::optional<std::vector<double>> Nearest;
  std::vector<int64_t> Indices;  // positions in the input
};

struct PlotXYFloat {
  std::vector<double> X, Y;
};
struct PlotXYInt {
  std::vector<int64_t> X, Y;
};

// The fitted resistance and reactance curves over frequency.
struct FotCurve {
  std::optional<PlotXYFloat> R, X;
};

// Rate maps: frequency in Hz to percent.
using RateMap = std::map<int64_t, double>;

struct FotTrialsAll : FotRows<std::vector<double>> {
  std::vector<bool> Inflection;
  std::vector<RateMap> Blocking, Coughing;
  std::vector<Time> Datetime;
  std::vector<bool> IsPrn;
};

struct FotTrialsUsable : FotRows<std::vector<double>> {
  std::vector<bool> Inflection;
};

struct FotTrials {
  FotTrialsAll All;
  FotTrialsUsable Usable;
  FotRows<std::vector<bool>> Used;
  std::vector<RateMap> BlockingRate, CoughingRate;
  std::vector<int64_t> TrialsWithoutArtifact, TrialsWithArtifact, TrialsWithSignificantArtifact,
      TrialsWithBlocking, TrialsWithSignificantBlocking, TrialsWithCoughing,
      TrialsWithSignificantCoughing;
  std::vector<int64_t> TrialsQuality;  // 'A', 'U' or 'N' per trial
};

// The evaluation of the FOT trials of one phase. Counter names are spelled as the report
// pages and the interpretation know them.
struct FotMetrics {
  bool Processable = false;
  int64_t NumberOfTrials = 0;
  int64_t NumberOfTrialsUsable = 0;
  int64_t NumberOfTrialsWithoutArtificat = 0;
  int64_t NumberOfTrialsWithoutBlocking = 0;
  int64_t NumberOfTrialsWithoutCoughing = 0;
  int64_t NumberOfTrialsWithArtificat = 0;
  int64_t NumberOfTrialsWithBlocking = 0;
  int64_t NumberOfTrialsWithCoughing = 0;
  int64_t NumberOfTrialsWithSignificantArtificat = 0;
  int64_t NumberOfTrialsWithSignificantBlocking = 0;
  int64_t NumberOfTrialsWithSignificantCoughing = 0;
  FotRows<std::optional<FotMetric>> Mean;
  std::vector<int64_t> Indices;
  std::optional<FotCurve> Curve;
  FotTrials Trials;
};

// One z-score. Tag is "<-2", ">6", ">2", "<-6" or the empty text; Value may be absent while
// Tag is set.
struct Zscore {
  std::optional<double> Value;
  std::optional<std::string> Tag;
};

struct FotZScoresValues {
  std::optional<Zscore> R5, R10, R20, DR5R20, X5, X10, X20, Ax5, Fres;
};
struct FotZScores {
  std::optional<FotZScoresValues> Pre, Post;
};

struct SpiroZScoresValues {
  std::optional<Zscore> Fev1, Fvc, RFev1Fvc, Pef;
};
struct SpiroZScores {
  std::optional<SpiroZScoresValues> Pre, Post;
};

// PRE to POST changes in percent.
struct FotPrePost {
  std::optional<double> R5, R20, X5, Ax5, Fres;
};

// PRE to POST changes; the two Milliliter fields hold POST minus PRE in litres.
struct SpiroPrePost {
  std::optional<double> FvcPercent, FvcMilliliter, Fev1Percent, Fev1Milliliter, RFev1FvcPercent,
      PefPercent;
};

struct FotGrading {
  std::optional<std::string> Pre, Post;
  std::optional<std::string> CurrentGrading;  // the phase the report leads with
  bool CurrentProcessable = false;
  int64_t CurrentCount = 0;
  std::vector<std::string> Gradings;  // the present grades, PRE first
};

struct SpiroGrading {
  std::optional<std::string> Fev1, Fvc;
};

struct SpiroGradings {
  std::optional<SpiroGrading> Pre, Post;
  std::optional<SpiroGrading> CurrentGrading;
  bool CurrentProcessable = false;
  int64_t CurrentCount = 0;
  std::vector<std::string> Gradings;
};

// A flow/volume plot (x volume in mL, y flow in mL/s) or a volume/time plot (x time in ms,
// y volume in mL), with the sample ranges of the forced and the two inspiratory manoeuvres.
struct SpiroCurve {
  std::optional<PlotXYInt> Plot;
  model::SpiroTransformedDataIndices FvcIndices, IvcaIndices, IvcbIndices;
};
using SpiroFVCurve = SpiroCurve;
using SpiroVTCurve = SpiroCurve;

struct SpiroCurves {
  std::optional<SpiroFVCurve> FV;
  std::optional<SpiroVTCurve> VT;
};

struct SpiroAcceptability {
  bool Fev1 = false, Fvc = false, Fivc = false, Bev = false, Eofe = false, Sres = false,
       FlowRange = false, VolumeRange = false;
  std::string QFev1, QFvc;  // the trial's marks for FEV1 and FVC
};

// One spirometry manoeuvre.
struct SpiroTrial {
  std::optional<std::string> Label;
  std::optional<model::SpiroValue> Ivc, Fet, Fev1, Fev3, Fev6, Fvc, Pef, Fef2575, Fef75, Ve,
      RFev1Fvc, RFev1Fev3, RBevFvc, MeanDevRes, Bev;
  std::optional<bool> EofePlateau;
  bool RangeExcess = false;
  std::optional<Time> Datetime;
  SpiroAcceptability Acceptability;
  double FEV1_BEST_10_Percent = 0, FVC_BEST_10_Percent = 0, D_FEV1_BEST_FEV1 = 0,
         D_FVC_BEST_FVC = 0, FVC_5_Percent = 0, D_FIVC_FVC = 0;
  bool SRES = false;
  double THRESHOLD_BEV = 0, THRESHOLD_FEV1 = 0, THRESHOLD_FVC = 0, THRESHOLD_FIVC = 0,
         S_FVC_FEV1 = 0;
  SpiroCurves Curves;
};

// The evaluation of the spirometry manoeuvres of one phase.
struct SpiroMetrics {
  bool Processable = false;
  int64_t NumberOfTrials = 0, NumberOfTrialsUsable = 0, NumberOfTrialsAcceptable = 0;
  std::vector<int64_t> BestCurveArray;  // trial indices in curve order, the best first
  std::optional<double> Fev1;
  std::vector<double> Fev1Acceptable, Fev1Usable;
  std::optional<double> Fev3;
  std::optional<double> Fvc;
  std::vector<double> FvcAcceptable, FvcUsable;
  std::optional<double> RFev1Fvc;  // percent
  std::optional<double> RFev1Fev3, Fev6, Pef, Fef25, Fef75, Fef2575, Ivc;
  std::string BestFev1Grade;
  int64_t BestFev1Index = 0, BestFev6Index = 0;
  std::string BestFvcGrade;
  int64_t BestFvcIndex = 0;
  std::string BestCurveGrade;
  int64_t BestCurveIndex = 0, BestIvcIndex = 0, BestPefIndex = 0, BestFef2575Index = 0,
          BestFef75Index = 0;
  std::optional<double> Fet;
  std::optional<int64_t> BtpsIn;  // the BTPS factor times 100
  SpiroCurves Curves;
  struct {
    std::vector<SpiroTrial> All;
  } Trials;
  std::optional<std::vector<Item>> Measurements;  // the phase's items
};

template <typename Metrics>
struct PrePostMetrics {
  std::optional<Metrics> Pre, Post;
};

struct FotReportParameters {
  FotRowTexts RowHeaders;
  FotRowTexts RowHeaderUnits;
  std::optional<model::FotReferences> References;
  PrePostMetrics<FotMetrics> Metrics;
  FotZScores Zscores;
  struct {
    std::optional<FotPrePost> PrePost;
  } Diff;
  std::optional<FotGrading> Grading;
};

struct SpiroReportParameters {
  SpiroRowHeaders RowHeaders;
  SpiroRowHeaderUnits RowHeaderUnits;
  std::optional<model::SpiroReferences> References;
  PrePostMetrics<SpiroMetrics> Metrics;
  SpiroZScores Zscores;
  struct {
    std::optional<SpiroPrePost> PrePost;
  } Diff;
  std::optional<SpiroGradings> Grading;
};

// The short answer.
struct QuickResponse {
  std::string Type;  // "Fot" or "Spiro"
  std::vector<std::string> Statement;
  std::string Advice;  // never set
  std::string Grades;  // grade letters joined without separator
  bool Processable = false;
  int64_t Count = 0;
};

// The verdict of one device verification.
struct VerificationResult {
  bool Passed = false;
  std::string Mode;  // "FOT_SF", "FOT_PRN" or "SPIRO"
  std::map<std::string, std::optional<double>> Values;
};

struct TypeTestingVerificationResultFot {
  std::optional<double> R5, R10, R20, X5, X10, X20;
};
struct TypeTestingVerificationResultSpiro {
  std::optional<double> VolumeEx, VolumeIn;
};

// The per-device report header, read from the renderer's embedded table.
struct CustomSignature {
  std::string Physician, Physician2, Date;
};
struct CustomRecord {
  std::optional<std::string> Header;
  std::optional<CustomSignature> Signature;
};

}  // namespace pyra::report
