#pragma once

#include <string>
#include <string_view>

#include "cfg/config.h"

namespace pyra::storage {

// The storage folder paths, derived once at start-up from the bucket and the provider.
struct StoragePaths {
  std::string Logging;
  std::string Issues;
  std::string Visits;
  std::string Uploads;
  std::string Reports;
  std::string Research;
  std::string AuditTrail;
  std::string Verifications;
  std::string Support;
  std::string Calib;
};

// Parts are joined with "\"; an empty or "." part (the default bucket ".") vanishes. With
// the local provider the uploads, reports, research, audit-trail and verifications paths are
// empty (uploads go to the base folder itself).
StoragePaths DerivePaths(const cfg::Config& config);
// The paths of the process: DerivePaths of cfg::Get(), derived again after every cfg::Set.
const StoragePaths& Paths();
// Fixes the paths from a given configuration until the next cfg::Set.
void InitPaths(const cfg::Config& config);

// A folder path joined with an object name by "\"; an empty folder gives the name alone.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace pyra::storage
