/*
 * Finds the folders that hold the control group files of this process for one controller.
 * OwnCgroupFolders reads the two /proc files, CgroupMounts turns the first into a list of mounts,
 * CgroupFolders matches the lines of the second against it, and addFolders lists a group together
 * with its parents. The two parsers work only on the text they are given, so they can be run on
 * samples.
 */
#include "host/cgroup.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace pyra::host {

namespace {

namespace fs = std::filesystem;

// The views point into `text`, which must outlive them. A final line end adds no empty line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Never returns an empty list: an empty text gives one empty part, and "a,,b" gives three parts.
std::vector<std::string_view> splitOn(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// A mountinfo field with its octal escapes (\040 for a blank, ...) undone.
std::string unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // All three digits must be there. In "a\040b" they give 0*64 + 4*8 + 0 = 32, a blank; a
    // backslash without three octal digits after it is kept as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + digits[2] - '0');
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// `path` below `root`, as the hierarchy names both; the mounted root itself when the path
// lies elsewhere (a cgroup namespace shows the process only its own part of the tree).
fs::path belowRoot(std::string_view path, std::string_view root) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  // The result must be relative: joining an absolute path to the mount point would discard the
  // mount point.
  if (root == "/" || root.empty()) return fs::path(std::string(path)).relative_path();
  // The prefix must end at a whole component: below the root "/a", "/a/b" gives "b", but "/ab"
  // does not belong to it.
  if (path.substr(0, root.size()) == root &&
      (path.size() == root.size() || path[root.size()] == '/')) {
    return fs::path(std::string(path.substr(root.size()))).relative_path();
  }
  return {};
}

// The folders from the cgroup at `relative` below the mount point up to the mount point.
void addFolders(const CgroupMount& mount, std::string_view path, std::vector<fs::path>* out) {
  // Normalising moves any ".." that remains to the front, so the loop needs to look only at the
  // first component. For the path "/a/b" and a mount of "/" at "/m" the folders are "/m/a/b",
  // "/m/a" and "/m", innermost first.
  fs::path group = belowRoot(path, mount.root).lexically_normal();
  if (group == ".") group.clear();
  for (;;) {
    // A path that climbs ("..") never leaves the mounted tree.
    if (!group.empty() && *group.begin() == "..") break;
    out->push_back(group.empty() ? mount.point : mount.point / group);
    // Tested after the push, so the mount point itself is the last folder listed.
    if (group.empty()) break;
    group = group.parent_path();
  }
}

}  // namespace

// `found` may be null; it tells a file that cannot be opened from an empty one, as both return an
// empty text. The content is streamed to its end because files under /proc report a size of zero.
std::string ReadSmallFile(const fs::path& path, bool* found) {
  std::ifstream in(path);
  if (found) *found = static_cast<bool>(in);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<CgroupMount> CgroupMounts(std::string_view mountinfo) {
  std::vector<CgroupMount> mounts;
  for (std::string_view line : splitLines(mountinfo)) {
    // "<id> <parent> <dev> <root> <point> <options> [optional...] - <type> <source> <super>"
    std::vector<std::string_view> fields;
    for (std::string_view f : splitOn(line, ' ')) {
      if (!f.empty()) fields.push_back(f);
    }
    // The number of optional fields varies, so what follows them is located from the lone "-" and
    // not by a fixed index.
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 2) continue;
    const std::string_view type = dash[1];
    if (type != "cgroup" && type != "cgroup2") continue;
    CgroupMount mount;
    mount.root = unescape(fields[3]);
    mount.point = unescape(fields[4]);
    mount.v2 = type == "cgroup2";
    // A version 1 mount names its controllers among its super options: "rw,cpu,cpuacct" leaves cpu
    // and cpuacct. The test makes sure that dash[3] exists.
    if (!mount.v2 && fields.end() - dash >= 4) {
      for (std::string_view option : splitOn(dash[3], ',')) {
        if (option != "rw" && option != "ro" && !option.empty()) {
          mount.controllers.emplace_back(option);
        }
      }
    }
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

std::vector<fs::path> CgroupFolders(std::string_view proc_cgroup,
                                    const std::vector<CgroupMount>& mounts,
                                    std::string_view controller) {
  std::vector<fs::path> v1, v2;
  for (std::string_view line : splitLines(proc_cgroup)) {
    // "<hierarchy id>:<controllers>:<path>"; the unified hierarchy's is "0::<path>".
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (path.empty() || path.front() != '/') continue;
    // The unified line names no controllers, so it is taken whichever controller was asked for.
    // Only the first such line that yields folders counts, with the first version 2 mount.
    if (line.substr(0, first) == "0" && controllers.empty()) {
      if (!v2.empty()) continue;
      for (const CgroupMount& mount : mounts) {
        if (!mount.v2) continue;
        addFolders(mount, path, &v2);
        break;
      }
      continue;
    }
    const std::vector<std::string_view> names = splitOn(controllers, ',');
    // Whole names are compared, so "cpu" matches the line "4:cpu,cpuacct:/a" but not one that
    // lists only "cpuset".
    if (!v1.empty() || std::find(names.begin(), names.end(), controller) == names.end()) continue;
    for (const CgroupMount& mount : mounts) {
      if (mount.v2 || std::find(mount.controllers.begin(), mount.controllers.end(), controller) ==
                          mount.controllers.end()) {
        continue;
      }
      addFolders(mount, path, &v1);
      break;
    }
  }
  // Version 1 folders come first, so a caller that searches in order meets the controller's own
  // hierarchy before the unified one.
  v1.insert(v1.end(), v2.begin(), v2.end());
  return v1;
}

std::vector<fs::path> OwnCgroupFolders(std::string_view controller) {
  bool found = false;
  std::vector<CgroupMount> mounts = CgroupMounts(ReadSmallFile("/proc/self/mountinfo", &found));
  // Without a mount list the unified hierarchy is assumed at its usual place.
  if (!found) {
    CgroupMount unified;
    unified.point = "/sys/fs/cgroup";
    unified.v2 = true;
    mounts.push_back(std::move(unified));
  }
  // If this file cannot be read its text is empty, no line matches, and the result is an empty
  // list.
  return CgroupFolders(ReadSmallFile("/proc/self/cgroup"), mounts, controller);
}

}  // namespace pyra::host
