#include "api/cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace pyra::api {

namespace {

namespace fs = std::filesystem;

// A decimal number that is the whole of `text` and above 0.
bool positive(std::string_view text, uint64_t* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return !text.empty() && ec == std::errc() && ptr == end && *value > 0;
}

std::string readFile(const fs::path& path, bool* found) {
  std::ifstream in(path);
  *found = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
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
  while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' ')) {
    cpu_max.remove_suffix(1);
  }
  const size_t blank = cpu_max.find(' ');
  if (blank == std::string_view::npos) return cpus;
  uint64_t quota = 0, period = 0;
  if (!positive(cpu_max.substr(0, blank), &quota) || !positive(cpu_max.substr(blank + 1), &period))
    return cpus;  // "max", or nothing this reads as a quota
  const uint64_t allowed = quota / period + (quota % period != 0);
  return static_cast<unsigned>(std::clamp<uint64_t>(allowed, 1, cpus));
}

unsigned CpusUnderCgroupQuotas(std::string_view proc_cgroup, const fs::path& root, unsigned cpus) {
  // The cgroup v2 line is "0::<path>".
  std::string_view path;
  bool v2 = false;
  for (size_t start = 0; start < proc_cgroup.size();) {
    size_t end = proc_cgroup.find('\n', start);
    if (end == std::string_view::npos) end = proc_cgroup.size();
    const std::string_view line = proc_cgroup.substr(start, end - start);
    if (line.substr(0, 3) == "0::") {
      path = line.substr(3);
      v2 = true;
      break;
    }
    start = end + 1;
  }
  cpus = std::max(1u, cpus);
  if (!v2) return cpus;
  // From the process's own cgroup up to the root: a quota above it binds it as well.
  fs::path group = fs::path(std::string(path)).relative_path();
  for (;;) {
    bool found = false;
    const std::string text = readFile(root / group / "cpu.max", &found);
    if (found) cpus = CpusUnderQuota(text, cpus);
    if (group.empty()) break;
    group = group.parent_path();
  }
  return cpus;
}

unsigned UsableCpus() {
  bool found = false;
  const std::string cgroup = readFile("/proc/self/cgroup", &found);
  return CpusUnderCgroupQuotas(cgroup, "/sys/fs/cgroup", affinityCpus());
}

}  // namespace pyra::api
