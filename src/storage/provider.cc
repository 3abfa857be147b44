#include "storage/provider.h"

#include "cfg/config.h"
#include "storage/local_storage.h"
#include "storage/oss_storage.h"
#include "storage/s3_storage.h"

namespace pyra::storage {

Result<std::unique_ptr<Provider>> GetStorageProvider() {
  const std::string& name = cfg::Get().App.StorageProvider;
  if (name == "s3") return NewS3StorageProvider();
  if (name == "oss") return NewOssStorageProvider();
  auto local = NewLocalStorageProvider();
  if (!local.ok()) return local.error();
  return std::unique_ptr<Provider>(std::move(*local));
}

}  // namespace pyra::storage
