#include "render/spiro/spiro.h"

namespace pyra::render::spiro {

// Draws nothing yet.
Status RenderGraphs(const Context& module, const ModuleArgs& args) { return Status(); }

}  // namespace pyra::render::spiro
