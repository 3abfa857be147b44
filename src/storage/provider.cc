/*
 * Chooses the storage provider from the configured kind and makes a new one on each call. The
 * object stores take their settings from the environment, while the local one is handed the file
 * system held in local_file_system.
 */
#include "storage/provider.h"

#include <atomic>

#include "cfg/config.h"
#include "storage/local_storage.h"
#include "storage/oss_storage.h"
#include "storage/s3_storage.h"

namespace pyra::storage {

namespace {
std::atomic<FileSystem*> local_file_system{nullptr};
}  // namespace

bool IsLocal(const cfg::Config& config) { return config.App.StorageProvider.local(); }

bool IsLocal() { return IsLocal(cfg::Get()); }

void SetLocalFileSystem(FileSystem* fs) { local_file_system.store(fs); }

Result<std::unique_ptr<Provider>> GetStorageProvider() {
  switch (cfg::Get().App.StorageProvider.kind()) {
    case cfg::StorageKind::kS3: return NewS3StorageProvider();
    case cfg::StorageKind::kOss: return NewOssStorageProvider();
    case cfg::StorageKind::kLocal: break;
  }
  // Read at each call, so SetLocalFileSystem affects providers made later, not those already made.
  FileSystem* fs = local_file_system.load();
  auto local = NewLocalStorageProvider(fs != nullptr ? *fs : PosixFileSystem());
  if (!local.ok()) return local.error();
  return std::unique_ptr<Provider>(std::move(*local));
}

}  // namespace pyra::storage
