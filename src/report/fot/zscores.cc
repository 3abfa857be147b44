// The z-scores of a FOT phase's means against the patient's reference values, each on the
// scale of the reference model that gave the value.

#include <cmath>
#include <limits>

#include "report/fot/fot.h"
#include "report/fot/internal.h"

namespace pyra::report::fot {

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// The two rules mirror each other: kLowIsAbnormal leaves -2 to 6 untagged, kHighIsAbnormal leaves
// -6 to 2 untagged. The bounds themselves carry no tag.
enum class TagRule {
  kLowIsAbnormal,   // "<-2" below -2, ">6" above 6
  kHighIsAbnormal,  // ">2" above 2, "<-6" below -6
};

std::optional<std::string> tagOf(double z, TagRule rule) {
  if (rule == TagRule::kLowIsAbnormal) {
    if (z < -2) return "<-2";
    if (z > 6) return ">6";
  } else {
    if (z > 2) return ">2";
    if (z < -6) return "<-6";
  }
  return std::nullopt;
}

// An infinite z-score is kept: minus infinity under kLowIsAbnormal is stored with the tag "<-2".
Zscore scored(double z, TagRule rule) {
  // A NaN is never stored: such a z-score has neither value nor tag.
  if (std::isnan(z)) return {};
  return {z, tagOf(z, rule)};
}

// A result with a tag but no number, for values the model does not score.
Zscore fixedTag(const char* tag) { return {std::nullopt, std::string(tag)}; }

// ln x, with x <= 0 taken as -infinity where the model says so.
double lnOrMinusInfinity(double x) { return x <= 0 ? kMinusInfinity : std::log(x); }

// Resistance under the two models that score it by the signs of value and prediction.
double signedResistanceZ(double v, double p, double s) {
  // Logarithms of the magnitudes, since value and prediction may be negative; the branches below
  // restore the direction from the signs. For v = 0.4, p = 0.2 and s = 0.5 the result is (ln 4 -
  // ln 2) / 0.5, about 1.39. A zero on either side falls through to the last line.
  const double a = std::log(10 * std::abs(v));
  const double b = std::log(10 * std::abs(p));
  if (v > 0 && p < 0) return (a + b) / s;
  if (v < 0 && p < 0) return (b - a) / s;
  if (v < 0 && p > 0) return (-a - b) / s;
  return (a - b) / s;
}

// Log scale for every kind. A negative argument on the prediction's side makes the logarithm NaN,
// and scored then returns an empty result.
Zscore berger2021(std::string_view kind, double s, double p, double v) {
  if (kind == "r")
    return scored((lnOrMinusInfinity(10 * v) - std::log(10 * p)) / s, TagRule::kLowIsAbnormal);
  if (kind == "dr") {
    return scored((lnOrMinusInfinity(10 * v + 1) - std::log(10 * p + 1)) / s,
                  TagRule::kLowIsAbnormal);
  }
  // The shift by 4 keeps moderately negative reactances inside the logarithm: -0.2 gives ln 2,
  // while -0.4 and below become minus infinity.
  if (kind == "x") {
    return scored((lnOrMinusInfinity(10 * v + 4) - std::log(10 * p + 4)) / s,
                  TagRule::kHighIsAbnormal);
  }
  // Plain logarithm here: a negative value gives NaN and so no score, instead of minus infinity.
  if (kind == "ax" || kind == "fres") {
    return scored((std::log(10 * v) - std::log(10 * p)) / s, TagRule::kLowIsAbnormal);
  }
  return {};
}

Zscore colagero2013(std::string_view kind, double s, double p, double v) {
  if (kind == "r") return scored(signedResistanceZ(v, p, s), TagRule::kLowIsAbnormal);
  if (kind == "x") {
    // Prediction first, because the root grows as reactance falls; a lower value thus gets a lower
    // score. With v = -0.5, p = -0.1 and s = 0.2 this is (3.317 - 3.873) / 0.2, about -2.78.
    return scored((std::sqrt(10 - 10 * p) - std::sqrt(10 - 10 * v)) / s, TagRule::kHighIsAbnormal);
  }
  if (kind == "ax") {
    if (10 * v <= 0) return fixedTag("");
    return scored((std::sqrt(10 * v) - std::sqrt(10 * p)) / s, TagRule::kLowIsAbnormal);
  }
  if (kind == "fres") {
    // Only negative values are caught; a value of 0 is still scored.
    if (v < 0) return fixedTag("<-2");
    return scored((v - p) / s, TagRule::kLowIsAbnormal);
  }
  return {};
}

Zscore nowowiejska2008(std::string_view kind, double s, double p, double v) {
  if (kind == "r") return scored(signedResistanceZ(v, p, s), TagRule::kLowIsAbnormal);
  if (kind == "x") return scored((v - p) / s, TagRule::kHighIsAbnormal);
  if (kind == "ax") {
    if (10 * v <= 0 || s == 0) return fixedTag("");
    return scored((std::log(10 * v) - std::log(10 * p)) / s, TagRule::kLowIsAbnormal);
  }
  if (kind == "fres") {
    // Zero is caught together with negative values, unlike in colagero2013, because its logarithm
    // is not finite.
    if (10 * v <= 0) return fixedTag("<-2");
    return scored((std::log(10 * v) - std::log(10 * p)) / s, TagRule::kLowIsAbnormal);
  }
  return {};
}

}  // namespace

