#pragma once

// The archives the export and support handlers build, and where they are built.

#include <string>

#include "archive/zip_writer.h"
#include "base/result.h"

namespace pyra::visit {

using archive::ZipWriter;

// Where archives are built: the local provider's folder of temporaries (held by this process
// as its writes hold it, removed at a start when no other service holds it, so a build cut
// short leaves nothing for long), else the system's temporary folder.
std::string ZipWorkFolder();

// An archive's failure with the folder it is built in left out of its text, as an answer may
// carry it: no answer prints a path of the host.
Error WithoutWorkFolder(const Error& error);

}  // namespace pyra::visit
