#pragma once

// The spirometry section of the measurement report: flow/volume graph, summary table and
// z-score bars, the details table and the trials graphs page.

#include "base/result.h"
#include "render/core/canvas.h"
#include "render/modules.h"

namespace pyra::render::spiro {

// The flow/volume graph of the best manoeuvres with the predicted area and its legend.
// `shift` lifts it by that many millimetres (90 moves it into the FOT section's place).
Status RenderGraph(const Context& module, const ModuleArgs& args, double shift);

// The summary table of page 1 with the z-score bars.
Status RenderSummary(const Context& module, const ModuleArgs& args, double shift);

// The per-trial table; `noTitle` leaves the section title out (on page 1).
Status RenderDetails(const Context& module, const ModuleArgs& args, bool noTitle);

// The page of flow/volume and volume/time graphs of the trials.
Status RenderGraphs(const Context& module, const ModuleArgs& args);

}  // namespace pyra::render::spiro
