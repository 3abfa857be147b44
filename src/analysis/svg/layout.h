#pragma once

// Pixel geometry: the positions inside one plot and the leaf rectangles of a split tree.

#include <span>
#include <vector>

#include "analysis/svg/axis.h"
#include "analysis/svg/svg.h"

namespace pyra::svg {

// Spacings around the legend, all 0.3 x kFontSize.
inline constexpr double kLegendBorder = 0.3 * kFontSize;
inline constexpr double kLegendInnerMargin = 0.3 * kFontSize;
inline constexpr double kLegendGap = 0.3 * kFontSize;
inline constexpr double kPlotLegendGap = 0.3 * kFontSize;
inline constexpr double kLegendLeftMargin = 0.3 * kFontSize;
// Height of one legend slot, without the gap to the next.
inline constexpr double kLegendSlot = kFontSize + 2 * kLegendBorder + 2 * kLegendInnerMargin;

struct rect {
  Point upperLeft;
  Point lowerRight;
  friend bool operator==(const rect&, const rect&) = default;
};

struct plotLayout {
  double plotLeft = 0, plotTop = 0, plotRight = 0, plotBottom = 0;
  double legendLeft = 0, legendTop = 0, legendRight = 0, legendBottom = 0;
  double xLabelX = 0, xLabelY = 0;
  double yLabelX = 0, yLabelY = 0;
};

// The positions inside a plot of W x H pixels. The frame never turns inside out: on a page
// too small for its labels it shrinks to zero width or height.
plotLayout computeLayout(double W, double H, std::span<const Series> series,
                         std::span<const axisTick> xTicks, std::span<const axisTick> yTicks,
                         bool hideLegend);

// The leaf rectangles of root laid over area, depth first. Weights that are negative or not
// finite count as 0; siblings whose weights sum to 0 share equally.
std::vector<rect> splitRects(const Split& root, const rect& area);

}  // namespace pyra::svg
