#pragma once

// The interpretation section of page 1 and the interpretation picture.

#include <string>

#include "base/result.h"
#include "render/core/canvas.h"
#include "render/modules.h"
#include "report/model/interpretation_types.h"

namespace pyra::render::interpretation {

// Draws the section on `page` (module origin (10, 220)) and the pictograms and words on
// `picture` (the 100 x 50 mm picture, y up); fills the interpretation slots of `texts` and
// `interpretation_text`. With `include` false nothing is drawn on the page, while the
// picture and every text are made as with it.
Status RenderSummary(const Context& page, const Context& picture, const ModuleArgs& args,
                     const report::PhysiologicalInterpretation& interpretation, summaryTexts& texts,
                     bool include, std::string& interpretation_text);

}  // namespace pyra::render::interpretation
