#pragma once

#include <zip.h>

#include "base/result.h"

namespace pyra::logging {

// Adds every log file, in name order, to an open archive: the bare file name, Deflate, the
// bytes as stored (still encrypted) and the DOS epoch (1980-01-01 00:00:00) as time, so
// that no current time is stored. The first failure is returned and the rest skipped.
Status AddLogsToZipFile(zip_t* archive);

}  // namespace pyra::logging
