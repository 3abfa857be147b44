/*
 * Picks the folder archives are built in and strips that folder's path from error texts.
 */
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
      // Not held, the archive fails where it is made, with the folder's own failure.
      auto held = local->HeldTempFolder();
      return held.ok() ? *held : local->TempFolder();
    }
  }
  // The error_code form reports a missing temporary folder instead of throwing; the current folder
  // then serves.
  std::error_code ec;
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  return ec ? std::string(".") : folder;
}

Error WithoutWorkFolder(const Error& error) {
  std::string folder = ZipWorkFolder();
  if (folder.empty() || folder == ".") return error;
  // With the slash added, a folder /tmp/w turns "open /tmp/w/a.zip" into "open a.zip".
  if (folder.back() != '/') folder.push_back('/');
  std::string text = error.message();
  for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
    text.erase(at, folder.size());
  }
  return Error(std::move(text), error.code());
}

}  // namespace pyra::visit
