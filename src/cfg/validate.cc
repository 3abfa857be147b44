/*
 * Checks the process configuration in a fixed order, the keys, the provider, then the bucket, and
 * stops at the first failure. Validate puts a progress line on standard output around it and
 * leaves that line open on a failure.
 */
#include "cfg/validate.h"

#include <fmt/format.h>

#include <cstdio>

#include "cfg/config.h"

namespace pyra::cfg {

namespace {

Status check(const Config& c) {
  if (c.Server.APIKey.empty()) return Error("APIKey not set");
  if (c.App.EncryptionKey.empty()) return Error("EncryptionKey not set");
  // The name is checked, not the kind: a misspelt name has already become the local kind and would
  // pass unnoticed.
  const std::string& provider = c.App.StorageProvider.name();
  if (provider != "local" && provider != "s3" && provider != "oss") {
    return Error(fmt::format(
        "ZUNO_PYRA_STORAGE_PROVIDER=\"{}\" is not supported. Supported values are \"local\", "
        "\"s3\", \"oss\"",
        provider));
  }
  if (provider != "local") {
    const std::string& bucket = c.App.StorageBucket;
    // "." is the default, so this also catches an object store configured without any bucket.
    if (bucket == ".") {
      return Error(fmt::format(
          "ZUNO_PYRA_STORAGE_BUCKET=\".\" is not supported for ZUNO_PYRA_STORAGE_PROVIDER=\"{}\"",
          provider));
    }
    if (bucket.find_first_of("/\\") != std::string::npos) {
      return Error(
          fmt::format("ZUNO_PYRA_STORAGE_BUCKET contains invalid character '/' or '\\' for "
                      "ZUNO_PYRA_STORAGE_PROVIDER=\"{}\"",
                      provider));
    }
  }
  return Status();
}

}  // namespace

Status Validate() {
  std::fputs("Validating config...", stdout);
  // The text has no line end yet, so without the flush it could stay in the buffer while the
  // checks run.
  std::fflush(stdout);
  Status s = check(Get());
  if (s.ok()) {
    std::fputs("done\n", stdout);
    std::fflush(stdout);
  }
  return s;
}

}  // namespace pyra::cfg
