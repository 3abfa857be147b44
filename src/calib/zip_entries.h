#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pyra::calib {

struct ZipEntry {
  std::string name;
  std::string bytes;
};

// Largest entry read from an override archive; calibration records are a few kilobytes.
inline constexpr size_t kMaxZipEntryBytes = 16 << 20;

// The file entries of a zip archive held in memory, in archive order; folder entries
// (names ending in "/") are left out.
Result<std::vector<ZipEntry>> ReadZipEntries(std::string_view archive);

}  // namespace pyra::calib
