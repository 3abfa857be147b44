#include "logging/zip_logs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "logging/log.h"
#include "storage/local_storage.h"
#include "storage/paths.h"
#include "storage/provider.h"

namespace pyra::logging {

namespace {

constexpr zip_uint16_t kDosEpochDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr zip_uint16_t kDosEpochTime = 0;

struct FileRange {
  std::string path;
  uint64_t offset = 0;
  uint64_t length = 0;
  time_t made = 0;
  std::FILE* file = nullptr;
  uint64_t done = 0;
  zip_error_t error;
};

zip_int64_t fail(FileRange& r, int zip_error, int system_error) {
  zip_error_set(&r.error, zip_error, system_error);
  return -1;
}

zip_int64_t fileRangeCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& r = *static_cast<FileRange*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      r.file = std::fopen(r.path.c_str(), "rb");
      if (r.file == nullptr) return fail(r, ZIP_ER_OPEN, errno);
      if (r.offset > 0 && fseeko(r.file, static_cast<off_t>(r.offset), SEEK_SET) != 0) {
        int e = errno;
        std::fclose(r.file);
        r.file = nullptr;
        return fail(r, ZIP_ER_SEEK, e);
      }
      r.done = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      zip_uint64_t n = std::min<zip_uint64_t>(len, r.length - r.done);
      if (n == 0) return 0;
      size_t got = std::fread(data, 1, n, r.file);
      // The range was measured before: a file that has shrunk since is a failure.
      if (got != n) return fail(r, std::ferror(r.file) ? ZIP_ER_READ : ZIP_ER_EOF, errno);
      r.done += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      if (r.file != nullptr) std::fclose(r.file);
      r.file = nullptr;
      return 0;
    case ZIP_SOURCE_STAT: {
      // What an in-memory buffer of these bytes says.
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->mtime = r.made;
      st->size = r.length;
      st->comp_size = r.length;
      st->comp_method = ZIP_CM_STORE;
      st->encryption_method = ZIP_EM_NONE;
      st->valid = ZIP_STAT_MTIME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                  ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&r.error, data, len);
    case ZIP_SOURCE_FREE:
      if (r.file != nullptr) std::fclose(r.file);
      zip_error_fini(&r.error);
      delete &r;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&r.error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

Status addEntry(zip_t* archive, const std::string& name, zip_source_t* source) {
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

zip_source_t* FileRangeSource(zip_t* archive, std::string path, uint64_t offset, uint64_t length) {
  auto* r = new FileRange{std::move(path), offset, length, std::time(nullptr), nullptr, 0, {}};
  zip_error_init(&r->error);
  zip_source_t* source = zip_source_function(archive, fileRangeCallback, r);
  if (source == nullptr) {
    zip_error_fini(&r->error);
    delete r;
  }
  return source;
}

Status AddLogsToZipFile(zip_t* archive, std::vector<std::string>* omitted, uint64_t max_bytes) {
  auto provider = storage::GetStorageProvider();
  if (!provider.ok()) return provider.error();
  auto* local = dynamic_cast<storage::LocalStorage*>(provider->get());
  if (local == nullptr) return pyra::Error("the log files are kept with the local provider only");
  const std::string& folder = LoggingBucket();
  auto names = local->ListObjects(folder);
  if (!names.ok()) return names.error();
  auto files = local->FolderPath(folder);
  if (!files.ok()) return files.error();

  // The window: from the newest file back, while the sizes fit.
  std::vector<uint64_t> sizes(names->size());
  size_t first = names->size();
  uint64_t total = 0;
  while (first > 0) {
    auto info = local->FileStats(storage::JoinPath(folder, (*names)[first - 1]));
    if (!info.ok()) return info.error();
    auto size = static_cast<uint64_t>(std::max<int64_t>(info->size, 0));
    if (size > max_bytes - total) break;
    total += size;
    sizes[--first] = size;
  }
  if (omitted != nullptr) omitted->assign(names->begin(), names->begin() + first);

  for (size_t i = first; i < names->size(); ++i) {
    const std::string& name = (*names)[i];
    zip_source_t* source = FileRangeSource(archive, *files + "/" + name, 0, sizes[i]);
    if (source == nullptr) {
      return pyra::Error(
          fmt::format("error creating zip entry {}: {}", name, zip_strerror(archive)));
    }
    PYRA_RETURN_IF_ERROR(addEntry(archive, name, source));
  }
  return Status();
}

}  // namespace pyra::logging
