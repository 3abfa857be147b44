/*
 * Holds the one configuration of the process and builds it from the build settings, the
 * environment and the secrets. Load completes a new value before Set stores it, so a failure to
 * get the secrets leaves the earlier configuration and the generation as they were.
 */
#include "cfg/config.h"

#include <atomic>
#include <cstdlib>

#include "base/abort.h"
#include "cfg/build_settings.h"
#include "cfg/secrets.h"

namespace pyra::cfg {

namespace {

// Built on first use: a Get before any Set returns the defaults, not an error.
Config& processConfig() {
  static Config config;
  return config;
}

std::atomic<uint64_t> generation{0};

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string(fallback);
}

}  // namespace

const Config& Get() { return processConfig(); }

void Set(const Config& config) {
  processConfig() = config;
  // Counted after the assignment and with release order, so a thread that reads the new number
  // through Generation also sees the configuration stored before it.
  generation.fetch_add(1, std::memory_order_release);
}

uint64_t Generation() { return generation.load(std::memory_order_acquire); }

Config FromEnvironment() {
  auto secrets = LoadSecrets();
  if (!secrets.ok()) Panic(secrets.message());
  Config c;
  c.App.BuiltAt = build::kBuiltAt;
  c.App.BuiltBy = build::kBuiltBy;
  c.App.BuiltOn = build::kBuiltOn;
  c.App.Environment = build::kEnvironment;
  c.App.Commit = build::kCommit;
  c.App.Name = build::kName;
  c.App.Version = build::kVersion;
  c.App.EncryptionKey = secrets->EncryptionKey;
  c.App.OpenWeatherKey = secrets->OpenWeatherKey;
  c.App.StorageBucket = envOr("ZUNO_PYRA_STORAGE_BUCKET", ".");
  c.App.StorageProvider = envOr("ZUNO_PYRA_STORAGE_PROVIDER", "local");
  c.Server.APIKey = secrets->APIKey;
  c.Server.Host = build::kHost;
  c.Server.Port = 3000;
  return c;
}

void Load() { Set(FromEnvironment()); }

}  // namespace pyra::cfg
