/*
 * Points ProgramData at a temporary directory, installs a service config with a known key and
 * creates the log folder, so that a test can write entries, list the resulting files in name order
 * and decrypt them with the same key.
 */
#pragma once

// A process configured for the local provider below a scratch folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cfg/config.h"
#include "storage/test_support.h"
#include "support/config.h"

namespace pyra::logging {

inline constexpr const char* kTestKey = pyra::testing::kEncryptionKey;

class LocalLogTest : public ::testing::Test {
 protected:
  LocalLogTest() : env_("ProgramData", tmp_.str()) {
    cfg::Set(pyra::testing::ServiceConfig("k", kTestKey));
    std::filesystem::create_directories(Folder());
  }

  std::filesystem::path Folder() const {
    return tmp_.path() / "quenmarot" / "zuno-pyra-local" / "logging";
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before env_, whose initializer reads tmp_.str(); members are constructed in
  // declaration order.
  pyra::testing::TempDir tmp_;
  pyra::testing::ScopedEnv env_;
};

}  // namespace pyra::logging
