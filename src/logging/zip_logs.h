#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/zip_writer.h"
#include "base/result.h"

namespace pyra::logging {

// The most log bytes a support package carries: the newest files up to this size in all.
inline constexpr uint64_t kSupportLogBytes = uint64_t{32} << 20;  // 32 MiB

// Adds the newest log files whose sizes add up to at most max_bytes, in name order (names
// sort by time), to an open archive: the bare file name, Deflate, the bytes as stored
// (still encrypted) and the DOS epoch (1980-01-01 00:00:00) as time, so that no current
// time is stored. A file that would pass the limit is left out with every older one; their
// names go to omitted, in name order. The bytes are read from the files when the archive
// is written, up to each file's size now (lines logged meanwhile wait for the next
// package). The log files are the local provider's. An archive that is not open fails
// before anything is read; otherwise the first failure is returned and the rest skipped.
Status AddLogsToZipFile(archive::ZipWriter& archive, std::vector<std::string>* omitted = nullptr,
                        uint64_t max_bytes = kSupportLogBytes);

}  // namespace pyra::logging
