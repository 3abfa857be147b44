#include "storage/local_storage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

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
    if (!info.error().IsNotFound()) return info.error();
    std::fputs(fmt::format("Creating app data directory: {}\n", storage->path()).c_str(), stdout);
    std::fflush(stdout);
    PYRA_RETURN_IF_ERROR(storage->makeDirs(storage->path()));
  } else if (!info->is_dir) {
    return Error(fmt::format("{} is not a folder", storage->path()));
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

Status LocalStorage::CreateBucket(std::string_view name) {
  auto folder = FolderPath(name);
  if (!folder.ok()) return folder.error();
  std::fputs(fmt::format("Creating folder: {}\n", *folder).c_str(), stdout);
  std::fflush(stdout);
  return makeDirs(*folder);
}

Status LocalStorage::PutObject(std::string_view path, std::string_view bytes) {
  return PutObjectInPieces(path, [bytes](const PieceWriter& write) { return write(bytes); });
}

Status LocalStorage::PutObjectInPieces(
    std::string_view path, const std::function<Status(const PieceWriter& write)>& produce) {
  auto p = parsePath(path);
  if (!p.ok()) return p.error();
  PYRA_RETURN_IF_ERROR(makeDirs(p->folder));
  auto temp_folder = joinParts(path_, {kTempFolder}, 1);
  PYRA_RETURN_IF_ERROR(makeDirs(temp_folder));
  std::string temp = temp_folder + "/" + NewUuid();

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
  PYRA_RETURN_IF_ERROR(makeDirs(p->folder));
  auto fd = fs_->Open(p->file, FileSystem::OpenMode::kAppend);
  // A recovered panic the answer depends on: the operation in progress aborts with this text.
  if (!fd.ok()) Panic(fd.message());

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
  return s;
}

Result<std::string> LocalStorage::GetObject(std::string_view path) {
  auto p = parsePath(path);
  if (!p.ok()) return p.error();
  return fs_->ReadFile(p->file);
}

Status LocalStorage::DeleteObject(std::string_view path) {
  auto p = parsePath(path);
  if (!p.ok()) return p.error();
  PYRA_RETURN_IF_ERROR(fs_->Remove(p->file));
  return fs_->SyncDir(p->folder);
}

Result<std::vector<std::string>> LocalStorage::ListObjects(std::string_view name) {
  auto folder = FolderPath(name);
  if (!folder.ok()) return folder.error();
  auto entries = fs_->ReadDir(*folder);
  if (!entries.ok()) return entries.error();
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
  return fs_->Stat(p->file);
}

Status LocalStorage::RemoveStaleTemporaries() {
  std::string temp_folder = joinParts(path_, {kTempFolder}, 1);
  auto entries = fs_->ReadDir(temp_folder);
  if (!entries.ok()) return entries.error().IsNotFound() ? Status() : entries.status();
  for (const DirEntry& e : *entries) {
    if (!e.is_dir) PYRA_RETURN_IF_ERROR(fs_->Remove(temp_folder + "/" + e.name));
  }
  return Status();
}

}  // namespace pyra::storage
