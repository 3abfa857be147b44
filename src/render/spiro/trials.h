#pragma once

// The trials page's parts, open for tests.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "render/core/canvas.h"
#include "render/modules.h"
#include "render/spiro/flow_volume.h"
#include "render/spiro/paths.h"

namespace pyra::render::spiro {

// The slot colours, slot 0 first; at most six trials are drawn, so the last three are spare.
extern const char* const trialPalette[9];

// The drawn trials of one phase in slot order: the placeholders of the flow/volume and the
// volume/time template, each slot's colour and the trial's number (position + 1). The
// curves' placeholders are filled from `curves`, their points by placeholder name.
struct TrialsPhase {
  PlaceholderMap flow_volume, volume_time;
  std::map<std::string, PathPoints> curves;
  std::vector<std::string> colors;
  std::vector<int64_t> numbers;
};

// Keys begin with `prefix` ("PRE_" or "POST_"). A trial is drawn when it is considered (all of
// up to six, else the best ones), measured within range, and has both curves.
TrialsPhase trialMaps(const report::SpiroMetrics& metrics, const std::string& prefix);

// How a template is drawn: its shared part read once per thread and the curves stroked
// straight onto the page, or (as the reference for tests) filled whole and read each time.
// A template that cannot be split is read whole either way.
enum class TemplateDrawing { kSplit, kParsedWhole };

// The two graphs of one phase: the flow/volume graph moved right by `flow_volume_x` mm, the
// volume/time graph moved down by `volume_time_lift` mm, `time_scale` the width factor of
// the volume/time template (0.5 for a Chinese locale).
Status renderGraphs(const Context& page, const FontFamily& font, const TrialsPhase& phase,
                    const std::string& name, double flow_volume_x, double volume_time_lift,
                    double time_scale, const report::SpiroReportParameters& spiro,
                    const report::TextCatalog& catalog, const std::string& volume_time_template,
                    TemplateDrawing how = TemplateDrawing::kSplit);

// The trials page module (RenderGraphs) with the templates drawn as `how` says.
Status renderTrialsPage(const Context& page, const ModuleArgs& args, TemplateDrawing how);

}  // namespace pyra::render::spiro
