#include "archive/zip_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/uuid.h"

namespace pyra::archive {

namespace {

constexpr zip_uint16_t kDosEpochDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr zip_uint16_t kDosEpochTime = 0;

// The end-of-central-directory record of an archive without entries.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

// A file for this user only (a new one unless replace); -1 with errno on failure.
int createPrivate(const std::string& path, bool replace = false) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | (replace ? O_TRUNC : O_EXCL) | O_CLOEXEC, 0600);
}

std::string systemError(const std::string& what, const std::string& path) {
  return fmt::format("{} {}: {}", what, path, std::strerror(errno));
}

// The state of a source of length bytes of a file from offset on, opened when the archive
// is written.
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
      // What an in-memory buffer of these bytes says (no file attributes), so that the
      // archive's bytes are the same.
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

// nullptr when it cannot be made; the archive frees it once added.
zip_source_t* fileRangeSource(zip_t* archive, std::string path, uint64_t offset, uint64_t length) {
  auto* r = new FileRange{std::move(path), offset, length, std::time(nullptr), nullptr, 0, {}};
  zip_error_init(&r->error);
  zip_source_t* source = zip_source_function(archive, fileRangeCallback, r);
  if (source == nullptr) {
    zip_error_fini(&r->error);
    delete r;
  }
  return source;
}

Status failedAt(EntryStep step, EntryStep* failed_step, std::string text) {
  if (failed_step != nullptr) *failed_step = step;
  return Error(std::move(text));
}

// Adds the entry name to an open archive: length bytes of the file at path from offset on,
// Deflate, the DOS epoch as time and no extra fields (see ZipWriter::AddFile).
Status addFileEntry(zip_t* archive, const std::string& name, std::string path, uint64_t offset,
                    uint64_t length, EntryStep* failed_step = nullptr) {
  zip_source_t* source = fileRangeSource(archive, std::move(path), offset, length);
  if (source == nullptr) return failedAt(EntryStep::kCreate, failed_step, zip_strerror(archive));
  zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    return failedAt(EntryStep::kCreate, failed_step, zip_strerror(archive));
  }
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_dostime(archive, i, kDosEpochTime, kDosEpochDate, 0) != 0) {
    std::string text = zip_strerror(archive);
    zip_delete(archive, i);  // a failed entry is not in the archive
    return failedAt(EntryStep::kWrite, failed_step, std::move(text));
  }
  return Status();
}

}  // namespace

ZipWriter::ZipWriter(const std::string& folder, storage::FileSystem& fs) : fs_(&fs) {
  const std::string stem = folder + "/" + NewUuid();
  path_ = stem + ".zip";
  spool_path_ = stem + ".entries";

  // The archive's file exists before the archive is written, so that it keeps this mode.
  int fd = createPrivate(path_);
  if (fd < 0) {
    open_error_ = systemError("creating", path_);
    path_.clear();
    spool_path_.clear();
    return;
  }
  ::close(fd);
  auto made = fs_->Open(spool_path_, storage::FileSystem::OpenMode::kCreateNew);
  if (!made.ok()) {
    open_error_ = made.message();
    spool_path_.clear();
    return;
  }
  (void)fs_->Close(*made);
  auto spool = fs_->Open(spool_path_, storage::FileSystem::OpenMode::kAppend);
  if (!spool.ok()) {
    open_error_ = spool.message();
    return;
  }
  spool_ = *spool;
  int code = 0;
  archive_ = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive_ == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    open_error_ = zip_error_strerror(&error);
    zip_error_fini(&error);
  }
}

ZipWriter::~ZipWriter() {
  if (archive_ != nullptr) zip_discard(archive_);
  if (spool_ >= 0) (void)fs_->Close(spool_);
  if (!spool_path_.empty()) ::unlink(spool_path_.c_str());
  if (!path_.empty()) ::unlink(path_.c_str());
}

Status ZipWriter::Create(std::string_view name) {
  if (archive_ == nullptr) {
    return Error(open_error_.empty() ? "the archive is closed" : open_error_);
  }
  if (!broken_.empty()) return Error(broken_);
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) {
    return Error(fmt::format("invalid entry name {:?}", name));
  }
  pending_.assign(name);
  has_pending_ = true;
  return Status();
}

Status ZipWriter::Write(std::string_view bytes) {
  if (archive_ == nullptr) {
    return Error(open_error_.empty() ? "the archive is closed" : open_error_);
  }
  if (!broken_.empty()) return Error(broken_);
  if (!has_pending_) return Error("no entry was created");
  has_pending_ = false;
  if (Status s = fs_->Write(spool_, bytes); !s.ok()) {
    // Part of the bytes may be in: left there, they would be read as the next entry's.
    if (Status cut = fs_->Truncate(spool_, static_cast<int64_t>(spooled_)); !cut.ok()) {
      broken_ = fmt::format("the spool {} cannot be cut back after a failed write: {}", spool_path_,
                            cut.message());
    }
    return Error(fmt::format("writing {}: {}", spool_path_, s.message()));
  }
  const uint64_t offset = spooled_;
  spooled_ += bytes.size();
  return addFileEntry(archive_, pending_, spool_path_, offset, bytes.size());
}

Status ZipWriter::AddFile(const std::string& name, std::string path, uint64_t offset,
                          uint64_t length, EntryStep* failed_step) {
  if (archive_ == nullptr) {
    return failedAt(EntryStep::kCreate, failed_step,
                    open_error_.empty() ? "the archive is closed" : open_error_);
  }
  return addFileEntry(archive_, name, std::move(path), offset, length, failed_step);
}

Status ZipWriter::Close() {
  if (archive_ == nullptr) {
    return Error(open_error_.empty() ? "the archive is closed" : open_error_);
  }
  // The entries are read back through files of their own; a file system that reports a
  // lost write only when the file is closed fails the archive here.
  Status closed = broken_.empty() ? fs_->Close(spool_) : Status(Error(broken_));
  if (broken_.empty()) spool_ = -1;
  if (!closed.ok()) {
    zip_discard(archive_);
    archive_ = nullptr;
    return closed;
  }
  if (zip_close(archive_) != 0) {
    std::string text = zip_strerror(archive_);
    zip_discard(archive_);
    archive_ = nullptr;
    return Error(text);
  }
  archive_ = nullptr;
  ::unlink(spool_path_.c_str());
  // Without entries (none added, or every one left out) libzip removes the file instead.
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && st.st_size > 0) {
    written_ = true;
    return Status();
  }

  int fd = createPrivate(path_, true);
  if (fd < 0) return Error(systemError("creating", path_));
  bool written = ::write(fd, kEmptyArchive, sizeof kEmptyArchive) ==
                 static_cast<ssize_t>(sizeof kEmptyArchive);
  std::string failure = written ? "" : systemError("writing", path_);
  ::close(fd);
  if (!written) return Error(failure);
  written_ = true;
  return Status();
}

Status ZipWriter::ReadBack(const std::function<Status(std::string_view piece)>& fn) const {
  if (!written_) return Error("the archive is not written");
  std::FILE* file = std::fopen(path_.c_str(), "rb");
  if (file == nullptr) return Error(systemError("reading", path_));
  std::string piece(size_t{1} << 20, '\0');
  Status s;
  for (;;) {
    size_t got = std::fread(piece.data(), 1, piece.size(), file);
    if (got > 0) s = fn(std::string_view(piece.data(), got));
    if (!s.ok()) break;
    if (got < piece.size()) {
      if (std::ferror(file)) s = Error(systemError("reading", path_));
      break;
    }
  }
  std::fclose(file);
  return s;
}

}  // namespace pyra::archive
