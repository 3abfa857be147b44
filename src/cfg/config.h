#pragma once

#include <cstdint>
#include <string>

#include "cfg/storage_kind.h"

namespace pyra::cfg {

struct App {
  std::string BuiltAt;
  std::string BuiltBy;
  std::string BuiltOn;
  std::string Environment;
  std::string Commit;
  std::string Name;
  std::string Version;
  std::string EncryptionKey;       // secret: never printed or logged
  std::string OpenWeatherKey;      // the deployment's weather key (secret); may be empty
  std::string StorageBucket;       // ZUNO_PYRA_STORAGE_BUCKET, default "."
  StorageSetting StorageProvider;  // ZUNO_PYRA_STORAGE_PROVIDER, default "local"
};

struct Server {
  std::string APIKey;  // secret: never printed or logged
  std::string Host;
  int64_t Port = 3000;
};

struct Config {
  cfg::App App;
  cfg::Server Server;
};

// The process-wide configuration. Filled at start-up (Load, or Set in tests) before any
// other thread runs; only read afterwards.
const Config& Get();
void Set(const Config& config);
// Fills the configuration from the build settings, the environment and the secrets (see
// cfg/secrets.h). The storage folder paths follow it (storage::Paths derives them again
// after every Set). Throws pyra::Abort when the secrets cannot be had: main then stops with
// the message and exit status 2.
void Load();

// The configuration of this build and the current environment, without keeping it.
// A variable set to an empty text counts as set; only an unset one takes its default.
// Throws pyra::Abort as Load does.
Config FromEnvironment();

// Counts the calls of Set, so that values derived from the configuration know when to be
// derived again.
uint64_t Generation();

}  // namespace pyra::cfg
