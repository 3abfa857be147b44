/*
 * Builds the four plots of a segment's summary page. summaryPlots cuts time, pressure and flow to
 * one length and hands the same spans to every plot. The pressure check is rmsCheck for a single
 * segment and boundsCheck otherwise; both put their outcome into the plot as a labelled series, so
 * callers get no pass or fail value. pressureSpectrum marks the stimulus frequencies beside a line
 * at a fixed share of the largest bin.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "analysis/fot_diagnostics/amplitudes.h"
#include "analysis/fot_diagnostics/fot_diagnostics.h"
#include "analysis/fot_diagnostics/plot_parts.h"
#include "analysis/numeric/signal.h"

namespace pyra::fot_diagnostics {

namespace {

// 10 samples are 50 ms on the 5 ms grid.
constexpr int kExtremaOrder = 10;       // samples each side of a pressure peak
// Only places the green line; the marked bins are not compared with it in code.
constexpr double kSpectrumBound = 0.6;  // share of the largest bin a stimulus must reach
constexpr char kPressureLabel[] = "preassure in kPa";

svg::Series pressureSignal(std::span<const double> times, std::span<const double> pressure) {
  return svg::SeriesFromXYs(
      times, pressure,
      {svg::WithLabel("Pressure signal"), svg::WithColor("blue"), svg::WithScaleX(kMsToS)});
}

// A single point at (0, 0) whose purpose is its label: the text and colour carry the outcome of a
// check.
svg::Series verdict(std::string label, std::string color) {
  const double origin[] = {0};
  return svg::SeriesFromXYs(origin, origin,
                            {svg::WithLabel(std::move(label)), svg::WithColor(std::move(color)),
                             svg::WithScaleX(kMsToS)});
}

void appendBounds(std::vector<svg::Series>& series, std::span<const double> times) {
  series.push_back(constantLine(times, kPressureBound, "Bound not to be exceeded", "salmon", 3));
  series.push_back(constantLine(times, -kPressureBound, "Bound not to be deceeded", "tomato", 3));
}

// Several segments: every sample must stay strictly inside the bounds. A sample that is not
// finite, or no sample at all, fails the check.
svg::SubPlotDescription boundsCheck(std::span<const double> times,
                                    std::span<const double> pressure) {
  svg::SubPlotDescription p;
  p.Series.push_back(pressureSignal(times, pressure));
  appendBounds(p.Series, times);
  const std::optional<valueBounds> b = finiteBounds(pressure);
  // finiteBounds skips values that are not finite, so its result alone would pass a signal with a
  // NaN in it. For an empty signal all_of is true, and there the missing bounds make the check
  // fail.
  const bool all_finite =
      std::all_of(pressure.begin(), pressure.end(), [](double v) { return std::isfinite(v); });
  // Both comparisons are strict: a sample at exactly 0.15 kPa fails. b is tested first because it
  // is dereferenced after.
  const bool within = b && all_finite && b->max < kPressureBound && b->min > -kPressureBound;
  p.Series.push_back(within ? verdict("Signal within bounds", "green")
                            : verdict("Signal out of bounds", "red"));
  p.XAxisLabel = kTimeAxisLabel;
  p.YAxisLabel = b ? fmt::format("{} [min. {:.5f}, max. {:.5f}]", kPressureLabel, b->min, b->max)
                   : std::string(kPressureLabel);
  return p;
}

// The peaks must be indices into this same pressure span. Squaring drops the sign, so the result
// is a magnitude: peaks of 0.1 and 0.14 give sqrt(0.0148), about 0.122.
double peakRms(std::span<const double> pressure, std::vector<size_t> peaks) {
  std::vector<double> values;
  values.reserve(peaks.size());
  for (size_t i : peaks) values.push_back(pressure[i]);
  return numeric::RMS(values);
}

// One segment: the RMS of the pressure peaks, upper and lower, must stay inside the bounds.
svg::SubPlotDescription rmsCheck(std::span<const double> times, std::span<const double> pressure) {
  // greater_equal lets the samples of a flat crest, equal to their neighbours, count as peaks; a
  // strict comparison would drop them.
  const double upper = peakRms(
      pressure, numeric::ArgRelExtrema(pressure, std::greater_equal<double>(), kExtremaOrder));
  // Negated to bring the troughs' magnitude back below zero: troughs at -0.12 give an RMS of 0.12
  // and a line at -0.12.
  const double lower = -peakRms(
      pressure, numeric::ArgRelExtrema(pressure, std::less_equal<double>(), kExtremaOrder));
  // A NaN makes this comparison false, and those in the branches below as well, so it ends in the
  // last verdict instead of passing.
  const bool upper_ok = upper < kPressureBound;
  const bool lower_ok = lower > -kPressureBound;

  svg::SubPlotDescription p;
  p.Series.push_back(pressureSignal(times, pressure));
  p.Series.push_back(
      constantLine(times, upper, "Positive RMS value", upper_ok ? "limegreen" : "salmon", 3));
  p.Series.push_back(
      constantLine(times, lower, "Negative RMS value", lower_ok ? "lawngreen" : "tomato", 3));
  appendBounds(p.Series, times);
  // The upper side is asked about first: when both RMS values lie beyond their bounds, only the
  // upper one is named.
  if (upper_ok && lower_ok) {
    p.Series.push_back(verdict("RMS within bounds", "green"));
  } else if (upper > kPressureBound) {
    // An upper RMS of 0.162 reads "Upper RMS out of bounds (0.162 bigger 0.150)".
    p.Series.push_back(verdict(
        fmt::format("{} ({:.3f} bigger {:.3f})", "Upper RMS out of bounds", upper, kPressureBound),
        "red"));
  } else if (lower < -kPressureBound) {
    p.Series.push_back(verdict(fmt::format("{} ({:.3f} smaller {:.3f})", "Lower RMS out of bounds",
                                           lower, -kPressureBound),
                               "red"));
  } else {
    // At a bound exactly, or no peaks to take the RMS of.
    p.Series.push_back(verdict("RMS out of bounds", "red"));
  }
  p.XAxisLabel = kTimeAxisLabel;
  p.YAxisLabel = kPressureLabel;
  return p;
}

svg::SubPlotDescription pressureSpectrum(std::span<const double> pressure,
                                         std::span<const int64_t> frequencies) {
  const amplitudeSpectrum s = computeSpectrum(pressure);
  svg::SubPlotDescription p;
  p.XAxisLabel = kFrequencyAxisLabel;
  p.YAxisLabel = "pressure fft coefficient";
  // Leaving here protects what follows: the scales divide by the maximum, and the search for the
  // nearest bin needs at least one bin to index.
  if (!s.scalable()) {
    p.Series.push_back(noSpectrumNote());
    return p;
  }
  p.Series.push_back(spectrumDots(s, "blue", 2));

  const auto shown = std::span<const double>(s.frequencies).subspan(s.first, s.last - s.first);
  // Kept in the amplitudes' own unit because the series is divided by the maximum again: with a
  // maximum of 0.05 the bound is 0.03 and is drawn at 0.6.
  const std::vector<double> bound(shown.size(), kSpectrumBound * s.maximum);
  p.Series.push_back(svg::SeriesFromXYs(shown, bound,
                                        {svg::WithLabel("Bound"), svg::WithColor("green"),
                                         svg::WithThickness(3), svg::WithScaleY(1 / s.maximum)}));

  std::vector<double> xs, ys;
  for (int64_t f : frequencies) {
    const double target = static_cast<double>(f);
    // The bin nearest to the stimulus, searched among all bins and not just the plotted ones. For
    // 1010 samples the bins lie 100 / 505 Hz apart, so 8 Hz is marked at bin 40, about 7.92 Hz.
    const size_t k =
        numeric::MinIdxMap(s.frequencies, [&](double bin) { return std::fabs(bin - target); });
    xs.push_back(s.frequencies[k]);
    ys.push_back(s.amplitudes[k]);
  }
  p.Series.push_back(svg::SeriesFromXYs(
      xs, ys,
      {svg::WithLabel("Required above bound"), svg::WithColor("red"), svg::WithDrawAsPoints(true),
       svg::WithThickness(3), svg::WithScaleY(1 / s.maximum)}));
  return p;
}

}  // namespace

std::vector<svg::SubPlotDescription> summaryPlots(const numeric::TimeSeries& segment,
                                                  bool singleSegment,
                                                  std::span<const int64_t> frequencies) {
  // Lists of unequal length are cut to the samples all three hold.
  const size_t n = std::min({segment.Time.size(), segment.Pressure.size(), segment.Flow.size()});
  const auto times = std::span<const double>(segment.Time).first(n);
  const auto pressure = std::span<const double>(segment.Pressure).first(n);
  const auto flow = std::span<const double>(segment.Flow).first(n);

  std::vector<svg::SubPlotDescription> plots;
  plots.push_back(doSingalPlot(times, flow, "flow in (l/s)"));
  // The spectra get values without times: computeSpectrum takes the 200 Hz grid for granted, so a
  // segment must be resampled before it comes here.
  plots.push_back(doFFTCoeffPlot(flow, "flow fft coefficient"));
  plots.push_back(singleSegment ? rmsCheck(times, pressure) : boundsCheck(times, pressure));
  plots.push_back(pressureSpectrum(pressure, frequencies));
  return plots;
}

}  // namespace pyra::fot_diagnostics
