#pragma once

// The FOT section of the measurement report: graph, summary table and z-score bars, and the
// details table.

#include "base/result.h"
#include "render/core/canvas.h"
#include "render/modules.h"

namespace pyra::render::fot {

// Resistance and reactance over frequency for PRE and POST against the reference curves,
// with its legend. `shift` lifts it by that many millimetres.
Status RenderGraph(const Context& module, const ModuleArgs& args, double shift);

// The summary table of page 1 with the z-score bars.
Status RenderSummary(const Context& module, const ModuleArgs& args, double shift);

// The per-trial table; `noTitle` leaves the section title out (on page 1).
Status RenderDetails(const Context& module, const ModuleArgs& args, bool noTitle);

}  // namespace pyra::render::fot
