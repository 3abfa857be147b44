#pragma once

// The archives the export and support handlers build, and where they are built.

#include <string>

#include "archive/zip_writer.h"

namespace pyra::visit {

using archive::ZipWriter;

// Where archives are built: the local provider's folder of temporaries (removed at
// start-up, so a build cut short leaves nothing for long), else the system's temporary
// folder.
std::string ZipWorkFolder();

}  // namespace pyra::visit
