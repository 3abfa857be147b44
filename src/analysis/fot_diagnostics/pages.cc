/*
 * Builds the names and HTML of a verification's diagnostic pages. VerificationPages drives the
 * rest: for each segment it pairs a name with a summary page, then does the same for each analysed
 * frequency, and closes with the table read from the item's FotValues. Both kinds of plot page
 * pass through page(), which joins a layout with a flat list of plots. The layouts have four and
 * five leaves, as many as summaryPlots and frequencyPlots return plots, so a list and its layout
 * have to change together.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analysis/fot_diagnostics/fot_diagnostics.h"
#include "analysis/svg/writer.h"

namespace pyra::fot_diagnostics {

namespace {

// One split with count default-made children, the leaves that take plots. As the two layouts below
// show, vertical stacks the children and its opposite puts them side by side.
svg::Split leaves(bool vertical, int count) {
  svg::Split s;
  s.IsVertical = vertical;
  s.SubSplits.resize(static_cast<size_t>(count));
  return s;
}

// Two rows of two plots.
const svg::Split& summaryLayout() {
  // Built on the first call and returned by reference ever after, so callers must not expect a
  // copy of their own.
  static const svg::Split root{true, 1, {leaves(false, 2), leaves(false, 2)}};
  return root;
}

// A column of two plots beside a column of three.
const svg::Split& frequencyLayout() {
  static const svg::Split root{false, 1, {leaves(true, 2), leaves(true, 3)}};
  return root;
}

std::string page(const svg::Split& layout, std::span<const svg::SubPlotDescription> plots) {
  svg::StringWriter w;
  // Writing into memory cannot fail.
  const Status written = svg::DrawComplexSvgHtml(layout, plots, w, kPageWidth, kPageHeight);
  (void)written;
  return w.Take();
}

// The serial comes first although the visit id is the first argument: serial 12, visit v1 and item
// 7 give "12_fot_v1_7".
std::string namePrefix(std::string_view visitId, const model::MeasurementOrVerification& item) {
  return fmt::format("{}_fot_{}_{}", item.GetVub().Serial, visitId, item.GetId());
}

// Five decimals for a finite value, so 0.25 shows as 0.25000. Absent, NaN and infinite values all
// become "-"; presence is tested first because the value is dereferenced next.
void appendCell(std::string& b, const std::optional<double>& v) {
  b += "<td>";
  b += v && std::isfinite(*v) ? fmt::format("{:.5f}", *v) : "-";
  b += "</td>";
}

}  // namespace

std::string getSegmentSummaryFilename(std::string_view visitId,
                                      const model::MeasurementOrVerification& item,
                                      int64_t segment) {
  return fmt::format("{}_seg{}_summary", namePrefix(visitId, item), segment);
}

std::string getReportFilename(std::string_view visitId,
                              const model::MeasurementOrVerification& item, int64_t segment,
                              int64_t frequency) {
  return fmt::format("{}_seg{}_{}Hz", namePrefix(visitId, item), segment, frequency);
}

std::string getReactanceResistanceFilename(std::string_view visitId,
                                           const model::MeasurementOrVerification& item) {
  return fmt::format("{}_summary", namePrefix(visitId, item));
}

std::string doSummaryPlot(const numeric::TimeSeries& segment, bool singleSegment,
                          std::span<const int64_t> frequencies) {
  return page(summaryLayout(), summaryPlots(segment, singleSegment, frequencies));
}

std::vector<svg::SubPlotDescription> frequencyPlots(const numeric::TimeSeries& segment,
                                                    const FrequencyDiagnostics& analysis) {
  const std::span<const Range> ranges = analysis.Ranges;
  const std::span<const double> times = segment.Time;
  // A local array is enough: doSubPlot reads the bounds while it runs and keeps only the lines
  // made from them.
  const double pressure_bounds[] = {kPressureBound, -kPressureBound};
  // The same ranges index all five signals because the impedance lists hold one entry per sample,
  // like flow and pressure. Where a list is shorter, doSubPlot clips the ranges to it.
  return {doSubPlot(ranges, times, segment.Flow, "flow in l/s", {}),
          doSubPlot(ranges, times, segment.Pressure, "pressure in kPa", pressure_bounds),
          doSubPlot(ranges, times, analysis.Resistance, "resistance in kPa*s/l", {}),
          doSubPlot(ranges, times, analysis.Reactance, "reactance in kPa*s/l", {}),
          doSubPlot(ranges, times, analysis.ImpedanceMagnitude, "|impedance| in kPa*s/l", {})};
}

std::string doFrequencyPlot(const numeric::TimeSeries& segment,
                            const FrequencyDiagnostics& analysis) {
  return page(frequencyLayout(), frequencyPlots(segment, analysis));
}

std::string createReactanceResistanceReport(const model::FotValues& values) {
  std::string b =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\"/>\n"
      "<title>Reactance and Resistance</title>\n</head>\n<body>\n<table>\n"
      "<tr><th>Frequency</th><th>Resistance</th><th>Reactance</th></tr>\n";
  // Reactances decides the rows: a frequency that has only a resistance gets none, while one that
  // has only a reactance gets "-" in the resistance column.
  for (const auto& [frequency, reactance] : values.Reactances) {  // ascending keys
    b += fmt::format("<tr><td>{}</td>", frequency);
    const auto r = values.Resistances.find(frequency);
    appendCell(b, r != values.Resistances.end() ? r->second.Mean : std::nullopt);
    appendCell(b, reactance.Mean);
    b += "</tr>\n";
  }
  b += "</table>\n</body>\n</html>\n";
  return b;
}

std::string createReactanceResistanceReport(const model::MeasurementOrVerification& item) {
  return createReactanceResistanceReport(item.GetFotValues());
}

// Two segments with two frequencies each give 2 * (1 + 2) + 1 = 7 pages. Without segments the
// table page is still made.
std::vector<model::VerificationReport> VerificationPages(
    std::string_view visitId, const model::MeasurementOrVerification& item,
    std::span<const SegmentDiagnostics> segments) {
  std::vector<model::VerificationReport> pages;
  const bool single_segment = segments.size() == 1;
  for (size_t i = 0; i < segments.size(); ++i) {
    const SegmentDiagnostics& s = segments[i];
    // Segment numbers in the names count from 0, so the first summary ends in "_seg0_summary".
    const int64_t index = static_cast<int64_t>(i);
    std::vector<int64_t> frequencies;
    for (const FrequencyDiagnostics& a : s.Analyses) frequencies.push_back(a.Frequency);
    pages.push_back({getSegmentSummaryFilename(visitId, item, index),
                     doSummaryPlot(s.Signal, single_segment, frequencies)});
    for (const FrequencyDiagnostics& a : s.Analyses) {
      pages.push_back(
          {getReportFilename(visitId, item, index, a.Frequency), doFrequencyPlot(s.Signal, a)});
    }
  }
  pages.push_back(
      {getReactanceResistanceFilename(visitId, item), createReactanceResistanceReport(item)});
  return pages;
}

}  // namespace pyra::fot_diagnostics
