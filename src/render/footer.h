#pragma once

// The footer legend of page 1 of the measurement report.

#include <optional>
#include <string>

#include "base/result.h"
#include "model/environment.h"
#include "model/visit.h"
#include "render/core/canvas.h"
#include "render/modules.h"

namespace pyra::render {

// The footer legend in 5 pt, its last line 68.5 mm below the module's origin: grading and
// severity legends, ambient conditions, device serial, report id and the method note; in
// Chinese reports of a device with a custom signature record, also the signature lines.
Status RenderFooter(const Context& module, const ModuleArgs& args, const model::VisitOutput& visit,
                    const model::Temperature& temperature,
                    const model::BarometricPressure& pressure,
                    const std::optional<std::string>& custom_header,
                    const std::optional<report::CustomSignature>& signature);

// The footer legend's text (exposed for tests).
std::string footerLegend(const ModuleArgs& args, const model::VisitOutput& visit,
                         const model::Temperature& temperature,
                         const model::BarometricPressure& pressure);

}  // namespace pyra::render
