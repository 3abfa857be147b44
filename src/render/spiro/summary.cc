#include "render/spiro/spiro.h"

namespace pyra::render::spiro {

// Draws nothing yet.
Status RenderSummary(const Context& module, const ModuleArgs& args, double shift) { return Status(); }

}  // namespace pyra::render::spiro
