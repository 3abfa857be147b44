#include "host/cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "host/cgroup.h"

namespace pyra::host {

namespace {

namespace fs = std::filesystem;

// A decimal number that is the whole of `text` and above 0.
bool positive(std::string_view text, uint64_t* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return !text.empty() && ec == std::errc() && ptr == end && *value > 0;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// ceil(quota / period) of `cpus` when that is fewer, never less than 1.
unsigned underQuota(uint64_t quota, uint64_t period, unsigned cpus) {
  const uint64_t allowed = quota / period + (quota % period != 0);
  return static_cast<unsigned>(std::clamp<uint64_t>(allowed, 1, cpus));
}

// The CPUs of this process's affinity mask; the hardware's count when it cannot be read.
unsigned affinityCpus() {
  // A mask for many more CPUs than any host has, so that no host's mask is cut short.
  constexpr int kMaxCpus = 8192;
  const size_t size = CPU_ALLOC_SIZE(kMaxCpus);
  std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(kMaxCpus),
                                                       [](cpu_set_t* s) { CPU_FREE(s); });
  if (set && sched_getaffinity(0, size, set.get()) == 0) {
    const int count = CPU_COUNT_S(size, set.get());
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned CpusUnderQuota(std::string_view cpu_max, unsigned cpus) {
  cpus = std::max(1u, cpus);
  cpu_max = trimmed(cpu_max);
  const size_t blank = cpu_max.find(' ');
  if (blank == std::string_view::npos) return cpus;
  uint64_t quota = 0, period = 0;
  if (!positive(cpu_max.substr(0, blank), &quota) || !positive(cpu_max.substr(blank + 1), &period))
    return cpus;  // "max", or nothing this reads as a quota
  return underQuota(quota, period, cpus);
}

unsigned CpusUnderV1Quota(std::string_view cfs_quota_us, std::string_view cfs_period_us,
                          unsigned cpus) {
  cpus = std::max(1u, cpus);
  uint64_t quota = 0, period = 0;
  if (!positive(trimmed(cfs_quota_us), &quota) || !positive(trimmed(cfs_period_us), &period))
    return cpus;  // -1: no quota
  return underQuota(quota, period, cpus);
}

unsigned CpusUnderQuotasIn(const std::vector<fs::path>& folders, unsigned cpus) {
  cpus = std::max(1u, cpus);
  for (const fs::path& folder : folders) {
    bool found = false;
    const std::string cpu_max = ReadSmallFile(folder / "cpu.max", &found);
    if (found) cpus = CpusUnderQuota(cpu_max, cpus);
    bool quota_found = false, period_found = false;
    const std::string quota = ReadSmallFile(folder / "cpu.cfs_quota_us", &quota_found);
    const std::string period = ReadSmallFile(folder / "cpu.cfs_period_us", &period_found);
    if (quota_found && period_found) cpus = CpusUnderV1Quota(quota, period, cpus);
  }
  return cpus;
}

unsigned CpusUnderCgroupQuotas(std::string_view proc_cgroup, const fs::path& root, unsigned cpus) {
  CgroupMount unified;
  unified.point = root;
  unified.v2 = true;
  return CpusUnderQuotasIn(CgroupFolders(proc_cgroup, {unified}, "cpu"), cpus);
}

unsigned UsableCpus() { return CpusUnderQuotasIn(OwnCgroupFolders("cpu"), affinityCpus()); }

}  // namespace pyra::host
