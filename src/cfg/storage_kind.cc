/*
 * Maps the configured provider name to a storage kind; the match is exact, so "S3" and an empty
 * name both become the local folder.
 */
#include "cfg/storage_kind.h"

#include <utility>

namespace pyra::cfg {

StorageKind ParseStorageKind(std::string_view name) {
  if (name == "s3") return StorageKind::kS3;
  if (name == "oss") return StorageKind::kOss;
  return StorageKind::kLocal;
}

StorageSetting::StorageSetting(std::string name)
    : name_(std::move(name)), kind_(ParseStorageKind(name_)) {}

StorageSetting::StorageSetting(const char* name) : StorageSetting(std::string(name)) {}

}  // namespace pyra::cfg
