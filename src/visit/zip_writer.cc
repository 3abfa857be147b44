#include "visit/zip_writer.h"

#include <filesystem>
#include <system_error>

#include "storage/local_storage.h"
#include "storage/provider.h"

namespace pyra::visit {

std::string ZipWorkFolder() {
  auto provider = storage::GetStorageProvider();
  if (provider.ok()) {
    if (storage::LocalStorage* local = (*provider)->Local()) {
      std::string folder = local->TempFolder();
      std::error_code ec;
      if (std::filesystem::create_directories(folder, ec)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
      }
      return folder;
    }
  }
  std::error_code ec;
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  return ec ? std::string(".") : folder;
}

}  // namespace pyra::visit
