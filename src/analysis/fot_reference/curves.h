#pragma once

// Curves over frequency: points collected from the equations (or a report's means), a
// least-squares fit of a curve model from a start point, and the curve sampled every 0.1 Hz
// from 4 Hz for the report graph. The reference curves and the report's measured ones are
// fitted and sampled here alike.

#include <array>
#include <span>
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

// Every fit starts with each parameter at 1; this is the start of a two-parameter model.
inline constexpr std::array<double, 2> kTwoParameterStart{1, 1};

// p0 + p1·ln f, the model of CurveModel::kLogarithmic; a reactance curve.
double LogarithmicModel(double f, std::span<const double> p);

// The least-squares fit of model from start through the points.
Result<numeric::FitResult> FitCurve(const numeric::ModelFunction& model,
                                    std::span<const double> start, const CurvePoints& points);
Result<numeric::FitResult> FitCurve(CurveModel model, const CurvePoints& points);

// The fitted curve sampled from kCurveStart by kCurveStep while below end (Hz).
numeric::SampledCurve SampleFit(const numeric::FitResult& fit, double end);
// The same as a plot of the references.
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
