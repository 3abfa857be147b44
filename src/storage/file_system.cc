/*
 * Carries out the FileSystem calls as POSIX system calls through one object without fields, so
 * what lasts between calls is the descriptors the callers hold. Failures of calls on a path can
 * become NotFound, those on a descriptor cannot. A caller that replaces a file durably goes
 * through Open, Write, Sync, Close and Rename, then SyncDir on the folder. The folder locks are
 * flock locks tied to the descriptor from OpenFolderShared.
 */
#include "storage/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace pyra::storage {

namespace {

// The caller passes errno by value because formatting the message may change it. Only ENOENT
// becomes NotFound, which lets callers tell a missing path from a failing disk.
Error sysError(std::string_view op, std::string_view path, int err) {
  std::string message = fmt::format("{} {}: {}", op, path, std::strerror(err));
  return err == ENOENT ? Error::NotFound(std::move(message)) : Error(std::move(message));
}

Error fdError(std::string_view op, int fd, int err) {
  return Error(fmt::format("{} (file {}): {}", op, fd, std::strerror(err)));
}

// The mask drops the file type bits: a regular file with st_mode 0100600 gives mode 0600.
FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  info.size = static_cast<int64_t>(st.st_size);
  info.is_dir = S_ISDIR(st.st_mode);
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
  return info;
}

class Posix final : public FileSystem {
 public:
  Result<FileInfo> Stat(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return sysError("stat", path, errno);
    return infoOf(st);
  }

  Result<bool> MakeDir(const std::string& path) override {
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    int err = errno;
    // EEXIST also comes back when a plain file has the name, so only a folder counts as already
    // made. Another process making the folder first is therefore no error. The stat may overwrite
    // errno, hence the saved err.
    if (err == EEXIST) {
      struct stat st;
      if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    }
    return sysError("mkdir", path, err);
  }

  Result<std::vector<DirEntry>> ReadDir(const std::string& path) override {
    int dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return sysError("open", path, errno);
    // On success the stream owns dfd and closedir closes it; only on failure must dfd be closed
    // here.
    DIR* dir = ::fdopendir(dfd);
    if (dir == nullptr) {
      int err = errno;
      ::close(dfd);
      return sysError("open", path, err);
    }
    std::vector<DirEntry> entries;
    for (;;) {
      // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
      // errno must be zero before each call to tell them apart.
      errno = 0;
      struct dirent* e = ::readdir(dir);
      if (e == nullptr) {
        int err = errno;
        ::closedir(dir);
        if (err != 0) return sysError("readdirent", path, err);
        return entries;
      }
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      // Some file systems do not report the type. The link itself is examined, not its target, so
      // a link to a folder is no folder here, just as with d_type.
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) is_dir = S_ISDIR(st.st_mode);
      }
      entries.push_back({std::string(name), is_dir});
    }
  }

  Result<std::string> ReadFile(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sysError("open", path, errno);
    std::string bytes;
    struct stat st;
    // The size is only a hint for the allocation: the loop reads until read returns 0, so a file
    // that grows meanwhile or reports size 0 is still read to its end.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return sysError("read", path, err);
      }
      if (n == 0) break;
      bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
  }

  Result<int> Open(const std::string& path, OpenMode mode) override {
    int flags = O_WRONLY | O_CLOEXEC | O_CREAT;
    // With O_EXCL an existing name fails the call, so two writers cannot share a new file; with
    // O_APPEND the kernel moves to the end before each write.
    flags |= mode == OpenMode::kCreateNew ? O_EXCL : O_APPEND;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return sysError("open", path, errno);
    return fd;
  }

  Status Write(int fd, std::string_view bytes) override {
    // One write may take only part of the bytes: if 60 of 100 are taken, the next round sends the
    // remaining 40. After an error the earlier parts stay in the file, and the caller has to cut
    // them off.
    while (!bytes.empty()) {
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fdError("write", fd, errno);
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return Status();
  }

  Result<int64_t> Size(int fd) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return fdError("stat", fd, errno);
    return static_cast<int64_t>(st.st_size);
  }

  Status Truncate(int fd, int64_t size) override {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return fdError("truncate", fd, errno);
    return Status();
  }

  Status Sync(int fd) override {
    if (::fsync(fd) != 0) return fdError("sync", fd, errno);
    return Status();
  }

  Status Close(int fd) override {
    // The descriptor is gone even when close reports an error: never retry it.
    if (::close(fd) != 0 && errno != EINTR) return fdError("close", fd, errno);
    return Status();
  }

  // An existing file at the target is replaced in one step. A missing source gives a plain error
  // here, not NotFound.
  Status Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return Error(fmt::format("rename {} {}: {}", from, to, std::strerror(errno)));
    }
    return Status();
  }

  Status SyncDir(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return sysError("open", path, errno);
    int rc = ::fsync(fd);
    // Read before close, which may set errno itself.
    int err = errno;
    ::close(fd);
    if (rc != 0) return sysError("sync", path, err);
    return Status();
  }

  Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return sysError("remove", path, errno);
    return Status();
  }

  Result<int> OpenFolderShared(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return sysError("open", path, errno);
    // Waits here while another holder is exclusive. On success the caller owns the descriptor, and
    // closing it gives up the lock.
    if (Status s = lock(fd, LOCK_SH); !s.ok()) {
      ::close(fd);
      return s.error();
    }
    return fd;
  }

  Result<bool> IsFolderAt(int fd, const std::string& path) override {
    struct stat held, now;
    if (::fstat(fd, &held) != 0) return fdError("stat", fd, errno);
    if (::stat(path.c_str(), &now) != 0) {
      if (errno == ENOENT) return false;
      return sysError("stat", path, errno);
    }
    // The open descriptor keeps its inode in use, so a folder removed and made again at the same
    // path has another inode number. A link count of 0 marks a removed folder.
    return held.st_dev == now.st_dev && held.st_ino == now.st_ino && held.st_nlink > 0;
  }

  Result<bool> TryExclusiveFolder(int fd) override {
    // Not atomic: the shared lock goes first. Taken back at once when another holder stays.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return fdError("lock", fd, errno);
    // The failed conversion may already have dropped the shared lock, so it is taken again; this
    // can wait if another holder became exclusive in between.
    if (Status s = lock(fd, LOCK_SH); !s.ok()) return s.error();
    return false;
  }

  Status ShareFolder(int fd) override { return lock(fd, LOCK_SH); }

 private:
  // A signal can interrupt a waiting flock, which is then simply asked again.
  static Status lock(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
      if (errno != EINTR) return fdError("lock", fd, errno);
    }
    return Status();
  }
};

}  // namespace

FileSystem& PosixFileSystem() {
  static Posix fs;
  return fs;
}

}  // namespace pyra::storage
