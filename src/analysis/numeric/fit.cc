/*
 * Fits a parametric model to points by handing its squared error to the simplex search, and
 * samples curves on a stepped grid. The fitted curve owns its model and parameters, so it can
 * outlive the fit's inputs.
 */
#include "analysis/numeric/fit.h"

#include <cmath>
#include <utility>

#include "analysis/numeric/nelder_mead.h"
#include "base/check.h"

namespace pyra::numeric {

Result<FitResult> GetFitResultForFunction(ModelFunction model, std::span<const double> initial,
                                          std::span<const double> xs, std::span<const double> ys) {
  // Broken invariants: every caller pairs its points and passes fixed start parameters.
  PYRA_CHECK(xs.size() == ys.size(), "fit: mismatch length");
  PYRA_CHECK(!initial.empty(), "fit: invalid number of initial parameters");

  auto objective = [&](std::span<const double> p) {
    double sum = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      const double r = model(xs[i], p) - ys[i];
      sum += r * r;
    }
    return 0.5 * sum;
  };
  Minimum m = NelderMead(objective, initial);
  // The search reports +inf when no parameter set gave a number.
  if (!std::isfinite(m.value)) return Error("fit: objective is not finite");

  FitResult out;
  // Copied before the next statement moves m.x into the closure; the other order would leave the
  // parameters empty.
  out.parameters = m.x;
  out.function = [model = std::move(model), p = std::move(m.x)](double x) { return model(x, p); };
  return out;
}

SampledCurve PlotCurve(const Curve1D& f, double start, double end, double step) {
  SampledCurve out;
  // Negated so that a NaN bound also gives an empty curve.
  if (!(start < end)) return out;
  // Broken invariants: every caller passes constant ranges and a positive constant step.
  PYRA_CHECK(step > 0, "PlotCurve: step must be positive");
  // Refuses a hopeless range before any sample is stored; the check in the loop covers what
  // rounding adds.
  if ((end - start) / step > static_cast<double>(kMaxCurveSamples)) {
    PYRA_CHECK_FAIL("PlotCurve: too many samples");
  }
  for (double x = start; x < end; x += step) {
    PYRA_CHECK(out.xs.size() != kMaxCurveSamples, "PlotCurve: too many samples");
    PYRA_CHECK(x + step > x, "PlotCurve: step too small to advance");
    out.xs.push_back(x);
  }
  out.ys.reserve(out.xs.size());
  for (double x : out.xs) out.ys.push_back(f(x));
  return out;
}

}  // namespace pyra::numeric
