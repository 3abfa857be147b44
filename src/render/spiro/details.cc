#include "render/spiro/spiro.h"

namespace pyra::render::spiro {

// Draws nothing yet.
Status RenderDetails(const Context& module, const ModuleArgs& args, bool noTitle) { return Status(); }

}  // namespace pyra::render::spiro
