#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pyra::archive {

struct ZipEntry {
  std::string name;
  std::string bytes;
};

// The file entries of a zip archive held in memory, in archive order; folder entries
// (names ending in "/") are left out. An entry larger than max_entry_bytes fails the read,
// before more than that is held for it.
Result<std::vector<ZipEntry>> ReadZipEntries(std::string_view archive, size_t max_entry_bytes);

}  // namespace pyra::archive
