#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "archive/zip_reader.h"

namespace pyra::calib {

using archive::ZipEntry;

// Largest entry read from an override archive; calibration records are a few kilobytes.
inline constexpr size_t kMaxZipEntryBytes = 16 << 20;

// The file entries of an override archive, in archive order, without its folders.
inline Result<std::vector<ZipEntry>> ReadZipEntries(std::string_view bytes) {
  return archive::ReadZipEntries(bytes, kMaxZipEntryBytes);
}

}  // namespace pyra::calib
