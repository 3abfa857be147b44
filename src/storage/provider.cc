#include "storage/provider.h"

#include "cfg/config.h"
#include "storage/local_storage.h"
#include "storage/oss_storage.h"
#include "storage/s3_storage.h"

namespace pyra::storage {

std::string_view ProviderName(std::string_view configured) {
  if (configured == "s3") return "s3";
  if (configured == "oss") return "oss";
  return "local";
}

Result<std::unique_ptr<Provider>> GetStorageProvider() {
  std::string_view name = ProviderName(cfg::Get().App.StorageProvider);
  if (name == "s3") return NewS3StorageProvider();
  if (name == "oss") return NewOssStorageProvider();
  auto local = NewLocalStorageProvider();
  if (!local.ok()) return local.error();
  return std::unique_ptr<Provider>(std::move(*local));
}

}  // namespace pyra::storage
