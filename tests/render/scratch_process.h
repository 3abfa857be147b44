#pragma once

// The local provider below a fresh scratch folder, for programs without a test fixture
// (benchmarks, fuzz targets), so that nothing a report logs lands in a real data folder.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "cfg/config.h"
#include "support/config.h"

namespace pyra::render::testing {

// False when no scratch folder could be made. `name` starts the folder's name.
inline bool UseScratchLocalProvider(const std::string& name) {
  std::string folder = (std::filesystem::temp_directory_path() / (name + "_XXXXXX")).string();
  if (!mkdtemp(folder.data())) return false;
  // Removed at exit, with what the program logged in it.
  static std::string made;
  made = folder;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  setenv("ProgramData", folder.c_str(), 1);
  std::error_code error;
  std::filesystem::create_directories(
      std::filesystem::path(folder) / "quenmarot" / "zuno-pyra-local" / "logging", error);
  if (error) return false;
  cfg::Set(pyra::testing::ServiceConfig("k"));
  return true;
}

}  // namespace pyra::render::testing
