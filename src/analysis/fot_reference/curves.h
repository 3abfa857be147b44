#pragma once

// The predicted curves over frequency: points collected from the equations, a least-squares
// fit of a curve model from its fixed start point, and the curve sampled every 0.1 Hz from
// 4 Hz for the report graph.

#include <vector>

#include "analysis/numeric/fit.h"
#include "base/result.h"
#include "model/references.h"

namespace pyra::fot_reference {

enum class CurveModel {
  kExponential,  // p0·e^(p1·f), from (1, 1)
  kLogarithmic,  // p0 + p1·ln f, from (1, 1)
  kQuadratic,    // p0 + p1·f + p2·f², from (1, 1, 1)
};

struct CurvePoints {
  std::vector<double> freqs;
  std::vector<double> values;
  void Add(double freq, double value) {
    freqs.push_back(freq);
    values.push_back(value);
  }
};

inline constexpr double kCurveStart = 4;  // Hz
inline constexpr double kCurveStep = 0.1;

Result<numeric::FitResult> FitCurve(CurveModel model, const CurvePoints& points);

// The fitted curve sampled from kCurveStart by kCurveStep while below end (Hz).
model::PlotXY SampleCurve(const numeric::FitResult& fit, double end);

// The children's and adolescents' curves: the predicted values and the one limit each of
// resistance (upper) and reactance (lower).
struct RxCurvePoints {
  CurvePoints r_pred, r_uln, x_pred, x_lln;
};
struct RxCurveFits {
  numeric::FitResult r_pred, r_uln, x_pred, x_lln;
};

// Fits the resistance points with the quadratic model and the reactance points with the
// logarithmic one, in the order of RxCurvePoints (the first failure is the answer), then
// samples each fit below end (Hz) into plots.r.pred, plots.r.uln, plots.x.pred and
// plots.x.lln of refs.
Result<RxCurveFits> FitRxCurves(const RxCurvePoints& points, double end,
                                model::FotReferences& refs);

}  // namespace pyra::fot_reference
