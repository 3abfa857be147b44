#pragma once

// The two report printers the visit pipeline calls. Neither reports an error: a report that
// cannot be made comes back as the fallback report alone, and the reason is in the log under
// a step name beginning "PrintMeasurementReport" or "PrintVerificationReport".

#include <optional>
#include <string>

#include "model/visit.h"
#include "render/outputs.h"

namespace pyra::render {

// The measurement report of a visit that holds measurements: "report", "interpretationImage",
// "interpretation", "qualityScore" (when the interpretation gave a record), "quick" and
// "text". The language is the front end's (getLocaleFromVisit); `locale`, when given,
// replaces it.
reportOutputs PrintMeasurementReport(const std::optional<std::string>& locale,
                                     const model::VisitOutput& visit);

// The one-page verification report of a visit that holds verifications: "report" and, when
// the verdict has a quick record, "quick". `typeTesting` selects the body that lists the
// measured values without a verdict.
reportOutputs PrintVerificationReport(bool typeTesting, const std::optional<std::string>& locale,
                                      const model::VisitOutput& visit);

}  // namespace pyra::render
