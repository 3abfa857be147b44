// z-scores of the best spirometry values against the patient's reference values.

#include <cmath>

#include "report/spiro/internal.h"
#include "report/spiro/spiro.h"

namespace pyra::report::spiro {

namespace {

constexpr double kUpperTag = 2;
constexpr double kLowerTag = -6;

// A z of exactly 2 or -6 gets no tag, since both comparisons are strict. NaN and infinity are
// turned away first, so the entry stays absent.
std::optional<Zscore> tagged(double z) {
  if (!std::isfinite(z)) return std::nullopt;
  Zscore s;
  s.Value = z;
  if (z > kUpperTag) {
    s.Tag = ">2";
  } else if (z < kLowerTag) {
    s.Tag = "<-6";
  }
  return s;
}

// A value can be present and still hold the missing marker, which must not be scored as a number.
bool usable(const std::optional<double>& v) { return v && !IsMissing(*v); }

}  // namespace

namespace internal {

std::optional<Zscore> getZScoreLS(const model::SpiroReferenceValueLlnLS& reference, double value) {
  // With Pred 4, L 1 and S 0.1 a value of 3 gives (0.75 - 1) / 0.1 = -2.5. An L of 0 divides 0 by
  // 0, and the NaN leaves the entry absent.
  const double z =
      (std::pow(value / reference.Pred, reference.L) - 1) / (reference.L * reference.S);
  return tagged(z);
}

std::optional<Zscore> getZScoreSd(const model::SpiroReferenceValueLlnSd& reference, double value) {
  // An SD of 0 gives no finite quotient, so tagged() drops the entry.
  return tagged((value - reference.Pred) / reference.SD);
}

}  // namespace internal

std::optional<SpiroZScoresValues> GetZScores(const model::SpiroReferences& references,
                                             const std::optional<SpiroMetrics>& metrics) {
  if (!metrics || !metrics->Processable) return std::nullopt;
  const model::SpiroReferenceValues& r = references.Values;
  using internal::getZScoreLS;
  using internal::getZScoreSd;
  SpiroZScoresValues z;
  if (r.Fev1 && usable(metrics->Fev1)) z.Fev1 = getZScoreLS(*r.Fev1, *metrics->Fev1);
  if (r.Fvc && usable(metrics->Fvc)) z.Fvc = getZScoreLS(*r.Fvc, *metrics->Fvc);
  // The best ratio is in percent, its reference a fraction.
  if (r.RFev1Fvc && usable(metrics->RFev1Fvc)) {
    z.RFev1Fvc = getZScoreLS(*r.RFev1Fvc, *metrics->RFev1Fvc / 100);
  }
  if (r.Pef && usable(metrics->Pef)) z.Pef = getZScoreSd(*r.Pef, *metrics->Pef);
  return z;
}

}  // namespace pyra::report::spiro
