#pragma once

// The spirometry values written for the best manoeuvre of a measurement and for the strokes
// of a verification. A value that cannot be had is not written, so it keeps what it held.

#include <cstdint>
#include <optional>
#include <span>

#include "analysis/spiro/manoeuvre.h"
#include "model/spiro_values.h"

namespace pyra::spiro {

// The lowest flow (l/s) the sensor range holds; a lower one, or more than one raw flow
// sample at the sensor's lower limit, marks the recording as beyond range.
inline constexpr double kFlowRangeLow = -14.0;
// The flow band (l/s, both bounds excluded) of the mean device resistance.
inline constexpr double kResistanceFlowLow = 0.1;
inline constexpr double kResistanceFlowHigh = 1.2;
// A verification stroke moves more than this volume (l).
inline constexpr double kStrokeVolume = 2.5;

// The unit of every value, written whatever the analysis finds.
void initializeUnits(model::SpiroValues& values);

bool rangeExcess(double lowest_flow, int64_t flow_low_limit);

// The mean of |pressure / flow| over the samples with kResistanceFlowLow < |flow| <
// kResistanceFlowHigh; nothing when no sample lies in that band.
std::optional<double> meanDeviceResistance(std::span<const double> flow,
                                           std::span<const double> pressure);

// The same pass over the pressure, which also finds its first sample beyond max_magnitude
// (or not a number; SIZE_MAX when there is none).
struct PressurePass {
  std::optional<double> mean_resistance;
  size_t out_of_range = SIZE_MAX;
};
PressurePass pressurePass(std::span<const double> flow, std::span<const double> pressure,
                          double max_magnitude);

struct Samples {
  std::span<const double> time, flow, pressure, vol;
};

// The values of the best manoeuvre of a measurement (not the score, resistance or volume).
void writeManoeuvreValues(const Parameter& best, const Samples& s, model::SpiroValues& values);

// The stroke counts and mean stroke volumes of a verification.
void writeStrokes(std::span<const Parameter> kept, std::span<const double> vol,
                  model::SpiroValues& values);

}  // namespace pyra::spiro
