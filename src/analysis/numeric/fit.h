#pragma once

#include <functional>
#include <span>
#include <vector>

#include "base/result.h"

namespace pyra::numeric {

// A model of one variable: model(x, p) for the parameter list p.
using ModelFunction = std::function<double(double x, std::span<const double> p)>;
using Curve1D = std::function<double(double x)>;

struct FitResult {
  Curve1D function;                // x -> model(x, parameters)
  std::vector<double> parameters;  // the best point found
};

// Least-squares fit of model to the points (xs[i], ys[i]), each of weight 1: minimises
// 0.5 * sum (model(xs[i], p) - ys[i])^2 by Nelder–Mead from a copy of initial.
// Aborts with "fit: mismatch length" when xs and ys differ in length and with
// "fit: invalid number of initial parameters" when initial is empty. A fit whose objective
// never took a finite value is an error, not a result.
Result<FitResult> GetFitResultForFunction(ModelFunction model, std::span<const double> initial,
                                          std::span<const double> xs, std::span<const double> ys);

struct SampledCurve {
  std::vector<double> xs;
  std::vector<double> ys;
};

// The most samples PlotCurve makes; a range and step asking for more are a caller's fault.
inline constexpr size_t kMaxCurveSamples = 1'000'000;

// Samples f at start, start + step, ... while x < end, each x being the previous one plus
// step (so the rounding of repeated addition decides the last sample). Empty when
// end <= start. Aborts when step is not positive (or too small to advance x) while
// start < end, and when more than kMaxCurveSamples samples would be made.
SampledCurve PlotCurve(const Curve1D& f, double start, double end, double step);

}  // namespace pyra::numeric
