/*
 * Passes on the Status of the service's own storage preparation unchanged.
 */
#include "support/scratch.h"

#include "api/start.h"

namespace pyra::testing {

Status MakeServiceFolders() { return api::PrepareStorage(); }

}  // namespace pyra::testing
