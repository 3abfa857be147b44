/*
 * Renders a folder's tree as indented text and builds the data folder's path. fileTree checks the
 * root, writes its name and normalizes the folders to skip; walk then calls itself for each
 * subfolder, appending to one shared string. An error at any depth ends the walk, and the partial
 * text is not returned.
 */
#include "visit/file_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pyra::visit {

namespace {

namespace fs = std::filesystem;

// Deeper than any real data folder; ends a walk that something made endless.
constexpr int kMaxDepth = 64;

// A path as compared with the folders to leave out.
std::string normal(const fs::path& p) {
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  return (ec ? p : absolute).lexically_normal().string();
}

Status walk(const fs::path& folder, int depth, const std::vector<std::string>& leave_out,
            std::string& out) {
  // The root's entries have depth 1, so a folder listed at depth 64 already fails here, even when
  // empty.
  if (depth > kMaxDepth) return Error(fmt::format("{}: folders nested too deep", folder.string()));
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Error(fmt::format("{}: {}", folder.string(), ec.message()));
  std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Does not follow links, so a link to a folder counts as a non-folder and is never entered.
    fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    entries.emplace_back(it->path().filename().string(), fs::is_directory(status));
  }
  // A failed increment also yields the end iterator; without this check a partial listing would
  // pass as complete.
  if (ec) return Error(fmt::format("{}: {}", folder.string(), ec.message()));
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, is_folder] : entries) {
    if (is_folder && !leave_out.empty() &&
        std::find(leave_out.begin(), leave_out.end(), normal(folder / name)) != leave_out.end()) {
      continue;
    }
    // The line feed precedes each name, so none trails: "data", "\n  a", "\n    b".
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += name;
    if (is_folder) PYRA_RETURN_IF_ERROR(walk(folder / name, depth + 1, leave_out, out));
  }
  return Status();
}

}  // namespace

Result<std::string> fileTree(const std::string& folder, const std::vector<std::string>& leave_out) {
  fs::path root(folder);
  std::error_code ec;
  // Unlike the entries below it, the root may itself be a link to a folder.
  if (!fs::is_directory(fs::status(root, ec))) {
    return Error(fmt::format("{}: {}", folder, ec ? ec.message() : "not a folder"));
  }
  std::string out = root.filename().string();
  std::vector<std::string> skipped;
  for (const std::string& f : leave_out) skipped.push_back(normal(f));
  PYRA_RETURN_IF_ERROR(walk(root, 1, skipped, out));
  return out;
}

std::string dataFolder() {
  const char* base = std::getenv("ProgramData");
  return (fs::path(base != nullptr ? base : "./") / "quenmarot").string();
}

}  // namespace pyra::visit
