#pragma once

// The configuration the tests, fuzz targets and benchmarks run on. Defined here, so that a
// program takes it without linking the rest of the support library.

#include <string>

#include "cfg/config.h"

namespace pyra::testing {

inline constexpr char kEncryptionKey[] = "0123456789abcdef";

// The release build's settings and the local provider with "." as its bucket; each harness
// has an API key of its own, so that a key from one never opens another.
inline cfg::Config ServiceConfig(const std::string& api_key,
                                 const std::string& encryption_key = kEncryptionKey) {
  cfg::Config c;
  c.App.BuiltAt = "2025-07-25T14:31:37+0000";
  c.App.BuiltBy = "cicd";
  c.App.BuiltOn = "cicd_1364";
  c.App.Environment = "val";
  c.App.Commit = "a93d73f";
  c.App.Name = "zuno-pyra";
  c.App.Version = "1.0.0";
  c.App.EncryptionKey = encryption_key;
  c.App.StorageBucket = ".";
  c.App.StorageProvider = "local";
  c.Server.APIKey = api_key;
  c.Server.Host = "127.0.0.1";
  c.Server.Port = 3000;
  return c;
}

}  // namespace pyra::testing
