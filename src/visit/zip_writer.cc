#include "visit/zip_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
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

ZipWriter::ZipWriter(const std::string& folder) {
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
  fd = createPrivate(spool_path_);
  if (fd >= 0) spool_ = ::fdopen(fd, "wb");
  if (spool_ == nullptr) {
    open_error_ = systemError("creating", spool_path_);
    if (fd >= 0) ::close(fd);
    return;
  }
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
  if (spool_ != nullptr) std::fclose(spool_);
  if (!spool_path_.empty()) ::unlink(spool_path_.c_str());
  if (!path_.empty()) ::unlink(path_.c_str());
}

Status ZipWriter::Create(std::string_view name) {
  if (archive_ == nullptr) {
    return Error(open_error_.empty() ? "the archive is closed" : open_error_);
  }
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
  if (!has_pending_) return Error("no entry was created");
  has_pending_ = false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), spool_) != bytes.size()) {
    return Error(systemError("writing", spool_path_));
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
    return Error(zip_strerror(archive_));
  }
  return Status();
}

Status ZipWriter::Close() {
  if (archive_ == nullptr) {
    return Error(open_error_.empty() ? "the archive is closed" : open_error_);
  }
  // The entries are read back through files of their own.
  if (std::fflush(spool_) != 0) {
    std::string text = systemError("writing", spool_path_);
    zip_discard(archive_);
    archive_ = nullptr;
    return Error(text);
  }
  const bool empty = zip_get_num_entries(archive_, 0) == 0;
  if (zip_close(archive_) != 0) {
    std::string text = zip_strerror(archive_);
    zip_discard(archive_);
    archive_ = nullptr;
    return Error(text);
  }
  archive_ = nullptr;
  std::fclose(spool_);
  spool_ = nullptr;
  ::unlink(spool_path_.c_str());
  if (!empty) return Status();

  // Without entries the archive's file is removed instead of written.
  int fd = createPrivate(path_, true);
  if (fd < 0) return Error(systemError("creating", path_));
  bool written = ::write(fd, kEmptyArchive, sizeof kEmptyArchive) ==
                 static_cast<ssize_t>(sizeof kEmptyArchive);
  std::string failure = written ? "" : systemError("writing", path_);
  ::close(fd);
  if (!written) return Error(failure);
  return Status();
}

Status ZipWriter::ReadBack(const std::function<Status(std::string_view piece)>& fn) const {
  if (archive_ != nullptr || path_.empty()) return Error("the archive is not written");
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
