#include "storage/local_storage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "base/abort.h"
#include "base/uuid.h"

namespace pyra::storage {

namespace {

constexpr std::string_view kTempFolder = ".tmp";

// The parts of an object path, or nothing when one of them is unsafe.
bool splitParts(std::string_view path, std::vector<std::string_view>& parts) {
  parts.clear();
  if (path.empty()) return true;
  size_t start = 0;
  for (;;) {
    size_t end = path.find_first_of("\\/", start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) {
      return false;
    }
    parts.push_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts.front() != kTempFolder;
}

Error invalidPath(std::string_view path) {
  return Error(fmt::format(
      "invalid object path \"{}\": parts may not be empty, \".\" or \"..\", and \".tmp\" is "
      "reserved",
      path));
}

std::string joinParts(const std::string& base, const std::vector<std::string_view>& parts,
                      size_t count) {
  std::string out = base;
  for (size_t i = 0; i < count; ++i) {
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(parts[i]);
  }
  return out;
}

std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Every occurrence of `from` in `text` replaced by `to`.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The temporaries folders this process holds, one for each base folder it has written to,
// through a descriptor kept open for the life of the process: a service that starts on the
// same base folder then finds the folder held and removes none of its temporaries, and
// flock releases the hold when the process ends, however it ends.
class TempHolds {
 public:
  Status Hold(FileSystem& fs, const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = fds_.find(folder); it != fds_.end()) {
      auto same = fs.IsFolderAt(it->second, folder);
      if (!same.ok()) return same.error();
      if (*same) return Status();
      // Removed since (a test's scratch folder made again): the new one is held.
      (void)fs.Close(it->second);
      fds_.erase(it);
    }
    forgetGone(fs);
    auto fd = fs.OpenFolderShared(folder);
    if (!fd.ok()) return fd.error();
    fds_.emplace(folder, *fd);
    return Status();
  }

  // Runs `remove` while this process holds `folder` alone, which it must hold already;
  // answers whether it did.
  Result<bool> WhileAlone(FileSystem& fs, const std::string& folder,
                          const std::function<Status()>& remove) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fds_.find(folder);
    if (it == fds_.end()) return Error("the temporaries folder is not held");
    auto alone = fs.TryExclusiveFolder(it->second);
    if (!alone.ok() || !*alone) return alone;
    Status removed = remove();
    Status shared = fs.ShareFolder(it->second);
    if (!removed.ok()) return removed.error();
    if (!shared.ok()) return shared.error();
    return true;
  }

