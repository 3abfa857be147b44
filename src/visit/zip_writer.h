#pragma once

// A zip archive built in memory: flat entries, Deflate, no modification time (the DOS epoch
// 1980-01-01 00:00) and no extra fields.

#include <zip.h>

#include <deque>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pyra::visit {

class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts an entry; a name that is empty or holds a folder ("/" or "\") is refused.
  Status Create(std::string_view name);
  // The bytes of the entry the last Create started.
  Status Write(std::string bytes);
  // The archive's bytes; an archive without entries is the bare end record. The writer
  // takes no more entries afterwards.
  Result<std::string> Close();

  // The open archive, for helpers that add entries themselves (nullptr once closed or when
  // it could not be opened).
  zip_t* handle() { return archive_; }

 private:
  zip_source_t* target_ = nullptr;  // the archive's bytes
  zip_t* archive_ = nullptr;
  std::string open_error_;
  std::string pending_;  // the name Create accepted
  bool has_pending_ = false;
  std::deque<std::string> contents_;  // entry bytes, read by libzip when it closes
};

}  // namespace pyra::visit
