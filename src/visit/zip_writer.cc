#include "visit/zip_writer.h"

#include <fmt/format.h>

#include <cstdio>

namespace pyra::visit {

namespace {

constexpr zip_uint16_t kDosEpochDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr zip_uint16_t kDosEpochTime = 0;

// The end-of-central-directory record of an archive without entries.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

std::string errorText(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

}  // namespace

ZipWriter::ZipWriter() {
  zip_error_t error;
  zip_error_init(&error);
  target_ = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (target_ == nullptr) {
    open_error_ = errorText(&error);
    return;
  }
  archive_ = zip_open_from_source(target_, ZIP_TRUNCATE, &error);
  if (archive_ == nullptr) {
    open_error_ = errorText(&error);
    zip_source_free(target_);
    target_ = nullptr;
    return;
  }
  zip_error_fini(&error);
  zip_source_keep(target_);  // its bytes are read after the archive is closed
}

ZipWriter::~ZipWriter() {
  if (archive_ != nullptr) zip_discard(archive_);
  if (target_ != nullptr) zip_source_free(target_);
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

Status ZipWriter::Write(std::string bytes) {
  if (archive_ == nullptr) {
    return Error(open_error_.empty() ? "the archive is closed" : open_error_);
  }
  if (!has_pending_) return Error("no entry was created");
  has_pending_ = false;
  contents_.push_back(std::move(bytes));
  const std::string& data = contents_.back();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  if (source == nullptr) return Error(errorText(&error));
  zip_error_fini(&error);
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

Result<std::string> ZipWriter::Close() {
  if (archive_ == nullptr) {
    return Error(open_error_.empty() ? "the archive is closed" : open_error_);
  }
  const bool empty = zip_get_num_entries(archive_, 0) == 0;
  if (zip_close(archive_) != 0) {
    std::string text = zip_strerror(archive_);
    zip_discard(archive_);
    archive_ = nullptr;
    return Error(text);
  }
  archive_ = nullptr;
  contents_.clear();
  if (empty) return std::string(kEmptyArchive, sizeof kEmptyArchive);

  std::string out;
  if (zip_source_open(target_) != 0) return Error(zip_error_strerror(zip_source_error(target_)));
  if (zip_source_seek(target_, 0, SEEK_END) == 0) {
    zip_int64_t size = zip_source_tell(target_);
    if (size > 0 && zip_source_seek(target_, 0, SEEK_SET) == 0) {
      out.resize(static_cast<size_t>(size));
      zip_int64_t got = zip_source_read(target_, out.data(), out.size());
      if (got != size) out.clear();
    }
  }
  std::string failure = out.empty() ? zip_error_strerror(zip_source_error(target_)) : "";
  zip_source_close(target_);
  if (out.empty()) return Error("reading the archive: " + failure);
  return out;
}

}  // namespace pyra::visit
