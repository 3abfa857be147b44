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

  // Locks on a folder, each held through a descriptor of the folder until it is closed (by
  // every process that shares it): any number of shared ones, or one exclusive one. Another
  // descriptor of the same process is another holder.
  // A new descriptor of the folder holding a shared lock; waits while an exclusive one is held.
  virtual Result<int> OpenFolderShared(const std::string& path) = 0;
  // Whether `fd` is still the folder at `path`, not one removed or replaced since.
  virtual Result<bool> IsFolderAt(int fd, const std::string& path) = 0;
  // The shared lock of `fd` made exclusive, unless another holder has the folder: then false,
  // and the lock is shared again. After true, ShareFolder makes it shared again.
  virtual Result<bool> TryExclusiveFolder(int fd) = 0;
  virtual Status ShareFolder(int fd) = 0;
};

// The machine's file system.
FileSystem& PosixFileSystem();

}  // namespace pyra::storage
