/*
 * Turns the oscillometry items of a visit into FOT values, one item after another.
 * CalculateFotValues looks up the calibration of each item's device and hands both to
 * processMeasurement, which resamples and prepares a segment once and then analyses it at each of
 * its frequencies, writing into the item's FotValues. Once the segments are done, the derived
 * values are computed over the frequencies of the whole item. Diagnostics gathered along the way
 * become pages only for a verification whose pages are wanted.
 */
#include "analysis/fot/fot_values.h"

#include <fmt/format.h>

#include "analysis/fot/corrections.h"
#include "analysis/fot/derived.h"
#include "analysis/fot/resample.h"
#include "analysis/fot/segment.h"
#include "analysis/fot_diagnostics/fot_diagnostics.h"
#include "analysis/numeric/items.h"
#include "analysis/transform/frequencies.h"
#include "calib/store.h"

namespace pyra::fot {

namespace {

// The three courses are moved out of a, which is spent afterwards; only the ranges are converted
// one by one.
fot_diagnostics::FrequencyDiagnostics frequencyDiagnostics(int64_t f, FrequencyAnalysis&& a) {
  fot_diagnostics::FrequencyDiagnostics out;
  out.Frequency = f;
  for (const Range& r : a.usable) out.Ranges.push_back({r.start, r.end});
  out.Resistance = std::move(a.course.resistance);
  out.Reactance = std::move(a.course.reactance);
  out.ImpedanceMagnitude = std::move(a.course.magnitude);
  return out;
}

}  // namespace

Result<const model::FotTransformedData*> getFotTransformedData(
    const model::MeasurementOrVerification& item) {
  const model::FotTransformedData& data = item.GetFotTransformedData();
  const size_t segments = data.Time.size();
  // Compares numbers of segments, not of samples: a segment whose own lists differ in length is
  // refused later by resample. The loop in processMeasurement indexes all four lists with one i.
  if (data.Flow.size() != segments || data.Pressure.size() != segments ||
      data.Frequencies.size() != segments) {
    return Error(
        fmt::format("length of time({}), flow({}), pressure({}) and frequencies({}) must be equal",
                    segments, data.Flow.size(), data.Pressure.size(), data.Frequencies.size()));
  }
  PYRA_RETURN_IF_ERROR(transform::CheckFrequencyLists(data.Frequencies));
  // The pointer leads into item, so it must not outlive it.
  return &data;
}

Result<std::vector<model::VerificationReport>> processMeasurement(
    std::string_view visitId, model::MeasurementOrVerification& item,
    const calib::CalibData& calibration, DiagnosticPages pages) {
  model::FotValues& values = item.GetFotValues();
  // Marked ahead of the checks below, so an item that is refused has these fields marked too.
  values.BlockingRate.MarkMade();
  values.BreathingFreq.MarkMade();
  values.CoughingRate.MarkMade();
  values.ExhaleCycles.MarkMade();
  values.InhaleCycles.MarkMade();
  values.Reactances.MarkMade();
  values.Resistances.MarkMade();

  auto data = getFotTransformedData(item);
  if (!data.ok()) return data.error();
  auto phaseModel = referencePhase();
  if (!phaseModel.ok()) return phaseModel.error();

  const bool verification = item.IsVerification();
  const bool withPages = verification && pages == DiagnosticPages::kMake;
  const Course course = withPages ? Course::kMake : Course::kSkip;
  std::vector<fot_diagnostics::SegmentDiagnostics> diagnostics;
  const model::FotTransformedData& d = **data;
  for (size_t i = 0; i < d.Time.size(); ++i) {
    auto series = resample(d.Time[i], d.Pressure[i], d.Flow[i]);
    if (!series.ok()) return series.error();
    const auto& frequencies = d.Frequencies[i];
    // Pushed before the test for frequencies, so a segment without any keeps its entry, and as a
    // copy, because prepareSegment takes the series over.
    if (withPages) diagnostics.push_back({*series, {}});
    if (frequencies.empty()) continue;

    auto segment = prepareSegment(std::move(*series), verification);
    if (!segment.ok()) return segment.error();
    for (int64_t f : frequencies) {
      // CorrectionType is passed as it stands now, and fotAnalysis may have set it for an earlier
      // frequency, so this call can see the outcome of earlier ones.
      auto corrections = chooseCorrections(calibration.Impedance, f, frequencies.size(),
                                           values.CorrectionType, *phaseModel);
      if (!corrections.ok()) return corrections.error();
      auto analysis = fotAnalysis(*segment, values, f, verification, *corrections, course);
      if (!analysis.ok()) return analysis.error();
      if (analysis->has_value()) {
        // A page comes back only with Course::kMake, which implies withPages, so an entry for this
        // segment was pushed above and back() is valid.
        diagnostics.back().Analyses.push_back(frequencyDiagnostics(f, std::move(**analysis)));
      }
    }
  }

  const std::vector<int64_t> all = getAllFreq(item);
  PYRA_RETURN_IF_ERROR(calculateDerivesValues(all, values));

  if (!withPages) return std::vector<model::VerificationReport>{};
  return fot_diagnostics::VerificationPages(visitId, item, diagnostics);
}

Result<std::vector<model::VerificationReport>> CalculateFotValues(
    model::VisitOutput& visit, const CalibrationLookup& findCalibration, DiagnosticPages made) {
  std::vector<model::VerificationReport> pages;
  const auto items = numeric::GetMeasurementsToProcess(
      visit, [](const model::MeasurementMode& mode) { return mode.IsOscillometry; });
  for (model::MeasurementOrVerification* item : items) {
    const calib::CalibData calibration = findCalibration(item->GetVub().Serial);
    auto itemPages = processMeasurement(visit.Id, *item, calibration, made);
    if (!itemPages.ok()) return itemPages.error();
    for (auto& p : *itemPages) pages.push_back(std::move(p));
  }
  return pages;
}

Result<std::vector<model::VerificationReport>> CalculateFotValues(model::VisitOutput& visit,
                                                                  DiagnosticPages made) {
  return CalculateFotValues(
      visit, [](std::string_view serial) { return calib::FindCalibrationForDevice(serial); }, made);
}

}  // namespace pyra::fot
