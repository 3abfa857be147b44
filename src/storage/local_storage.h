#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/file_system.h"
#include "storage/provider.h"

namespace pyra::storage {

// The local folder. Object paths are split at "\" (and "/"); every part but the last is a
// folder below the base folder, the last one the file name. A part that is empty, "." or
// ".." is refused before anything is touched, and so is the first part ".tmp", which holds
// the temporaries of writes in progress. Failures name paths below the base folder only
// ("the data folder" for the base folder itself): no answer prints a path of the host.
class LocalStorage final : public Provider {
 public:
  explicit LocalStorage(std::string path, FileSystem& fs = PosixFileSystem())
      : path_(std::move(path)), fs_(&fs) {}

  Status CreateBucket(std::string_view name) override;
  Status DeleteObject(std::string_view path) override;
  std::string GetName() const override { return "local"; }
  Result<std::string> GetObject(std::string_view path) override;
  Result<std::vector<std::string>> ListObjects(std::string_view name) override;
  // Whole and durable: the bytes go to a temporary in the base folder's ".tmp" folder, are
  // synced and renamed into place, and the folder is synced; on failure the old object
  // stays as it was.
  Status PutObject(std::string_view path, std::string_view bytes) override;
  LocalStorage* Local() override { return this; }
  // PutObject of bytes too large to hold at once: produce hands them, piece by piece, to
  // the writer it is given, and the first failure it returns (its own or the writer's) ends
  // the write; whole and durable like PutObject. An exception leaves no temporary either.
  using PieceWriter = std::function<Status(std::string_view piece)>;
  Status PutObjectInPieces(std::string_view path,
                           const std::function<Status(const PieceWriter& write)>& produce);

  // Appends the bytes (not synced: the log); a failed write is undone. A file that cannot be
  // opened throws pyra::Abort.
  Status AppendObject(std::string_view path, std::string_view bytes);
  Result<FileInfo> FileStats(std::string_view path);
  // Removes the temporaries left by writes that never finished. Call at start-up, before this
  // process writes: the temporaries folder is held by every service that writes to the base
  // folder (each for as long as it lives), and they are removed only when this process holds
  // it alone, so a start beside a live service on the same folder removes none of them.
  Status RemoveStaleTemporaries();

  // The base folder.
  const std::string& path() const { return path_; }
  // The folder of the temporaries of writes in progress: the service's own, never an object.
  std::string TempFolder() const;
  // TempFolder, made when missing and held by this process as its writes hold it, for
  // temporaries of its own (an archive in the making).
  Result<std::string> HeldTempFolder();
  // The folder of the file system named by a folder path ("" is the base folder).
  Result<std::string> FolderPath(std::string_view name) const;

 private:
  friend Result<std::unique_ptr<LocalStorage>> NewLocalStorageProvider(FileSystem& fs);

  struct ParsedPath {
    std::string folder;
    std::string file;
  };
  Result<ParsedPath> parsePath(std::string_view path) const;
  Status makeDirs(const std::string& folder);
  Status putInPieces(std::string_view path,
                     const std::function<Status(const PieceWriter& write)>& produce);
  Status removeStaleTemporaries();
  Status holdTempFolder();
  // `e` with the base folder left out of its text.
  Error hostFree(const Error& e) const;
  Status hostFree(const Status& s) const { return s.ok() ? s : Status(hostFree(s.error())); }
  template <class T>
  Result<T> hostFree(Result<T> r) const {
    if (r.ok()) return r;
    return hostFree(r.error());
  }

  std::string path_;
  FileSystem* fs_;
};

// The base folder: ProgramData ("./" when unset), then "quenmarot", then "zuno-pyra-local".
std::string getDirectory();

// A local provider on the base folder, which is created (with its parents) when missing.
Result<std::unique_ptr<LocalStorage>> NewLocalStorageProvider(FileSystem& fs = PosixFileSystem());

}  // namespace pyra::storage
