// The visit handler's steps with every analysis and report left out, so a benchmark times
// the handler's own work: loading, merging and storing the visit.
#pragma once

#include <vector>

#include "base/result.h"
#include "model/visit.h"
#include "render/fallback.h"
#include "visit/handler.h"

namespace pyra::bench {

inline visit::Steps HandlerOnlySteps() {
  visit::Steps s;
  s.TransformData = [](model::VisitOutput&) { return Status(); };
  s.CalculateFotReferenceValues = [](const model::MeasurementOutput&) {
    return Result<model::FotReferences>(model::FotReferences{});
  };
  s.CalculateSpiroReferenceValues = [](const model::MeasurementOutput&) {
    return Result<model::SpiroReferences>(model::SpiroReferences{});
  };
  auto none = [](model::VisitOutput&) {
    return Result<std::vector<model::VerificationReport>>(std::vector<model::VerificationReport>{});
  };
  s.CalculateFotValues = none;
  s.CalculateSpiroValues = none;
  auto fallback = [] { return render::reportOutputs{{render::kReport, render::fallbackReport()}}; };
  s.PrintMeasurementReport = [fallback](const auto&, const auto&) { return fallback(); };
  s.PrintVerificationReport = [fallback](bool, const auto&, const auto&) { return fallback(); };
  return s;
}

}  // namespace pyra::bench
