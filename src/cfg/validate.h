#pragma once

#include "base/result.h"

namespace pyra::cfg {

// Checks the process configuration (Get()). Prints "Validating config..." and, when every
// check passes, "done" and a line end. The first failed check is the error; main writes its
// message to standard error and exits with status 2.
Status Validate();

}  // namespace pyra::cfg
