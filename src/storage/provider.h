#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pyra::cfg {
struct Config;
}  // namespace pyra::cfg

namespace pyra::storage {

class LocalStorage;

// Where everything the service keeps goes. Object paths are backslash-separated; in an
// object store the first part names the bucket, in the local folder a sub-folder.
// A GetObject of an object that does not exist fails with an Error whose IsNotFound() is
// true; every other failure is a plain error.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual Status CreateBucket(std::string_view path) = 0;
  virtual Status DeleteObject(std::string_view path) = 0;
  // For messages only: what to do by provider is decided by cfg::StorageKind.
  virtual std::string GetName() const = 0;
  virtual Result<std::string> GetObject(std::string_view path) = 0;
  virtual Result<std::vector<std::string>> ListObjects(std::string_view path) = 0;
  // Every name ListObjects would give, however many pages the store needs for them (the S3
  // listing stops at one).
  virtual Result<std::vector<std::string>> ListAllObjects(std::string_view path) {
    return ListObjects(path);
  }
  virtual Status PutObject(std::string_view path, std::string_view bytes) = 0;
  // The folder on disk behind the provider, for what only it can do (list and stat its
  // files, name their paths, stream a write, show a folder in the file browser); nullptr for
  // an object store.
  virtual LocalStorage* Local() { return nullptr; }
};

// Whether the providers GetStorageProvider makes for a configuration have a Local() folder,
// known without making one (making an object store may abort: OSS without its variables).
bool IsLocal(const cfg::Config& config);
// IsLocal of the process's configuration, read at start.
bool IsLocal();

// A new provider of the configured kind (cfg::StorageKind), at every call. Cheap: no file is
// read and nothing is sent until an operation needs it.
Result<std::unique_ptr<Provider>> GetStorageProvider();

class FileSystem;
// The file system of the local providers GetStorageProvider makes: the machine's, unless a
// test puts in its own to fail chosen calls (nullptr puts the machine's back).
void SetLocalFileSystem(FileSystem* fs);

}  // namespace pyra::storage
