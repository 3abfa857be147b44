/*
 * Turns sampled signals and spectra into plot descriptions, along with the helpers the summary
 * plots share. Times stay in ms in the input and are scaled to seconds as each series is made. A
 * spectrum plot runs computeSpectrum first and draws dots only if the result is scalable,
 * otherwise a note. Values that are not finite are kept out of labels and bound lines.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "analysis/fot_diagnostics/fot_diagnostics.h"
#include "analysis/fot_diagnostics/plot_parts.h"

namespace pyra::fot_diagnostics {

std::optional<valueBounds> finiteBounds(std::span<const double> values) {
  std::optional<valueBounds> b;
  for (double v : values) {
    // A NaN taken as the first value would stick, since comparisons with it are false, and an
    // infinity would become a bound itself. So {NaN, -2, 3} gives -2 and 3.
    if (!std::isfinite(v)) continue;
    if (!b) {
      b = valueBounds{v, v};
    } else {
      b->min = std::min(b->min, v);
      b->max = std::max(b->max, v);
    }
  }
  return b;
}

svg::Series constantLine(std::span<const double> times, double value, std::string label,
                         std::string color, double thickness) {
  // For a value that is not finite the list of ys is empty, while label and colour are still set.
  const std::vector<double> ys(std::isfinite(value) ? times.size() : 0, value);
  return svg::SeriesFromXYs(times, ys,
                            {svg::WithLabel(std::move(label)), svg::WithColor(std::move(color)),
                             svg::WithThickness(thickness), svg::WithScaleX(kMsToS)});
}

// Call it only when s.scalable() holds: the scale divides by the maximum. That maximum covers the
// bins outside the plotted ones too, so the dots may all stay below 1. An amplitude of 0.03 with a
// maximum of 0.06 is drawn at 0.5.
svg::Series spectrumDots(const amplitudeSpectrum& s, std::string color, double radius) {
  const auto bins = [&](const std::vector<double>& v) {
    return std::span<const double>(v).subspan(s.first, s.last - s.first);
  };
  return svg::SeriesFromXYs(bins(s.frequencies), bins(s.amplitudes),
                            {svg::WithColor(std::move(color)), svg::WithDrawAsPoints(true),
                             svg::WithThickness(radius), svg::WithScaleY(1 / s.maximum)});
}

svg::Series noSpectrumNote() {
  svg::Series s;
  s.label = "no spectrum: signal empty, zero or not finite";
  s.color = "gray";
  return s;
}

svg::SubPlotDescription doSingalPlot(std::span<const double> times, std::span<const double> values,
                                     std::string_view label) {
  svg::SubPlotDescription p;
  p.Series.push_back(
      svg::SeriesFromXYs(times, values, {svg::WithColor("blue"), svg::WithScaleX(kMsToS)}));
  p.XAxisLabel = kTimeAxisLabel;
  const std::optional<valueBounds> b = finiteBounds(values);
  p.YAxisLabel = b ? fmt::format("{} [{:.5f}, {:.5f}]", label, b->min, b->max) : std::string(label);
  return p;
}

svg::SubPlotDescription doFFTCoeffPlot(std::span<const double> values, std::string_view label) {
  const amplitudeSpectrum s = computeSpectrum(values);
  svg::SubPlotDescription p;
  p.Series.push_back(s.scalable() ? spectrumDots(s, "blue", 2) : noSpectrumNote());
  p.XAxisLabel = kFrequencyAxisLabel;
  p.YAxisLabel = label;
  return p;
}

svg::SubPlotDescription doSubPlot(std::span<const Range> ranges, std::span<const double> times,
                                  std::span<const double> values, std::string_view label,
                                  std::span<const double> bounds) {
  svg::SubPlotDescription p;
  p.Series.push_back(svg::SeriesFromXYs(
      times, values,
      {svg::WithLabel("Full signal"), svg::WithColor("black"), svg::WithScaleX(kMsToS)}));
  // The shorter list sets the limit, so a clipped range fits both subspans below.
  const int64_t n = static_cast<int64_t>(std::min(times.size(), values.size()));
  for (const Range& r : ranges) {
    // With n = 100, [90, 120) becomes [90, 100) and [120, 130) becomes the empty [100, 100).
    // Clamping comes before the cast to size_t, where a negative start would turn into a huge
    // offset.
    const int64_t start = std::clamp<int64_t>(r.Start, 0, n);
    const int64_t end = std::clamp<int64_t>(r.End, 0, n);
    if (start >= end) continue;  // nothing of it lies inside the signal
    const size_t offset = static_cast<size_t>(start), count = static_cast<size_t>(end - start);
    p.Series.push_back(
        svg::SeriesFromXYs(times.subspan(offset, count), values.subspan(offset, count),
                           {svg::WithLabel("Analyzed signal"), svg::WithColor("green"),
                            svg::WithThickness(2), svg::WithScaleX(kMsToS)}));
  }
  for (double b : bounds) {
    if (std::isfinite(b))
      p.Series.push_back(constantLine(times, b, "Bound not to be passed", "red", 3));
  }
  p.XAxisLabel = kTimeAxisLabel;
  p.YAxisLabel = label;
  return p;
}

}  // namespace pyra::fot_diagnostics
