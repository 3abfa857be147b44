#pragma once

#include <filesystem>
#include <string_view>

namespace pyra::api {

// What a cgroup v2 `cpu.max` text ("<quota> <period>", or "max <period>" for none) leaves of
// `cpus`: ceil(quota / period) when that is fewer, never less than 1. A text of another form
// limits nothing.
unsigned CpusUnderQuota(std::string_view cpu_max, unsigned cpus);

// What the cgroup v2 quotas leave of `cpus` for the process whose /proc/<pid>/cgroup text is
// `proc_cgroup`: the `cpu.max` of its cgroup below `root` and of every cgroup above it, the
// tightest of them. Without a cgroup v2 line, or where a file is missing, nothing is limited.
unsigned CpusUnderCgroupQuotas(std::string_view proc_cgroup, const std::filesystem::path& root,
                               unsigned cpus);

// The CPUs this process may use: those of its affinity mask, under the quotas of its cgroup
// (/proc/self/cgroup, /sys/fs/cgroup); at least 1.
unsigned UsableCpus();

}  // namespace pyra::api
