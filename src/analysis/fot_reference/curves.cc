#include "analysis/fot_reference/curves.h"

#include <array>
#include <cmath>
#include <span>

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

}  // namespace pyra::fot_reference
