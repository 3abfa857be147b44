#pragma once

// The diagnostic pages of a FOT verification: per segment a summary page (flow and pressure
// with their spectra and the pressure check), per analysed frequency a page with the signals,
// the analysed ranges and the impedance course, and per item a table of the mean resistance
// and reactance. Plot pages are interactive HTML of kPageWidth x kPageHeight cells.
//
// Every function here accepts any input: lengths that disagree are cut to the shortest,
// ranges are clipped to the samples present, and a signal without a usable spectrum (empty,
// all zero, not finite) gets its page without the spectrum instead of numbers that are not
// finite.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/numeric/time_series.h"
#include "analysis/svg/svg.h"
#include "model/fot_values.h"
#include "model/measurement_or_verification.h"
#include "model/verification_report.h"

namespace pyra::fot_diagnostics {

inline constexpr double kPageWidth = 240;       // character cells
inline constexpr double kPageHeight = 135;      // character cells
inline constexpr double kPressureBound = 0.15;  // kPa, either sign

// Sample indices [Start, End) of an analysed part of a segment.
struct Range {
  int64_t Start = 0;
  int64_t End = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// What the segment analysis of a verification has for one frequency of a segment.
struct FrequencyDiagnostics {
  int64_t Frequency = 0;      // Hz
  std::vector<Range> Ranges;  // the usable ranges the impedance was estimated over
  // The impedance of the analysis window centred on each sample of the segment (kPa*s/l),
  // one entry per sample, 0 where no window fits.
  std::vector<double> Resistance;
  std::vector<double> Reactance;
  std::vector<double> ImpedanceMagnitude;
};

// One segment of a verification as the FOT analysis ends it.
struct SegmentDiagnostics {
  // The resampled segment: Time in ms on the 5 ms grid from 0, Pressure in kPa, Flow in l/s.
  numeric::TimeSeries Signal;
  // One entry per frequency of the segment's frequency list, in that order.
  std::vector<FrequencyDiagnostics> Analyses;
};

// Page names: serial of the item's device, visit id, item id, then
//   "<serial>_fot_<visit>_<item>_seg<segment>_summary"
//   "<serial>_fot_<visit>_<item>_seg<segment>_<frequency>Hz"
//   "<serial>_fot_<visit>_<item>_summary"
std::string getSegmentSummaryFilename(std::string_view visitId,
                                      const model::MeasurementOrVerification& item,
                                      int64_t segment);
std::string getReportFilename(std::string_view visitId,
                              const model::MeasurementOrVerification& item, int64_t segment,
                              int64_t frequency);
std::string getReactanceResistanceFilename(std::string_view visitId,
                                           const model::MeasurementOrVerification& item);

// Every page of one verification item, in the order the FOT analysis makes them: for each
// segment its summary page followed by the page of each of its frequencies, then the table
// page. segments holds every segment of the item in order (the summary shows the check of
// a single-segment item when there is exactly one). Call it after the derived values have
// been written into the item's FotValues: the table reads them from there.
std::vector<model::VerificationReport> VerificationPages(
    std::string_view visitId, const model::MeasurementOrVerification& item,
    std::span<const SegmentDiagnostics> segments);

// The single pages, for a caller that builds them one by one in the order above.

// Flow, flow spectrum, pressure check and pressure spectrum of one resampled segment.
// singleSegment selects the check of the pressure peaks' RMS over the plain bounds check;
// frequencies are the segment's stimulus frequencies (Hz), marked on the pressure spectrum.
std::string doSummaryPlot(const numeric::TimeSeries& segment, bool singleSegment,
                          std::span<const int64_t> frequencies);
std::vector<svg::SubPlotDescription> summaryPlots(const numeric::TimeSeries& segment,
                                                  bool singleSegment,
                                                  std::span<const int64_t> frequencies);

// Flow, pressure (with the bounds), resistance, reactance and |impedance| of one frequency,
// each with the analysed ranges.
std::string doFrequencyPlot(const numeric::TimeSeries& segment,
                            const FrequencyDiagnostics& analysis);
std::vector<svg::SubPlotDescription> frequencyPlots(const numeric::TimeSeries& segment,
                                                    const FrequencyDiagnostics& analysis);

// The mean resistance and reactance per frequency of the item's reactance map, as a plain
// HTML table. A value that is absent shows as "-".
std::string createReactanceResistanceReport(const model::MeasurementOrVerification& item);
std::string createReactanceResistanceReport(const model::FotValues& values);

// The plots the pages are made of. Times are in ms and shown in seconds.

// One signal in blue; the y-axis label carries the signal's smallest and largest value.
svg::SubPlotDescription doSingalPlot(std::span<const double> times, std::span<const double> values,
                                     std::string_view label);

// The Hann-windowed amplitude spectrum of a signal sampled at 200 Hz, as dots over the bins
// above 3 Hz and below the last bin at or under 45 Hz, relative to the largest bin of all.
svg::SubPlotDescription doFFTCoeffPlot(std::span<const double> values, std::string_view label);

// The full signal in black, each range of it in green and a red line at each bound.
svg::SubPlotDescription doSubPlot(std::span<const Range> ranges, std::span<const double> times,
                                  std::span<const double> values, std::string_view label,
                                  std::span<const double> bounds);

}  // namespace pyra::fot_diagnostics
