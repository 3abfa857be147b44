#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pyra::storage {

// Where everything the service keeps goes. Object paths are backslash-separated; in an
// object store the first part names the bucket, in the local folder a sub-folder.
// A GetObject of an object that does not exist fails with an Error whose IsNotFound() is
// true; every other failure is a plain error.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual Status CreateBucket(std::string_view path) = 0;
  virtual Status DeleteObject(std::string_view path) = 0;
  virtual std::string GetName() const = 0;
  virtual Result<std::string> GetObject(std::string_view path) = 0;
  virtual Result<std::vector<std::string>> ListObjects(std::string_view path) = 0;
  virtual Status PutObject(std::string_view path, std::string_view bytes) = 0;
};

// The name of the provider that GetStorageProvider makes for a configuration: "s3" and
// "oss" exactly as configured, "local" for any other name. Makes no provider, so it can
// neither fail nor abort.
std::string_view ProviderName(std::string_view configured);
inline bool IsLocalProvider(std::string_view configured) {
  return ProviderName(configured) == "local";
}

// A new provider for the configured provider name, at every call. Cheap: no file is read
// and nothing is sent until an operation needs it.
Result<std::unique_ptr<Provider>> GetStorageProvider();

}  // namespace pyra::storage
