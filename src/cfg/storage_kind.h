#pragma once

#include <string>
#include <string_view>

namespace pyra::cfg {

// Where the service keeps its objects: the local folder or one of the object stores.
enum class StorageKind { kLocal, kS3, kOss };

// The kind a configured provider name makes: "s3" and "oss" exactly as written, the local
// folder for any other name. Validate refuses every name but "local", "s3" and "oss" before
// the service starts.
StorageKind ParseStorageKind(std::string_view name);

// The configured provider: the name as it was given, which the start-up log prints, and its
// kind, parsed once whenever a name is set, so that the two never disagree.
class StorageSetting {
 public:
  StorageSetting() = default;
  // Implicit: the setting is assigned from the configured text.
  StorageSetting(std::string name);  // NOLINT(google-explicit-constructor)
  StorageSetting(const char* name);  // NOLINT(google-explicit-constructor)

  const std::string& name() const { return name_; }
  StorageKind kind() const { return kind_; }
  // The local folder: the kind most decisions turn on (encryption at rest, the port, the
  // export route, the calibration files, the log files).
  bool local() const { return kind_ == StorageKind::kLocal; }

 private:
  std::string name_;
  StorageKind kind_ = StorageKind::kLocal;
};

}  // namespace pyra::cfg
