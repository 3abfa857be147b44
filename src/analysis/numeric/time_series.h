#pragma once

#include <tuple>
#include <vector>

#include "json/types.h"

namespace pyra::numeric {

// One segment of calibrated samples as three parallel lists of equal length. Time is in
// milliseconds; the units of Pressure and Flow are those of the step that built the segment.
struct TimeSeries {
  std::vector<double> Time;
  std::vector<double> Pressure;
  std::vector<double> Flow;

  static constexpr auto Fields() {
    return std::tuple{json::F("time", &TimeSeries::Time), json::F("pres", &TimeSeries::Pressure),
                      json::F("flow", &TimeSeries::Flow)};
  }
  friend bool operator==(const TimeSeries&, const TimeSeries&) = default;
};

}  // namespace pyra::numeric
