#pragma once

// x/y line and dot plots as SVG text, several plots on one page laid out by a weighted split
// tree, and the page wrapped into a self-contained HTML document that zooms and pans.
// Sizes passed in are character cells of 0.6 x kFontSize pixels.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/svg/writer.h"
#include "base/result.h"

namespace pyra::svg {

inline constexpr double kFontSize = 16;                // pixels
inline constexpr double kCellWidth = 0.6 * kFontSize;  // pixels per character cell

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// One plotted data set. color is an SVG paint ("blue", an hsl() text); thickness is the line
// width, or the dot radius when drawAsPoints is set. An empty label gives no legend entry.
struct Series {
  std::vector<Point> points;
  std::string label;
  std::string color;
  double thickness = 1;
  bool drawAsPoints = false;
};

using SeriesOption = std::function<void(Series&)>;

SeriesOption WithColor(std::string color);
SeriesOption WithLabel(std::string label);
// Scale the points present when the option is applied (the plot's ranges follow them).
SeriesOption WithScaleX(double factor);
SeriesOption WithScaleY(double factor);
SeriesOption WithThickness(double thickness);
SeriesOption WithDrawAsPoints(bool drawAsPoints);

// Points (x[i], y[i]) for i below the shorter length, then the options in the order given.
Series SeriesFromXYs(std::span<const double> x, std::span<const double> y,
                     const std::vector<SeriesOption>& options = {});

struct SubPlotDescription {
  std::vector<svg::Series> Series;
  std::string XAxisLabel;
  std::string YAxisLabel;
  bool HideLegend = false;
};

// A node of the page layout. Children share the node's extent in proportion to their
// weights, stacked top to bottom when IsVertical, else left to right. A leaf holds one plot.
struct Split {
  bool IsVertical = false;
  double Weight = 1;
  std::vector<Split> SubSplits;
};

// One complete SVG document holding one plot.
Status DrawSvg(std::span<const Series> series, std::string_view xAxisLabel,
               std::string_view yAxisLabel, bool hideLegend, double width, double height,
               Writer& w);

// One SVG document holding the i-th description in the i-th leaf of root (depth first).
// Descriptions beyond the leaves are left out; leaves beyond the descriptions stay empty.
Status DrawComplexSvg(const Split& root, std::span<const SubPlotDescription> plots, Writer& w,
                      double width, double height);

// DrawComplexSvg inside an HTML page with an inline zoom-and-pan script; the page loads
// nothing from elsewhere.
Status DrawComplexSvgHtml(const Split& root, std::span<const SubPlotDescription> plots, Writer& w,
                          double width, double height);

// n evenly spaced hues: "hsl(120.000000, 100%, 30%)". Empty for n <= 0.
std::vector<std::string> GenerateColors(int n);

}  // namespace pyra::svg
