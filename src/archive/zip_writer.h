#pragma once

// Writing zip archives: flat entries, Deflate, no modification time (the DOS epoch
// 1980-01-01 00:00) and no extra fields, so that the same entries always give the same bytes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/file_system.h"

// libzip's archive, whose header only the sources of this folder include.
struct zip;

namespace pyra::archive {

// The step at which adding an entry failed: making the entry, or setting how it is stored.
enum class EntryStep { kCreate, kWrite };

// A zip archive written to a file. The bytes of each entry are set aside in a spool file
// beside the archive as they come and read back one entry at a time when the archive is
// written, so that the archive is never held in memory.
class ZipWriter {
 public:
  // The archive and its spool are new files of folder, readable by this user only. The
  // spool is written through fs.
  explicit ZipWriter(const std::string& folder,
                     storage::FileSystem& fs = storage::PosixFileSystem());
  // Removes the spool and the archive: a caller keeps the archive by copying it first.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts an entry; a name that is empty or holds a folder ("/" or "\") is refused.
  Status Create(std::string_view name);
  // The bytes of the entry the last Create started. When they cannot be set aside the entry
  // is left out and the spool cut back to the entries before it, so that the archive stays
  // whole; when even that fails, every later call fails with the cause.
  Status Write(std::string_view bytes);
  // Adds the entry name: length bytes of the file at path from offset on, read from the file
  // in pieces when the archive is written (Close), so that they are neither spooled nor held
  // in memory; the archive's bytes are those an in-memory buffer of the same bytes gives. A
  // failed entry is not in the archive; the error is libzip's text and failed_step, when
  // given, says where it failed.
  Status AddFile(const std::string& name, std::string path, uint64_t offset, uint64_t length,
                 EntryStep* failed_step = nullptr);
  // Writes the archive file; an archive without entries is the bare end record. The writer
  // takes no more entries afterwards.
  Status Close();
  // Whether the archive takes entries: it could be opened and is not closed.
  bool open() const { return archive_ != nullptr; }

  // The archive file (complete once Close succeeded).
  const std::string& path() const { return path_; }
  // The closed archive's bytes, in order, in pieces of at most 1 MiB; the first failure
  // (reading or fn's) ends it and is returned.
  Status ReadBack(const std::function<Status(std::string_view piece)>& fn) const;

 private:
  std::string path_;
  std::string spool_path_;
  storage::FileSystem* fs_;
  int spool_ = -1;        // appends only: a spool cut back is written on at its new end
  uint64_t spooled_ = 0;  // bytes in the spool, each entry's range within it
  std::string broken_;    // why the spool can no longer be trusted
  bool written_ = false;  // Close succeeded
  zip* archive_ = nullptr;
  std::string open_error_;
  std::string pending_;  // the name Create accepted
  bool has_pending_ = false;
};

}  // namespace pyra::archive
