/*
 * Works out pixel positions: where the frame, legend and axis labels sit inside one plot, and how
 * a page is cut into one rectangle per leaf of a split tree. computeLayout measures the label
 * texts in character cells first, then takes the resulting margins off W and H. splitRects
 * recurses through collect, which hands each child a slice of its parent's rectangle.
 */
#include "analysis/svg/layout.h"

#include <algorithm>
#include <cmath>

namespace pyra::svg {

plotLayout computeLayout(double W, double H, std::span<const Series> series,
                         std::span<const axisTick> xTicks, std::span<const axisTick> yTicks,
                         bool hideLegend) {
  constexpr double f = kFontSize;
  constexpr double cell = kCellWidth;
  double longest_label = 0;
  for (const Series& s : series) longest_label = std::max(longest_label, double(s.label.size()));
  const double legend_text = std::max(cell, longest_label * cell);

  double tick_height = 0;
  for (const axisTick& t : xTicks) {
    // A label slanted at 45 degrees reaches down by its length over the square root of 2: five
    // characters need 5 * 9.6 / 1.414 + 16, about 49.9 pixels.
    tick_height = std::max(tick_height, double(t.label.size()) * cell / std::sqrt(2.0) + f);
  }
  tick_height += 0.5 * f;
  double tick_width = 0;
  for (const axisTick& t : yTicks) tick_width = std::max(tick_width, double(t.label.size()) * cell);
  tick_width = std::max(tick_width, tick_height);

  plotLayout l;
  // With W = 800 and a longest label of 10 characters this is 800 - 16 - 96 - 9.6 - 9.6 = 668.8,
  // which puts plotRight at 664.
  l.legendLeft = W - f - legend_text - 2 * kLegendBorder - 2 * kLegendInnerMargin;
  l.legendTop = f;
  l.legendRight = W - f;
  l.legendBottom = H - f;
  l.plotTop = f;
  l.plotBottom = H - 2 * f - tick_height;
  if (hideLegend) {
    l.plotLeft = 2 * f + tick_width;
    l.plotRight = W - f;
  } else {
    l.plotLeft = kLegendLeftMargin + 2 * f + tick_width + 0.5 * f;
    l.plotRight = l.legendLeft - kPlotLegendGap;
  }
  // Clamp before the label centres are derived below, or they would be centred on an inverted
  // frame.
  l.plotRight = std::max(l.plotRight, l.plotLeft);
  l.plotBottom = std::max(l.plotBottom, l.plotTop);
  l.xLabelX = (l.plotLeft + l.plotRight) / 2;
  l.xLabelY = H - f;
  l.yLabelX = 1.5 * f;
  l.yLabelY = (l.plotTop + l.plotBottom) / 2;
  return l;
}

namespace {

double usableWeight(double w) { return std::isfinite(w) && w > 0 ? w : 0; }

void collect(const Split& node, const rect& area, std::vector<rect>& out) {
  if (node.SubSplits.empty()) {
    out.push_back(area);
    return;
  }
  double sum = 0;
  for (const Split& c : node.SubSplits) sum += usableWeight(c.Weight);
  // Finite weights can still add up to infinity, which would make the quotients below 0 or NaN, so
  // that case shares equally too.
  const bool equal = !(sum > 0) || !std::isfinite(sum);
  const double n = double(node.SubSplits.size());
  const double from = node.IsVertical ? area.upperLeft.y : area.upperLeft.x;
  const double extent =
      node.IsVertical ? area.lowerRight.y - area.upperLeft.y : area.lowerRight.x - area.upperLeft.x;
  // Slice boundaries from the running sum, so the last child ends exactly at the edge.
  double before = 0;
  for (size_t i = 0; i < node.SubSplits.size(); ++i) {
    const Split& c = node.SubSplits[i];
    // Weights 1, -2 and 3 over 400 pixels give 0-100, 100-100 and 100-400; the zero-width leaf
    // still gets an entry, so later leaves keep their index.
    const double after = before + (equal ? 1 : usableWeight(c.Weight));
    const double total = equal ? n : sum;
    const double a = from + extent * (before / total);
    const double b =
        i + 1 == node.SubSplits.size() ? from + extent : from + extent * (after / total);
    rect r = area;
    if (node.IsVertical) {
      r.upperLeft.y = a;
      r.lowerRight.y = b;
    } else {
      r.upperLeft.x = a;
      r.lowerRight.x = b;
    }
    collect(c, r, out);
    before = after;
  }
}

}  // namespace

std::vector<rect> splitRects(const Split& root, const rect& area) {
  std::vector<rect> out;
  collect(root, area, out);
  return out;
}

}  // namespace pyra::svg
