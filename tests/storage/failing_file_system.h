#pragma once

// A file system that behaves like the real one until it is told to fail the next call of
// one operation. A failing write first writes half of its bytes, as a full disk does.

#include <algorithm>
#include <string>
#include <vector>

#include "storage/file_system.h"

namespace pyra::testing {

class FailingFileSystem final : public storage::FileSystem {
 public:
  // Fails the next call of the operation named as the method ("Write", "Rename", ...);
  // called for several operations, the next call of each.
  void FailNext(std::string op) { fail_.push_back(std::move(op)); }
  bool Failed() const { return failed_; }

  Result<storage::FileInfo> Stat(const std::string& path) override {
    if (Hit("Stat")) return Injected();
    return real().Stat(path);
  }
  Result<bool> MakeDir(const std::string& path) override {
    if (Hit("MakeDir")) return Injected();
    return real().MakeDir(path);
  }
  Result<std::vector<storage::DirEntry>> ReadDir(const std::string& path) override {
    if (Hit("ReadDir")) return Injected();
    return real().ReadDir(path);
  }
  Result<std::string> ReadFile(const std::string& path) override {
    if (Hit("ReadFile")) return Injected();
    return real().ReadFile(path);
  }
  Result<int> Open(const std::string& path, OpenMode mode) override {
    if (Hit("Open")) return Injected();
    return real().Open(path, mode);
  }
  Status Write(int fd, std::string_view bytes) override {
    if (Hit("Write")) {
      (void)real().Write(fd, bytes.substr(0, bytes.size() / 2));
      return Injected();
    }
    return real().Write(fd, bytes);
  }
  Result<int64_t> Size(int fd) override {
    if (Hit("Size")) return Injected();
    return real().Size(fd);
  }
  Status Truncate(int fd, int64_t size) override {
    if (Hit("Truncate")) return Injected();
    return real().Truncate(fd, size);
  }
  Status Sync(int fd) override {
    if (Hit("Sync")) return Injected();
    return real().Sync(fd);
  }
  Status Close(int fd) override {
    if (Hit("Close")) {
      (void)real().Close(fd);  // a failed close still releases the descriptor
      return Injected();
    }
    return real().Close(fd);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    if (Hit("Rename")) return Injected();
    return real().Rename(from, to);
  }
  Status SyncDir(const std::string& path) override {
    if (Hit("SyncDir")) return Injected();
    return real().SyncDir(path);
  }
  Status Remove(const std::string& path) override {
    if (Hit("Remove")) return Injected();
    return real().Remove(path);
  }
  Result<int> OpenFolderShared(const std::string& path) override {
    if (Hit("OpenFolderShared")) return Injected();
    return real().OpenFolderShared(path);
  }
  Result<bool> IsFolderAt(int fd, const std::string& path) override {
    if (Hit("IsFolderAt")) return Injected();
    return real().IsFolderAt(fd, path);
  }
  Result<bool> TryExclusiveFolder(int fd) override {
    if (Hit("TryExclusiveFolder")) return Injected();
    return real().TryExclusiveFolder(fd);
  }
  Status ShareFolder(int fd) override {
    if (Hit("ShareFolder")) return Injected();
    return real().ShareFolder(fd);
  }

 private:
  static storage::FileSystem& real() { return storage::PosixFileSystem(); }
  bool Hit(const char* op) {
    auto it = std::find(fail_.begin(), fail_.end(), op);
    if (it == fail_.end()) return false;
    fail_.erase(it);
    failed_ = true;
    return true;
  }
  static Error Injected() { return Error("injected failure"); }

  std::vector<std::string> fail_;
  bool failed_ = false;
};

}  // namespace pyra::testing
