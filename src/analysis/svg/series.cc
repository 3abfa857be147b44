/*
 * Builds a plot series from paired coordinates and a list of options, and makes evenly spaced
 * colours. Each option is a callback that owns its captured value and changes nothing until
 * SeriesFromXYs runs it on the filled series.
 */
#include <algorithm>
#include <utility>

#include <fmt/printf.h>

#include "analysis/svg/svg.h"

namespace pyra::svg {

SeriesOption WithColor(std::string color) {
  return [color = std::move(color)](Series& s) { s.color = color; };
}

SeriesOption WithLabel(std::string label) {
  return [label = std::move(label)](Series& s) { s.label = label; };
}

SeriesOption WithScaleX(double factor) {
  return [factor](Series& s) {
    for (Point& p : s.points) p.x *= factor;
  };
}

SeriesOption WithScaleY(double factor) {
  return [factor](Series& s) {
    for (Point& p : s.points) p.y *= factor;
  };
}

SeriesOption WithThickness(double thickness) {
  return [thickness](Series& s) { s.thickness = thickness; };
}

SeriesOption WithDrawAsPoints(bool drawAsPoints) {
  return [drawAsPoints](Series& s) { s.drawAsPoints = drawAsPoints; };
}

Series SeriesFromXYs(std::span<const double> x, std::span<const double> y,
                     const std::vector<SeriesOption>& options) {
  Series s;
  const size_t n = std::min(x.size(), y.size());
  s.points.reserve(n);
  for (size_t i = 0; i < n; ++i) s.points.push_back({x[i], y[i]});
  // Options run after the points are in place because the scale options multiply existing points.
  // Scales of 2 and 3 combine to 6, while for colours the last one wins.
  for (const SeriesOption& option : options) {
    // Calling an empty std::function would throw, so empty entries are skipped.
    if (option) option(s);
  }
  return s;
}

std::vector<std::string> GenerateColors(int n) {
  std::vector<std::string> colors;
  if (n <= 0) return colors;
  colors.reserve(n);
  for (int i = 0; i < n; ++i) {
    // For n = 3 the hues are 0, 120 and 240.
    colors.push_back(fmt::sprintf("hsl(%f, 100%%, 30%%)", double(i) * 360 / n));
  }
  return colors;
}

}  // namespace pyra::svg
