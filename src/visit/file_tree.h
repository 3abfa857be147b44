#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace pyra::visit {

// The tree below and including a folder: one line per file or folder in pre-order, two
// spaces per level of depth before the name, the entries of a folder in ascending order of
// name, lines joined by one line feed. Symbolic links are listed, never followed. The
// folders of leave_out (the service's own temporary folder) are left out with their contents.
Result<std::string> fileTree(const std::string& folder,
                             const std::vector<std::string>& leave_out = {});

// The folder "quenmarot" of the machine-wide data folder (ProgramData, "./" when unset).
std::string dataFolder();

}  // namespace pyra::visit
