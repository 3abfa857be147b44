#include "render/fot/fot.h"

namespace pyra::render::fot {

// Draws nothing yet.
Status RenderDetails(const Context& module, const ModuleArgs& args, bool noTitle) { return Status(); }

}  // namespace pyra::render::fot
