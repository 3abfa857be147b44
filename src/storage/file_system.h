#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pyra::storage {

struct FileInfo {
  int64_t size = 0;  // bytes
  bool is_dir = false;
  uint32_t mode = 0;  // permission bits
};

struct DirEntry {
  std::string name;
  bool is_dir = false;
};

// The few calls through which the local provider reaches the disk, so that a test can
// fail any one of them. Folders are made with mode 0700 and files with 0600: the data of
// patients must not be readable by other users of the machine. Failures carry the call, the
// path and the system's reason; a missing path is Error::NotFound.
class FileSystem {
 public:
  enum class OpenMode {
    kCreateNew,  // a new file; an existing one is an error
    kAppend,     // writes go to the end; a missing file is created
  };

  virtual ~FileSystem() = default;
  virtual Result<FileInfo> Stat(const std::string& path) = 0;
  // Makes one folder: true when made, false when it already was a folder.
  virtual Result<bool> MakeDir(const std::string& path) = 0;
  virtual Result<std::vector<DirEntry>> ReadDir(const std::string& path) = 0;
  virtual Result<std::string> ReadFile(const std::string& path) = 0;
  virtual Result<int> Open(const std::string& path, OpenMode mode) = 0;
  // Writes all bytes or fails.
  virtual Status Write(int fd, std::string_view bytes) = 0;
  virtual Result<int64_t> Size(int fd) = 0;
  virtual Status Truncate(int fd, int64_t size) = 0;
  virtual Status Sync(int fd) = 0;
  virtual Status Close(int fd) = 0;
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  virtual Status SyncDir(const std::string& path) = 0;
  virtual Status Remove(const std::string& path) = 0;
};

// The machine's file system.
FileSystem& PosixFileSystem();

}  // namespace pyra::storage
