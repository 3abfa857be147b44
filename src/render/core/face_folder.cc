/*
 * Picks the folder that holds the prepared report faces and checks that its files exist. The
 * running binary's path and two build-time macros feed the choice, which is made once and cached,
 * so changing PYRA_FONT_DIR after the first lookup has no effect.
 */
#include "render/core/face_folder.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pyra::render {

#ifndef PYRA_PREPARED_FONT_DIR
#define PYRA_PREPARED_FONT_DIR "fonts"
#endif
#ifndef PYRA_BUILD_TREE
#define PYRA_BUILD_TREE ""
#endif

namespace {

namespace fs = std::filesystem;

bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Whether `path` lies inside the folder `tree`, part by part.
bool inside(const fs::path& path, std::string_view tree) {
  // An empty tree, the macro's default, has no parts to compare and would otherwise contain every
  // path.
  if (tree.empty()) return false;
  const fs::path root = fs::path(tree).lexically_normal();
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    // Comparing whole parts keeps /a/build2/x out of /a/build, which a string prefix test would
    // let in.
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

std::string FaceFolderFor(std::string_view binary, std::string_view build_tree,
                          std::string_view build_folder) {
  if (const char* dir = std::getenv("PYRA_FONT_DIR"); dir != nullptr && *dir != '\0') return dir;
  const fs::path exe = fs::path(binary).lexically_normal();
  // Drops the file name and its folder: /opt/z/bin/app gives /opt/z/share/zuno-pyra/fonts.
  const fs::path installed = (exe.parent_path().parent_path() / kInstalledFaceFolder);
  if (isFolder(installed)) return installed.string();
  if (inside(exe, build_tree)) return std::string(build_folder);
  return installed.string();
}

const std::string& PreparedFaceFolder() {
  static const std::string folder = [] {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the empty path makes the installed folder relative to the
    // working directory.
    return FaceFolderFor(ec ? "" : exe.string(), PYRA_BUILD_TREE, PYRA_PREPARED_FONT_DIR);
  }();
  return folder;
}

std::string PreparedFacePath(std::string_view name) {
  return fmt::format("{}/{}", PreparedFaceFolder(), name);
}

Status CheckPreparedFaces() {
  std::vector<const char*> names = {kPreparedChineseFace, kPreparedFullChineseFace};
  for (const char* range : kPreparedChineseRanges) names.push_back(range);
  for (const char* name : names) {
    const std::string path = PreparedFacePath(name);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      return Error(fmt::format("the report face {} is missing", path));
    }
  }
  return Status();
}

}  // namespace pyra::render
