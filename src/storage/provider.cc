#include "storage/provider.h"

#include "cfg/config.h"
#include "storage/local_storage.h"
#include "storage/oss_storage.h"
#include "storage/s3_storage.h"

namespace pyra::storage {

Result<std::unique_ptr<Provider>> GetStorageProvider() {
  switch (cfg::Get().App.StorageProvider.kind()) {
    case cfg::StorageKind::kS3: return NewS3StorageProvider();
    case cfg::StorageKind::kOss: return NewOssStorageProvider();
    case cfg::StorageKind::kLocal: break;
  }
  auto local = NewLocalStorageProvider();
  if (!local.ok()) return local.error();
  return std::unique_ptr<Provider>(std::move(*local));
}

}  // namespace pyra::storage
