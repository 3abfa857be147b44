#pragma once

// Value ranges, tick steps and tick labels of one plot.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/svg/svg.h"

namespace pyra::svg {

// Coordinates beyond this magnitude are left out like non-finite ones, so that range widths
// and pixel positions stay finite.
inline constexpr double kMaxCoordinate = 1e300;
// The tick and grid walks stop here whatever the step; a sound axis has about 7 to 14 ticks.
inline constexpr int kMaxTicks = 1000;

struct axisTick {
  double value = 0;
  std::string label;
  friend bool operator==(const axisTick&, const axisTick&) = default;
};

struct dataRange {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

inline bool isPlottable(double v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; }
inline bool isPlottable(const Point& p) { return isPlottable(p.x) && isPlottable(p.y); }

// The ranges over every plottable point of every series, each holding 0, widened by 5 % of
// its width on both sides. An axis of zero width (no points, or all at 0) gets -1 to 1.
dataRange valueRange(std::span<const Series> series);

// The candidate step nearest width / 7, ties to the later candidate; 0 when width is not a
// positive finite number.
double tickStep(double width);

// Ticks at multiples of the step from ceil(min / step) up to max, labelled by tickLabel with
// a tolerance of a hundredth of the range.
std::vector<axisTick> axisTicks(double min, double max);

// One step of label rounding on a plain decimal text.
std::string roundLabelOnce(std::string_view text);

// The shortest plain decimal text of value, rounded while it stays strictly within tolerance.
std::string tickLabel(double value, double tolerance);

// Plain decimal notation with the fewest digits that read back to the same double. A number
// that is not finite is written as 0: callers never pass one, and the output stays valid.
void appendNumber(std::string& out, double v);
std::string formatNumber(double v);

}  // namespace pyra::svg
