/*
 * Builds a verification page from the recorded curves and the sample indices of the strokes. Two
 * time plots, of volume and of flow, come from the same helper, which overlays the strokes on the
 * full curve; the two loop plots show the whole recording without strokes. The plots are then laid
 * out in two rows and rendered into a string.
 */
#include "analysis/spiro_diagnostics/spiro_diagnostics.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pyra::spiro_diagnostics {

svg::SubPlotDescription doSubPlot(std::span<const Stroke> strokes, std::span<const double> x,
                                  std::span<const double> y, std::span<const double> vol,
                                  std::string_view yAxisLabel) {
  const std::vector<std::string> colors = svg::GenerateColors(static_cast<int>(strokes.size()));
  svg::SubPlotDescription d;
  d.Series.push_back(svg::SeriesFromXYs(x, y, {svg::WithColor("black"), svg::WithScaleX(0.001)}));
  const size_t n = std::min({x.size(), y.size(), vol.size()});
  for (size_t i = 0; i < strokes.size(); ++i) {
    const Stroke& s = strokes[i];
    // The first comparison keeps the unsigned count below from wrapping, and the others keep each
    // index inside the shortest signal.
    if (!(s.volIdx <= s.ivcIdxA && s.ivcIdxA < n && s.startItr < n)) continue;
    const std::string label =
        fmt::sprintf("IVC: %.4f l, FVC: %.4f l", std::abs(vol[s.startItr] - vol[s.ivcIdxA]),
                     std::abs(vol[s.volIdx] - vol[s.startItr]));
    // Both ends are included: volIdx = 100 and ivcIdxA = 900 give 801 samples.
    const size_t count = s.ivcIdxA - s.volIdx + 1;
    d.Series.push_back(svg::SeriesFromXYs(x.subspan(s.volIdx, count), y.subspan(s.volIdx, count),
                                          {svg::WithLabel(label), svg::WithColor(colors[i]),
                                           svg::WithScaleX(0.001), svg::WithThickness(2)}));
  }
  d.XAxisLabel = "time in s";
  d.YAxisLabel = std::string(yAxisLabel);
  d.HideLegend = false;
  return d;
}

std::string SpiroVerificationPage(std::span<const Stroke> strokes, std::span<const double> time,
                                  std::span<const double> flow, std::span<const double> vol) {
  std::vector<svg::SubPlotDescription> plots;
  plots.push_back(doSubPlot(strokes, time, vol, vol, "volume in l"));
  plots.push_back(
      {{svg::SeriesFromXYs(flow, vol, {svg::WithLabel("volume/flow"), svg::WithColor("black")})},
       "flow",
       "volume",
       true});
  // The curve is flow here, but the labels still come from vol, so a stroke reads the same in both
  // time plots.
  plots.push_back(doSubPlot(strokes, time, flow, vol, "flow in l/s"));
  plots.push_back(
      {{svg::SeriesFromXYs(vol, flow, {svg::WithLabel("flow/volume"), svg::WithColor("black")})},
       "volume",
       "flow",
       true});
  // Two rows; in each a wide time plot beside a narrow loop.
  const svg::Split row{false, 1.0, {svg::Split{false, 2.0, {}}, svg::Split{false, 1.0, {}}}};
  // The plots were pushed row by row, time plot before loop, so their order has to follow this
  // layout.
  const svg::Split root{true, 0, {row, row}};
  svg::StringWriter out;
  // The buffer cannot fail.
  (void)svg::DrawComplexSvgHtml(root, plots, out, kPageWidth, kPageHeight);
  return out.Take();
}

}  // namespace pyra::spiro_diagnostics
