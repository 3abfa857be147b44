#include "logging/zip_logs.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

#include "logging/log.h"
#include "storage/paths.h"
#include "storage/provider.h"

namespace pyra::logging {

namespace {

constexpr zip_uint16_t kDosEpochDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr zip_uint16_t kDosEpochTime = 0;

Status addEntry(zip_t* archive, const std::string& name, const std::string& bytes) {
  // The archive reads the source at zip_close, after these bytes are gone: give it a copy
  // that it frees itself.
  void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (copy == nullptr) return pyra::Error("out of memory");
  std::memcpy(copy, bytes.data(), bytes.size());
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(copy, bytes.size(), 1, &error);
  if (source == nullptr) {
    std::free(copy);
    pyra::Error e(fmt::format("error creating zip entry {}: {}", name, zip_error_strerror(&error)));
    zip_error_fini(&error);
    return e;
  }
  zip_error_fini(&error);
  zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    return pyra::Error(fmt::format("error creating zip entry {}: {}", name, zip_strerror(archive)));
  }
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_dostime(archive, i, kDosEpochTime, kDosEpochDate, 0) != 0) {
    return pyra::Error(fmt::format("error writing zip entry {}: {}", name, zip_strerror(archive)));
  }
  return Status();
}

}  // namespace

Status AddLogsToZipFile(zip_t* archive) {
  auto provider = storage::GetStorageProvider();
  if (!provider.ok()) return provider.error();
  const std::string& folder = LoggingBucket();
  auto names = (*provider)->ListObjects(folder);
  if (!names.ok()) return names.error();
  for (const std::string& name : *names) {
    auto bytes = (*provider)->GetObject(storage::JoinPath(folder, name));
    if (!bytes.ok()) return bytes.error();
    PYRA_RETURN_IF_ERROR(addEntry(archive, name, *bytes));
  }
  return Status();
}

}  // namespace pyra::logging
