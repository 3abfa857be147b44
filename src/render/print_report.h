#pragma once

// The two report printers the visit pipeline calls. Neither reports an error: a report that
// cannot be made comes back as the fallback report, and the reason is in the log.

#include <optional>
#include <string>

#include "model/visit.h"
#include "render/outputs.h"

namespace pyra::render {

// The measurement report of a visit. Without `locale` the language comes from the front
// end's settings (reportLocale). The result always holds "report".
reportOutputs PrintMeasurementReport(const std::optional<std::string>& locale,
                                     const model::VisitOutput& visit);

// The one-page verification report of the visit's last verification; `typeTesting` selects
// the type-testing parameters. The result always holds "report".
reportOutputs PrintVerificationReport(bool typeTesting, const std::optional<std::string>& locale,
                                      const model::VisitOutput& visit);

}  // namespace pyra::render
