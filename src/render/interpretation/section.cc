#include "render/interpretation/interpretation.h"

namespace pyra::render::interpretation {

// Draws nothing and gives no texts yet.
Status RenderSummary(const Context& page, const Context& picture, const ModuleArgs& args,
                     const report::PhysiologicalInterpretation& interpretation,
                     summaryTexts& texts, bool include, std::string& interpretation_text) {
  return Status();
}

}  // namespace pyra::render::interpretation
