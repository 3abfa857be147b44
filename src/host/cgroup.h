#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pyra::host {

// One mounted cgroup hierarchy, as a /proc/<pid>/mountinfo line gives it.
struct CgroupMount {
  std::filesystem::path point;           // where it is mounted
  std::string root = "/";                // the hierarchy's cgroup that appears at `point`
  bool v2 = false;                       // the unified hierarchy
  std::vector<std::string> controllers;  // of a v1 hierarchy: "cpu", "cpuacct", "pids", ...
};

// The cgroup hierarchies of a /proc/<pid>/mountinfo text, in its order.
std::vector<CgroupMount> CgroupMounts(std::string_view mountinfo);

// The folders of the cgroups that hold the process whose /proc/<pid>/cgroup text is
// `proc_cgroup`, for `controller` ("cpu", "pids"): its own cgroup first, then each parent up
// to the root that is mounted; those of the v1 hierarchy of that controller, then those of
// the unified one (a limit in either binds). A hierarchy that is not mounted gives none.
std::vector<std::filesystem::path> CgroupFolders(std::string_view proc_cgroup,
                                                 const std::vector<CgroupMount>& mounts,
                                                 std::string_view controller);

// CgroupFolders of this process, from /proc/self; the unified hierarchy taken at
// /sys/fs/cgroup when the mount table cannot be read.
std::vector<std::filesystem::path> OwnCgroupFolders(std::string_view controller);

// The whole text of a small file (a cgroup's or /proc's); empty, and `found` false, when it
// cannot be read.
std::string ReadSmallFile(const std::filesystem::path& path, bool* found = nullptr);

}  // namespace pyra::host