 private:
  // The holds of folders removed since: their descriptors would only add up.
  void forgetGone(FileSystem& fs) {
    for (auto it = fds_.begin(); it != fds_.end();) {
      auto same = fs.IsFolderAt(it->second, it->first);
      if (same.ok() && !*same) {
        (void)fs.Close(it->second);
        it = fds_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::map<std::string, int> fds_;  // by the folder's path
};

TempHolds& tempHolds() {
  static TempHolds* holds = new TempHolds;
  return *holds;
}

}  // namespace

std::string getDirectory() {
  const char* data = std::getenv("ProgramData");
  std::filesystem::path base = data != nullptr ? data : "./";
  return (base / "quenmarot" / "zuno-pyra-local").lexically_normal().string();
}

Result<std::unique_ptr<LocalStorage>> NewLocalStorageProvider(FileSystem& fs) {
  auto storage = std::make_unique<LocalStorage>(getDirectory(), fs);
  auto info = fs.Stat(storage->path());
  if (!info.ok()) {
    if (!info.error().IsNotFound()) return storage->hostFree(info.error());
    std::fputs(fmt::format("Creating app data directory: {}\n", storage->path()).c_str(), stdout);
    std::fflush(stdout);
    PYRA_RETURN_IF_ERROR(storage->hostFree(storage->makeDirs(storage->path())));
  } else if (!info->is_dir) {
    return Error("the data folder is not a folder");
  }
  return storage;
}

Result<LocalStorage::ParsedPath> LocalStorage::parsePath(std::string_view path) const {
  std::vector<std::string_view> parts;
  if (!splitParts(path, parts) || parts.empty()) return invalidPath(path);
  ParsedPath p;
  p.folder = joinParts(path_, parts, parts.size() - 1);
  if (p.folder.empty()) p.folder = ".";
  p.file = joinParts(path_, parts, parts.size());
  return p;
}

std::string LocalStorage::TempFolder() const { return joinParts(path_, {kTempFolder}, 1); }

Result<std::string> LocalStorage::FolderPath(std::string_view name) const {
  std::vector<std::string_view> parts;
  if (!splitParts(name, parts)) return invalidPath(name);
  std::string folder = joinParts(path_, parts, parts.size());
  return folder.empty() ? std::string(".") : folder;
}

Status LocalStorage::makeDirs(const std::string& folder) {
  auto info = fs_->Stat(folder);
  if (info.ok()) {
    if (!info->is_dir) return Error(fmt::format("mkdir {}: not a folder", folder));
    return Status();
  }
  if (!info.error().IsNotFound()) return info.error();
  std::string parent = parentOf(folder);
  if (parent != folder) PYRA_RETURN_IF_ERROR(makeDirs(parent));
  auto made = fs_->MakeDir(folder);
  if (!made.ok()) return made.error();
  // A new folder lasts only once its parent's entry for it is on the disk.
  if (*made) PYRA_RETURN_IF_ERROR(fs_->SyncDir(parent));
  return Status();
}

Error LocalStorage::hostFree(const Error& e) const {
  if (path_.empty() || path_ == ".") return e;
  std::string text = e.message();
  replaceAll(text, path_ + "/", "");
  replaceAll(text, path_, "the data folder");
  return Error(std::move(text), e.code());
}

Status LocalStorage::CreateBucket(std::string_view name) {
  auto folder = FolderPath(name);
  if (!folder.ok()) return folder.error();
  std::fputs(fmt::format("Creating folder: {}\n", *folder).c_str(), stdout);
  std::fflush(stdout);
  return hostFree(makeDirs(*folder));
}

Status LocalStorage::PutObject(std::string_view path, std::string_view bytes) {
  return PutObjectInPieces(path, [bytes](const PieceWriter& write) { return write(bytes); });
}

Status LocalStorage::PutObjectInPieces(
    std::string_view path, const std::function<Status(const PieceWriter& write)>& produce) {
  return hostFree(putInPieces(path, produce));
}

Status LocalStorage::holdTempFolder() {
  const std::string temp_folder = TempFolder();
  PYRA_RETURN_IF_ERROR(makeDirs(temp_folder));
  return tempHolds().Hold(*fs_, temp_folder);
}

Result<std::string> LocalStorage::HeldTempFolder() {
  PYRA_RETURN_IF_ERROR(hostFree(holdTempFolder()));
  return TempFolder();
}

Status LocalStorage::putInPieces(std::string_view path,
                                 const std::function<Status(const PieceWriter& write)>& produce) {
  auto p = parsePath(path);
  if (!p.ok()) return p.error();
  PYRA_RETURN_IF_ERROR(makeDirs(p->folder));
  // Held before the temporary is made: a service starting on this folder leaves it alone.
  PYRA_RETURN_IF_ERROR(holdTempFolder());
  std::string temp = TempFolder() + "/" + NewUuid();

  auto fd = fs_->Open(temp, FileSystem::OpenMode::kCreateNew);
  if (!fd.ok()) return fd.error();
  Status s;
  try {
    s = produce([this, &fd](std::string_view piece) { return fs_->Write(*fd, piece); });
  } catch (...) {
    (void)fs_->Close(*fd);
    (void)fs_->Remove(temp);
    throw;
  }
  if (s.ok()) s = fs_->Sync(*fd);
  Status closed = fs_->Close(*fd);
  if (s.ok()) s = closed;
  if (s.ok()) s = fs_->Rename(temp, p->file);
  if (!s.ok()) {
    (void)fs_->Remove(temp);  // best effort: start-up removes what is left
    return s;
  }
  return fs_->SyncDir(p->folder);
}

Status LocalStorage::AppendObject(std::string_view path, std::string_view bytes) {
  auto p = parsePath(path);
  if (!p.ok()) return p.error();
  PYRA_RETURN_IF_ERROR(hostFree(makeDirs(p->folder)));
  auto fd = fs_->Open(p->file, FileSystem::OpenMode::kAppend);
  // A recovered panic the answer depends on: the operation in progress aborts with this text.
  if (!fd.ok()) Panic(hostFree(fd.error()).message());

  // Appends serve the log: one line at a time, many a second. They are not synced (a crash
  // may lose the last lines, never an object), which keeps an entry in the microseconds.
  auto size = fs_->Size(*fd);
  Status s = size.ok() ? fs_->Write(*fd, bytes) : size.status();
  if (!s.ok() && size.ok()) {
    // A reported failure leaves nothing behind: no half entry, no entry the caller gave up.
    (void)fs_->Truncate(*fd, *size);
  }
  Status closed = fs_->Close(*fd);
  if (s.ok()) s = closed;
  // A file made by this call lasts only once its folder's entry is on the disk.
  if (s.ok() && *size == 0) s = fs_->SyncDir(p->folder);
  return hostFree(s);
}

Result<std::string> LocalStorage::GetObject(std::string_view path) {
  auto p = parsePath(path);
  if (!p.ok()) return p.error();
  return hostFree(fs_->ReadFile(p->file));
}

Status LocalStorage::DeleteObject(std::string_view path) {
  auto p = parsePath(path);
  if (!p.ok()) return p.error();
  PYRA_RETURN_IF_ERROR(hostFree(fs_->Remove(p->file)));
  return hostFree(fs_->SyncDir(p->folder));
}

Result<std::vector<std::string>> LocalStorage::ListObjects(std::string_view name) {
  auto folder = FolderPath(name);
  if (!folder.ok()) return folder.error();
  auto entries = fs_->ReadDir(*folder);
  if (!entries.ok()) return hostFree(entries.error());
  std::vector<std::string> names;
  for (DirEntry& e : *entries) {
    if (!e.is_dir) names.push_back(std::move(e.name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<FileInfo> LocalStorage::FileStats(std::string_view path) {
  auto p = parsePath(path);
  if (!p.ok()) return p.error();
  return hostFree(fs_->Stat(p->file));
}

Status LocalStorage::RemoveStaleTemporaries() { return hostFree(removeStaleTemporaries()); }

Status LocalStorage::removeStaleTemporaries() {
  const std::string temp_folder = TempFolder();
  auto info = fs_->Stat(temp_folder);
  if (!info.ok()) return info.error().IsNotFound() ? Status() : info.status();
  PYRA_RETURN_IF_ERROR(tempHolds().Hold(*fs_, temp_folder));
  // Held by another service too, the folder holds temporaries of writes in progress.
  auto removed = tempHolds().WhileAlone(*fs_, temp_folder, [&]() -> Status {
    auto entries = fs_->ReadDir(temp_folder);
    if (!entries.ok()) return entries.error().IsNotFound() ? Status() : entries.status();
    for (const DirEntry& e : *entries) {
      if (!e.is_dir) PYRA_RETURN_IF_ERROR(fs_->Remove(temp_folder + "/" + e.name));
    }
    return Status();
  });
  return removed.status();
}

}  // namespace pyra::storage
