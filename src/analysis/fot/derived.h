#pragma once

// The values derived from the measured frequencies of an item: the 5, 10 and 20 Hz entries
// that were not measured, filled in along the line through the two nearest measured
// frequencies; the reactance area (AX) up to the first zero crossing of the reactance; and
// the resonance frequency (Fres) at that crossing.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "model/fot_values.h"
#include "model/measurement_or_verification.h"

namespace pyra::fot {

inline constexpr int64_t kTargetFrequencies[] = {5, 10, 20};

// The mean of the finite values; none when there is no such value.
std::optional<double> getMeanOrNone(std::span<const double> values);

// Every frequency of every segment of the item, segment by segment.
std::vector<int64_t> getAllFreq(const model::MeasurementOrVerification& item);

// The root of the line through (x0, y0) and (x1, y1), its integral from x0 to x1 and its
// integral from x0 to the root (0 unless the root lies above x0). A flat or zero-width
// segment gives all three 0.
struct LineParameters {
  double root = 0;
  double area = 0;
  double partialArea = 0;
};
LineParameters getLineParameters(double y0, double y1, double x0, double x1);

using Component = std::optional<double> model::InExMean::*;

// The first zero crossing of the selected reactance component along the straight lines
// between the frequencies of L (0 without one) and the area under those lines up to it.
// None when a component the walk needs was not computed.
struct FresAndAx {
  double crossing = 0;
  double area = 0;
};
std::optional<FresAndAx> calcFresAndAxSum(std::span<const int64_t> frequencies,
                                          const json::Map<model::InExMean>& reactances,
                                          Component component);

// Fills the 5, 10 and 20 Hz entries that L lacks (resistance and reactance along the line
// through the neighbour pair; rates and cycle counts from the nearest measured frequency),
// then AX and Fres. A target needs two different neighbour frequencies: without them it is
// left out; a component absent at a neighbour stays absent at the target.
Status calculateDerivesValues(std::span<const int64_t> frequencies, model::FotValues& values);

}  // namespace pyra::fot
