#include "analysis/numeric/fit.h"

#include <cmath>
#include <utility>

#include "analysis/numeric/nelder_mead.h"
#include "base/abort.h"

namespace pyra::numeric {

Result<FitResult> GetFitResultForFunction(ModelFunction model, std::span<const double> initial,
                                          std::span<const double> xs, std::span<const double> ys) {
  // Broken invariants: every caller pairs its points and passes fixed start parameters.
  if (xs.size() != ys.size()) throw Abort("fit: mismatch length");
  if (initial.empty()) throw Abort("fit: invalid number of initial parameters");

  auto objective = [&](std::span<const double> p) {
    double sum = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      const double r = model(xs[i], p) - ys[i];
      sum += r * r;
    }
    return 0.5 * sum;
  };
  Minimum m = NelderMead(objective, initial);
  if (!std::isfinite(m.value)) return Error("fit: objective is not finite");

  FitResult out;
  out.parameters = m.x;
  out.function = [model = std::move(model), p = std::move(m.x)](double x) { return model(x, p); };
  return out;
}

SampledCurve PlotCurve(const Curve1D& f, double start, double end, double step) {
  SampledCurve out;
  if (!(start < end)) return out;
  // Broken invariants: every caller passes constant ranges and a positive constant step.
  if (!(step > 0)) throw Abort("PlotCurve: step must be positive");
  if ((end - start) / step > static_cast<double>(kMaxCurveSamples)) {
    throw Abort("PlotCurve: too many samples");
  }
  for (double x = start; x < end; x += step) {
    if (out.xs.size() == kMaxCurveSamples) throw Abort("PlotCurve: too many samples");
    if (!(x + step > x)) throw Abort("PlotCurve: step too small to advance");
    out.xs.push_back(x);
  }
  out.ys.reserve(out.xs.size());
  for (double x : out.xs) out.ys.push_back(f(x));
  return out;
}

}  // namespace pyra::numeric
