#include "analysis/fot_reference/curves.h"

#include <array>
#include <cmath>
#include <span>
#include <utility>

namespace pyra::fot_reference {

Result<numeric::FitResult> FitCurve(CurveModel model, const CurvePoints& points) {
  static constexpr std::array<double, 2> kTwoOnes{1, 1};
  static constexpr std::array<double, 3> kThreeOnes{1, 1, 1};
  switch (model) {
    case CurveModel::kExponential:
      return numeric::GetFitResultForFunction(
          [](double f, std::span<const double> p) { return p[0] * std::exp(p[1] * f); }, kTwoOnes,
          points.freqs, points.values);
    case CurveModel::kLogarithmic:
      return numeric::GetFitResultForFunction(
          [](double f, std::span<const double> p) { return p[0] + p[1] * std::log(f); }, kTwoOnes,
          points.freqs, points.values);
    case CurveModel::kQuadratic:
      return numeric::GetFitResultForFunction(
          [](double f, std::span<const double> p) { return p[0] + p[1] * f + p[2] * f * f; },
          kThreeOnes, points.freqs, points.values);
  }
  return Error("unknown curve model");
}

model::PlotXY SampleCurve(const numeric::FitResult& fit, double end) {
  numeric::SampledCurve s = numeric::PlotCurve(fit.function, kCurveStart, end, kCurveStep);
  model::PlotXY out;
  out.X = json::List<double>(std::move(s.xs));
  out.Y = json::List<double>(std::move(s.ys));
  return out;
}

Result<RxCurveFits> FitRxCurves(const RxCurvePoints& points, double end,
                                model::FotReferences& refs) {
  auto r_pred = FitCurve(CurveModel::kQuadratic, points.r_pred);
  if (!r_pred.ok()) return r_pred.error();
  auto r_uln = FitCurve(CurveModel::kQuadratic, points.r_uln);
  if (!r_uln.ok()) return r_uln.error();
  auto x_pred = FitCurve(CurveModel::kLogarithmic, points.x_pred);
  if (!x_pred.ok()) return x_pred.error();
  auto x_lln = FitCurve(CurveModel::kLogarithmic, points.x_lln);
  if (!x_lln.ok()) return x_lln.error();
  refs.Plots.R.Pred = SampleCurve(*r_pred, end);
  refs.Plots.R.Uln = SampleCurve(*r_uln, end);
  refs.Plots.X.Pred = SampleCurve(*x_pred, end);
  refs.Plots.X.Lln = SampleCurve(*x_lln, end);
  return RxCurveFits{std::move(*r_pred), std::move(*r_uln), std::move(*x_pred), std::move(*x_lln)};
}

}  // namespace pyra::fot_reference
