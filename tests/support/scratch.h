#pragma once

// Scratch folders and environment variables for tests and benchmarks that touch the
// process's storage.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "base/result.h"

namespace pyra::testing {

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pyra-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable and restores it at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Apply(value);
  }
  ~ScopedEnv() { Apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name_.c_str(), v->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline unsigned ModeOf(const std::filesystem::path& p) {
  return static_cast<unsigned>(std::filesystem::status(p).permissions()) & 0777;
}

// ProgramData in a fresh folder for as long as this lives, with the file browser off (an
// empty ZUNO_PYRA_FILE_BROWSER): the local provider keeps its base folder below it.
class ScratchDataFolder {
 public:
  ScratchDataFolder()
      : program_data_("ProgramData", data_.str()), browser_("ZUNO_PYRA_FILE_BROWSER", "") {}

  const std::filesystem::path& programData() const { return data_.path(); }
  std::filesystem::path base() const { return data_.path() / "quenmarot" / "zuno-pyra-local"; }

 private:
  TempDir data_;
  ScopedEnv program_data_;
  ScopedEnv browser_;
};

// The folders the service makes in the local provider when it starts (logging, support,
// issues, visits, export), made by the start's own code on the process configuration.
Status MakeServiceFolders();

}  // namespace pyra::testing
