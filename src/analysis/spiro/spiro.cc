/*
 * Turns the samples of a spirometry item into its reported values. The segments are checked for
 * shape and range while flow is integrated into volume, and manoeuvres are then searched in the
 * result. A measurement gets the scores and the values of its best manoeuvre, a verification its
 * strokes and a page. CalculateSpiroValues does this for a visit and stops at the first error,
 * whereas spiroData answers unusable data with initialised units alone.
 */
#include "analysis/spiro/spiro.h"

#include <fmt/printf.h>

#include <cmath>

#include "analysis/numeric/items.h"
#include "analysis/spiro/manoeuvre.h"
#include "analysis/spiro/ranking.h"
#include "analysis/spiro/values.h"
#include "analysis/spiro/volume.h"
#include "analysis/spiro_diagnostics/spiro_diagnostics.h"

namespace pyra::spiro {

namespace {

// kept must not be empty, since its best entry is read without a check.
void writeMeasurement(std::span<const Parameter> kept, const Samples& s,
                      std::optional<double> mean_resistance, model::SpiroValues& v) {
  std::vector<RankQuantities> quantities;
  quantities.reserve(kept.size());
  for (const Parameter& p : kept) quantities.push_back(rankQuantities(p, s.vol));
  const Ranking ranking = rankManoeuvres(quantities);
  v.Score.Value = ranking.score;
  v.Score.Max = ranking.max;
  if (mean_resistance && std::isfinite(*mean_resistance)) v.MeanDevRes.Value = *mean_resistance;
  // A copy, because addMarkers fills in the marker samples that findManoeuvres leaves unset, and
  // kept is read-only.
  Parameter best = kept[ranking.best];
  addMarkers(best, s.flow, s.vol);
  writeManoeuvreValues(best, s, v);
}

std::string verificationPage(std::span<const Parameter> kept, const Samples& s) {
  std::vector<spiro_diagnostics::Stroke> strokes;
  strokes.reserve(kept.size());
  for (const Parameter& p : kept) strokes.push_back({p.volIdx, p.startItr, p.ivcIdxA});
  return spiro_diagnostics::SpiroVerificationPage(strokes, s.time, s.flow, s.vol);
}

// The segment counts and lengths.
Status checkShape(const model::SpiroTransformedData& data) {
  // This has to pass before firstPasses, which reads element 0 of each list unchecked.
  if (data.Time.size() != 1 || data.Flow.size() != 1 || data.Pressure.size() != 1) {
    return Error(
        fmt::sprintf("Error in prepData. The number of segments is %d(time), %d(flow) %d(pressure)",
                     data.Time.size(), data.Flow.size(), data.Pressure.size()));
  }
  const auto &time = data.Time[0], &flow = data.Flow[0], &pressure = data.Pressure[0];
  if (time.size() != flow.size() || time.size() != pressure.size()) {
    return Error(fmt::sprintf(
        "Error in prepData. The segment lengths differ: %d(time), %d(flow) %d(pressure)",
        time.size(), flow.size(), pressure.size()));
  }
  if (time.empty()) return Error("Error in prepData. The segment holds no samples");
  return Status::Ok();
}

// The passes over every sample of a segment of a good shape; an error when a sample is out
// of range.
struct Passes {
  Integrated volume;
  PressurePass pressure;
};

Result<Passes> firstPasses(const model::SpiroTransformedData& data) {
  Passes p{integrateSegment(data.Time[0], data.Flow[0], kMaxSampleMagnitude),
           pressurePass(data.Flow[0], data.Pressure[0], kMaxSampleMagnitude)};
  // Each pass gives a sample index, or SIZE_MAX for none, so the minimum is the earlier one: 40
  // and 12 report sample 12, and SIZE_MAX remains only when neither found any.
  const size_t bad = std::min(p.volume.out_of_range, p.pressure.out_of_range);
  if (bad != SIZE_MAX) {
    return Error(fmt::sprintf("Error in prepData. Sample %d is out of range", bad));
  }
  return p;
}

// Takes the passes by value so that the volume can be moved out of them. The returned text is the
// verification page, absent for a measurement and when no manoeuvre is kept.
std::optional<std::string> analyse(const model::SpiroTransformedData& data, Passes passes,
                                   model::SpiroValues& values, bool isVerification) {
  initializeUnits(values);
  std::vector<double>& vol = passes.volume.vol;
  const Samples s{data.Time[0], data.Flow[0], data.Pressure[0], vol};
  values.RangeExcess = rangeExcess(passes.volume.lowest_flow, data.SensorLimits.FlowLowLimit);

  const std::vector<Parameter> kept =
      findManoeuvres(s.time, s.flow, s.vol, passes.volume.ascending);
  if (kept.empty()) return std::nullopt;
  if (isVerification) {
    writeStrokes(kept, s.vol, values);
    return verificationPage(kept, s);
  }
  writeMeasurement(kept, s, passes.pressure.mean_resistance, values);
  values.Volume = json::List<json::List<double>>::Empty();
  // The move comes last because s.vol is a view of this vector and writeMeasurement reads through
  // it.
  values.Volume.emplace_back(std::move(vol));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> spiroData(const model::SpiroTransformedData& data,
                                     model::SpiroValues& values, bool isVerification) {
  if (checkShape(data).ok()) {
    if (Result<Passes> pass = firstPasses(data); pass.ok()) {
      return analyse(data, std::move(*pass), values, isVerification);
    }
  }
  initializeUnits(values);
  return std::nullopt;
}

Result<std::optional<std::string>> processMeasurement(model::MeasurementOrVerification& item) {
  const model::SpiroTransformedData& data = item.GetSpiroTransformedData();
  // Both checks return before GetSpiroValues is called, so bad data writes no values here.
  PYRA_RETURN_IF_ERROR(checkShape(data));
  Result<Passes> pass = firstPasses(data);
  if (!pass.ok()) return pass.error();
  return analyse(data, std::move(*pass), item.GetSpiroValues(), item.IsVerification());
}

std::string getReportFilename(std::string_view visitId,
                              const model::MeasurementOrVerification& item) {
  return fmt::sprintf("%s_spiro_%s_%s", item.GetVub().Serial, visitId, item.GetId());
}

// An error drops the pages gathered so far, though the items before it already have their values
// written.
Result<std::vector<model::VerificationReport>> CalculateSpiroValues(model::VisitOutput& visit) {
  std::vector<model::VerificationReport> pages;
  const auto items = numeric::GetMeasurementsToProcess(
      visit, [](const model::MeasurementMode& mode) { return mode.IsSpirometry; });
  for (model::MeasurementOrVerification* item : items) {
    Result<std::optional<std::string>> page = processMeasurement(*item);
    if (!page.ok()) return page.error();
    // The Result was checked above; the optional inside it is empty for measurements and for
    // verifications without a kept manoeuvre, which add no page.
    if (*page) pages.push_back({getReportFilename(visit.Id, *item), std::move(**page)});
  }
  return pages;
}

}  // namespace pyra::spiro
