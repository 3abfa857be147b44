/*
 * Fits a formula to frequency points and samples the result for plotting. The FitCurve overload
 * taking a CurveModel picks the formula and its start, then passes both to the general overload,
 * which calls the numeric solver. FitRxCurves chains fitting and sampling for the four curves of a
 * child's or adolescent's record.
 */
#include "analysis/fot_reference/curves.h"

#include <array>
#include <cmath>
#include <span>
#include <utility>

namespace pyra::fot_reference {

// f must be above zero. With p = (−0.5, 0.2), 5 Hz gives −0.5 + 0.2 · 1.609 = −0.178.
double LogarithmicModel(double f, std::span<const double> p) { return p[0] + p[1] * std::log(f); }

Result<numeric::FitResult> FitCurve(const numeric::ModelFunction& model,
                                    std::span<const double> start, const CurvePoints& points) {
  return numeric::GetFitResultForFunction(model, start, points.freqs, points.values);
}

Result<numeric::FitResult> FitCurve(CurveModel model, const CurvePoints& points) {
  // One entry for each parameter the quadratic reads, p[0] to p[2].
  static constexpr std::array<double, 3> kThreeParameterStart{1, 1, 1};
  switch (model) {
    case CurveModel::kExponential:
      return FitCurve([](double f, std::span<const double> p) { return p[0] * std::exp(p[1] * f); },
                      kTwoParameterStart, points);
    case CurveModel::kLogarithmic: return FitCurve(LogarithmicModel, kTwoParameterStart, points);
    case CurveModel::kQuadratic:
      return FitCurve(
          [](double f, std::span<const double> p) { return p[0] + p[1] * f + p[2] * f * f; },
          kThreeParameterStart, points);
  }
  // Each enumerator returns above, so only a value cast from outside the enum gets here.
  return Error("unknown curve model");
}

numeric::SampledCurve SampleFit(const numeric::FitResult& fit, double end) {
  return numeric::PlotCurve(fit.function, kCurveStart, end, kCurveStep);
}

model::PlotXY SampleCurve(const numeric::FitResult& fit, double end) {
  numeric::SampledCurve s = SampleFit(fit, end);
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
  // Plots are written once all four fits have succeeded, so a failed fit leaves those in refs
  // untouched.
  refs.Plots.R.Pred = SampleCurve(*r_pred, end);
  refs.Plots.R.Uln = SampleCurve(*r_uln, end);
  refs.Plots.X.Pred = SampleCurve(*x_pred, end);
  refs.Plots.X.Lln = SampleCurve(*x_lln, end);
  // Moving comes last, since SampleCurve still needs the fits above.
  return RxCurveFits{std::move(*r_pred), std::move(*r_uln), std::move(*x_pred), std::move(*x_lln)};
}

}  // namespace pyra::fot_reference
