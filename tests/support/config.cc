#include "support/config.h"

namespace pyra::testing {

cfg::Config ServiceConfig(const std::string& api_key, const std::string& encryption_key) {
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