namespace internal {

// Picks the formula by the exact model name. An unknown model, or a kind the model does not cover,
// gives a Zscore with neither value nor tag. The limits play no part in any formula.
Zscore getZScoreFot(std::string_view model_id, std::string_view kind, double sd, double pred,
                    double /*uln*/, double /*lln*/, double value) {
  if (model_id == "Berger2021") return berger2021(kind, sd, pred, value);
  if (model_id == "Colagero2013") return colagero2013(kind, sd, pred, value);
  if (model_id == "Nowowiejska2008") return nowowiejska2008(kind, sd, pred, value);
  return {};
}

// Absent when the reference or the mean is absent, as opposed to a present but empty Zscore when
// the model cannot score the pair.
std::optional<Zscore> getZScoresHelperFot(const std::optional<model::FotReferenceValue>& ref,
                                          std::string_view kind,
                                          const std::optional<FotMetric>& metric) {
  if (!ref || !metric) return std::nullopt;
  return getZScoreFot(ref->Model, kind, ref->Sd, ref->Pred, ref->Uln, ref->Lln, metric->Value);
}

}  // namespace internal

// Each parameter is scored by the model named in its own reference value, so one phase can mix
// models. A phase that is not processable gets no scores at all, even where means exist.
std::optional<FotZScoresValues> GetZScoresFot(const std::optional<FotMetrics>& metrics,
                                              const model::FotReferences& references) {
  if (!metrics || !metrics->Processable) return std::nullopt;
  const model::FotReferenceValues& r = references.Values;
  const auto& m = metrics->Mean;
  using internal::getZScoresHelperFot;
  FotZScoresValues z;
  z.R5 = getZScoresHelperFot(r.R5, "r", m.R5);
  z.R10 = getZScoresHelperFot(r.R10, "r", m.R10);
  z.R20 = getZScoresHelperFot(r.R20, "r", m.R20);
  // Only berger2021 knows the kind "dr"; under the other two models this score is present but
  // empty.
  z.DR5R20 = getZScoresHelperFot(r.DR5R20, "dr", m.DR5R20);
  z.X5 = getZScoresHelperFot(r.X5, "x", m.X5);
  z.X10 = getZScoresHelperFot(r.X10, "x", m.X10);
  z.X20 = getZScoresHelperFot(r.X20, "x", m.X20);
  z.Ax5 = getZScoresHelperFot(r.Ax5, "ax", m.Ax5);
  z.Fres = getZScoresHelperFot(r.Fres, "fres", m.Fres);
  return z;
}

}  // namespace pyra::report::fot
