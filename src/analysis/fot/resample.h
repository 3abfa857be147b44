#pragma once

// Puts a calibrated segment onto the analysis grid: one sample every kGridStepMs from 0,
// pressure in kPa, flow in l/s.

#include <span>
#include <vector>

#include "analysis/numeric/time_series.h"
#include "base/result.h"

namespace pyra::fot {

inline constexpr int kGridStepMs = 5;
inline constexpr int kSampleRate = 1000 / kGridStepMs;  // Hz
// A segment spanning more than this is refused instead of growing a grid without bound.
inline constexpr double kMaxSegmentSpanMs = 600'000;

// One value per grid point g: y interpolated linearly at g + offset between the samples of x
// around it, divided by divisor. The search for the samples around g moves only forward,
// at most ten samples at a time from where the previous grid point was found, so x must
// increase. Outside the range of x the end values hold. x and y must not be empty and have
// equal lengths.
std::vector<double> resampleArray(std::span<const double> y, std::span<const double> x,
                                  std::span<const double> grid, double divisor, double offset);

// Time in ms (increasing), pressure in Pa, flow in l/s, one calibrated segment. The time is
// taken relative to its first value; the grid runs 0, 5, ... up to but not including the
// largest relative time rounded to a whole ms (halves to even) and then down to a multiple
// of 5 ms. Errors: lists of unequal length, a value that is not finite, a span beyond
// kMaxSegmentSpanMs. An empty segment gives an empty series.
Result<numeric::TimeSeries> resample(std::span<const double> time, std::span<const double> pressure,
                                     std::span<const double> flow);

}  // namespace pyra::fot
