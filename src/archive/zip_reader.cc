/*
 * Unpacks a zip archive held in memory into names and bytes. The text is wrapped as a libzip
 * source, opened read-only and walked by index, and each file entry is unpacked in pieces into a
 * string of its own. The first failure ends the read and drops the entries gathered so far.
 */
#include "archive/zip_reader.h"

#include <fmt/format.h>
#include <zip.h>

#include <memory>

namespace pyra::archive {

namespace {

// Discarding frees the archive without writing anything back, along with the source it took over
// when it was opened.
struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

Result<std::vector<ZipEntry>> ReadZipEntries(std::string_view archive, size_t max_entry_bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // libzip wants a non-null buffer even for an empty archive text.
  static const char kNothing = 0;
  // The 0 tells libzip not to free the buffer: it reads the caller's bytes in place, so they must
  // stay valid until the archive is discarded.
  zip_source_t* source = zip_source_buffer_create(archive.empty() ? &kNothing : archive.data(),
                                                  archive.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Error("not a zip archive: " + text);
  }
  std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
    // The archive owns the source only after a successful open; here it is still ours to free.
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Error("not a zip archive: " + text);
  }
  zip_error_fini(&error);

  std::vector<ZipEntry> entries;
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      return Error(fmt::format("zip entry {}: {}", i, zip_strerror(zip.get())));
    }
    std::string name = st.name;
    if (!name.empty() && name.back() == '/') continue;  // a folder
    // A declared size over the limit is refused before anything is unpacked. It may be absent or
    // wrong, so the loop below counts the real bytes too.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > max_entry_bytes) {
      return Error(fmt::format("zip entry {}: larger than {} bytes", name, max_entry_bytes));
    }
    // Declared after zip, so it is closed before the archive it reads from goes.
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip.get(), index, 0));
    if (!file) return Error(fmt::format("zip entry {}: {}", name, zip_strerror(zip.get())));
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
      zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
      if (n < 0) return Error(fmt::format("zip entry {}: {}", name, zip_file_strerror(file.get())));
      if (n == 0) break;
      // Checked before appending: with a limit of 100000, a piece of 65536 is kept and a following
      // one of 34465 is refused, since 100001 is too many.
      if (bytes.size() + static_cast<size_t>(n) > max_entry_bytes) {
        return Error(fmt::format("zip entry {}: larger than {} bytes", name, max_entry_bytes));
      }
      bytes.append(buffer, static_cast<size_t>(n));
    }
    entries.push_back({std::move(name), std::move(bytes)});
  }
  return entries;
}

}  // namespace pyra::archive
