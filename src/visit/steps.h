#pragma once

// The analysis and report steps the pipeline calls, as replaceable functions: the service
// runs the real analyses and report printers, tests and benchmarks put their own in.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "model/item_output.h"
#include "model/references.h"
#include "model/verification_report.h"
#include "model/visit.h"
#include "render/outputs.h"

namespace pyra::visit {

struct Steps {
  // Decodes and calibrates the raw data of the items to process, in place.
  std::function<Status(model::VisitOutput&)> TransformData;
  // The reference values of a measurement (a copy of the visit's last one).
  std::function<Result<model::FotReferences>(const model::MeasurementOutput&)>
      CalculateFotReferenceValues;
  std::function<Result<model::SpiroReferences>(const model::MeasurementOutput&)>
      CalculateSpiroReferenceValues;
  // Fill the values of the items to process; answer the verifications' diagnostic pages.
  std::function<Result<std::vector<model::VerificationReport>>(model::VisitOutput&)>
      CalculateFotValues;
  std::function<Result<std::vector<model::VerificationReport>>(model::VisitOutput&)>
      CalculateSpiroValues;
  // The report printers (render/print_report.h by default): a report that cannot be made
  // comes back as the fallback report, so neither returns an error.
  std::function<render::reportOutputs(const std::optional<std::string>& locale,
                                      const model::VisitOutput& visit)>
      PrintMeasurementReport;
  std::function<render::reportOutputs(bool typeTesting, const std::optional<std::string>& locale,
                                      const model::VisitOutput& visit)>
      PrintVerificationReport;
};

// The service's own analyses and report printers.
Steps DefaultSteps();

}  // namespace pyra::visit
