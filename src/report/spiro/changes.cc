// The PRE to POST changes of the best spirometry values.

#include <cmath>

#include "report/spiro/internal.h"
#include "report/spiro/spiro.h"

namespace pyra::report::spiro {

namespace {

bool usable(const std::optional<double>& v) { return v && !IsMissing(*v); }

// The change of one best value, absent when either phase lacks it or the change is not a
// number the report can show.
std::optional<double> change(const std::optional<double>& pre, const std::optional<double>& post) {
  if (!usable(pre) || !usable(post)) return std::nullopt;
  const double c = internal::getDiffValuePercent(*pre, *post);
  if (!std::isfinite(c)) return std::nullopt;
  return c;
}

// FVC and FEV1 carry the litre difference beside the percent change, set together.
void changeWithDifference(const std::optional<double>& pre, const std::optional<double>& post,
                          std::optional<double>& percent, std::optional<double>& litres) {
  percent = change(pre, post);
  if (percent) litres = *post - *pre;
}

}  // namespace

namespace internal {

double getDiffValuePercent(double pre, double post) {
  // std::round takes halves away from zero.
  const double a = std::round(100 * pre);
  const double b = std::round(100 * post);
  return (b - a) / std::fabs(a) * 100;
}

}  // namespace internal

std::optional<SpiroPrePost> GetDiffValues(const SpiroReportParameters& params) {
  const std::optional<SpiroMetrics>& pre = params.Metrics.Pre;
  const std::optional<SpiroMetrics>& post = params.Metrics.Post;
  if (!pre || !post || !pre->Processable || !post->Processable) return std::nullopt;
  SpiroPrePost d;
  changeWithDifference(pre->Fvc, post->Fvc, d.FvcPercent, d.FvcMilliliter);
  changeWithDifference(pre->Fev1, post->Fev1, d.Fev1Percent, d.Fev1Milliliter);
  d.RFev1FvcPercent = change(pre->RFev1Fvc, post->RFev1Fvc);
  d.PefPercent = change(pre->Pef, post->Pef);
  return d;
}

}  // namespace pyra::report::spiro
