#include "visit/zip_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/uuid.h"
#include "logging/zip_logs.h"
#include "storage/local_storage.h"
#include "storage/provider.h"

namespace pyra::visit {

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

}  // namespace

std::string ZipWorkFolder() {
  auto provider = storage::GetStorageProvider();
  if (provider.ok()) {
    if (auto* local = dynamic_cast<storage::LocalStorage*>(provider->get())) {
      std::string folder = local->TempFolder();
      std::error_code ec;
      if (std::filesystem::create_directories(folder, ec)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
      }
      return folder;
    }
  }
  std::error_code ec;
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  return ec ? std::string(".") : folder;
}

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
  zip_source_t* source = logging::FileRangeSource(archive_, spool_path_, offset, bytes.size());
  if (source == nullptr) return Error(zip_strerror(archive_));
  zip_int64_t index = zip_file_add(archive_, pending_.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(source);
    return Error(zip_strerror(archive_));
  }
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_dostime(archive_, i, kDosEpochTime, kDosEpochDate, 0) != 0) {
    std::string text = zip_strerror(archive_);
    zip_delete(archive_, i);  // a failed entry is not in the archive
    return Error(text);
  }
  return Status();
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

}  // namespace pyra::visit
