#pragma once

// Pieces shared by the plots of the diagnostic pages.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/fot_diagnostics/amplitudes.h"
#include "analysis/svg/svg.h"

namespace pyra::fot_diagnostics {

inline constexpr double kMsToS = 0.001;
inline constexpr char kTimeAxisLabel[] = "time in s";
inline constexpr char kFrequencyAxisLabel[] = "Frequency (Hz)";

struct valueBounds {
  double min = 0;
  double max = 0;
};

// The smallest and largest finite value; nothing when there is none.
std::optional<valueBounds> finiteBounds(std::span<const double> values);

// A line at value over every time, in seconds; no points when value is not finite.
svg::Series constantLine(std::span<const double> times, double value, std::string label,
                         std::string color, double thickness);

// The plotted bins of a scalable spectrum as dots, relative to its maximum.
svg::Series spectrumDots(const amplitudeSpectrum& s, std::string color, double radius);

// The legend entry a spectrum plot shows in place of a spectrum it cannot scale.
svg::Series noSpectrumNote();

}  // namespace pyra::fot_diagnostics
