#include "storage/provider.h"

#include <fmt/format.h>

#include "cfg/config.h"
#include "storage/local_storage.h"

namespace pyra::storage {

Result<std::unique_ptr<Provider>> GetStorageProvider() {
  const std::string& name = cfg::Get().App.StorageProvider;
  if (name == "s3" || name == "oss") {
    return Error(fmt::format("storage provider \"{}\" is not available yet", name));
  }
  auto local = NewLocalStorageProvider();
  if (!local.ok()) return local.error();
  return std::unique_ptr<Provider>(std::move(*local));
}

}  // namespace pyra::storage
