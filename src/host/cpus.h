#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace pyra::host {

// What a cgroup v2 `cpu.max` text ("<quota> <period>", or "max <period>" for none) leaves of
// `cpus`: ceil(quota / period) when that is fewer, never less than 1. A text of another form
// limits nothing.
unsigned CpusUnderQuota(std::string_view cpu_max, unsigned cpus);

// What a cgroup v1 quota (`cpu.cfs_quota_us`, -1 for none, and `cpu.cfs_period_us`) leaves
// of `cpus`, by the same rule.
unsigned CpusUnderV1Quota(std::string_view cfs_quota_us, std::string_view cfs_period_us,
                          unsigned cpus);

// What the quotas found in `folders` (cgroup folders, see CgroupFolders) leave of `cpus`: the
// tightest of every v2 `cpu.max` and v1 `cpu.cfs_quota_us` / `cpu.cfs_period_us` pair there.
// A missing file limits nothing.
unsigned CpusUnderQuotasIn(const std::vector<std::filesystem::path>& folders, unsigned cpus);

// What the cgroup v2 quotas leave of `cpus` for the process whose /proc/<pid>/cgroup text is
// `proc_cgroup`: the `cpu.max` of its cgroup below `root` and of every cgroup above it, the
// tightest of them. Without a cgroup v2 line, or where a file is missing, nothing is limited.
unsigned CpusUnderCgroupQuotas(std::string_view proc_cgroup, const std::filesystem::path& root,
                               unsigned cpus);

// The CPUs this process may use: those of its affinity mask, under the CPU quotas of its
// cgroups, v1 and v2, found through /proc/self/cgroup and /proc/self/mountinfo; at least 1.
unsigned UsableCpus();

}  // namespace pyra::host
