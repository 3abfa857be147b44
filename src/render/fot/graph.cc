#include "render/fot/fot.h"

namespace pyra::render::fot {

// Draws nothing yet.
Status RenderGraph(const Context& module, const ModuleArgs& args, double shift) { return Status(); }

}  // namespace pyra::render::fot
