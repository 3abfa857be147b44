#pragma once

// The archive libzip builds of entries held in memory, with the settings the service's
// archives use (Deflate, the DOS epoch as time): what an archive written from files must
// equal to the byte.

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace pyra::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// A name ending in "/" is added as a folder.
inline std::string InMemoryArchive(const ZipEntries& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  for (const auto& [name, bytes] : entries) {
    zip_int64_t i = !name.empty() && name.back() == '/'
                        ? zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_GUESS)
                        : zip_file_add(archive, name.c_str(),
                                       zip_source_buffer(archive, bytes.data(), bytes.size(), 0),
                                       ZIP_FL_ENC_GUESS);
    EXPECT_GE(i, 0) << name;
    zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0);
    zip_file_set_dostime(archive, i, 0, 0x21, 0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  std::string out;
  // An archive without entries leaves the target empty (and unopenable).
  if (zip_source_open(target) == 0) {
    zip_source_seek(target, 0, SEEK_END);
    out.resize(static_cast<size_t>(zip_source_tell(target)));
    zip_source_seek(target, 0, SEEK_SET);
    zip_source_read(target, out.data(), out.size());
    zip_source_close(target);
  }
  zip_source_free(target);
  zip_error_fini(&error);
  return out;
}

}  // namespace pyra::testing
