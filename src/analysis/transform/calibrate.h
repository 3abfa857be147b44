#pragma once

// Calibration of decoded segments with the device's calibration record.
//
//   pressure  p1 = (p - zero) * 966 / B, then c0 * p1^2 + c1 * p1 + c2
//   flow      f1 = f - zero, bracket i = first bound >= f1 (else the bound count),
//             then calibrateFlow(i, f1) * C / B
//
// B is the measured barometric pressure, C the one at calibration (mbar).

#include <cstddef>

#include "analysis/numeric/time_series.h"
#include "base/result.h"
#include "calib/calib_data.h"
#include "model/environment.h"

namespace pyra::transform {

// Calibrates pressure and flow of `segment` in place; time is left as it is. Fails when the
// record cannot be applied (fewer than three pressure coefficients, fewer flow pairs than
// bounds + 1, a pair of fewer than two values, a number that is not finite), when the
// measured barometric pressure is not positive, and when a calibrated sample is not a
// finite number; a failed segment is left part-calibrated and must be discarded.
Status calibrateTimeSeries(numeric::TimeSeries& segment, const calib::CalibData& calibration,
                           const model::Environment& measured);

// s * (a * |x| + b * ln(1 + |x|)) with (a, b) the flow pair of `bracket` and s the sign of x
// (+1 for 0). Fails when the record holds no such pair.
Result<double> calibrateFlow(size_t bracket, double x, const calib::CalibData& calibration);

}  // namespace pyra::transform
