// Preloaded into a child of the start benchmark: the process sees PYRA_PRESENTED_CPUS CPUs,
// as on a host that has them, through every call a program or library asks the CPU count
// with (the affinity mask, sysconf, get_nprocs). glibc's malloc asks the kernel directly
// and still sees the real ones. Unset: the real answers.
#include <dlfcn.h>
#include <sched.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

int presented() {
  static const int cpus = [] {
    const char* value = std::getenv("PYRA_PRESENTED_CPUS");
    return value != nullptr ? std::atoi(value) : 0;
  }();
  return cpus;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set) {
  const int cpus = presented();
  if (cpus <= 0) {
    static const auto call = real<int (*)(pid_t, size_t, cpu_set_t*)>("sched_getaffinity");
    return call(pid, size, set);
  }
  std::memset(set, 0, size);
  for (int i = 0; i < cpus && static_cast<size_t>(i) < size * 8; ++i) CPU_SET_S(i, size, set);
  return 0;
}

extern "C" long sysconf(int name) {
  static const auto call = real<long (*)(int)>("sysconf");
  if ((name == _SC_NPROCESSORS_ONLN || name == _SC_NPROCESSORS_CONF) && presented() > 0) {
    return presented();
  }
  return call(name);
}

extern "C" int get_nprocs() {
  static const auto call = real<int (*)()>("get_nprocs");
  return presented() > 0 ? presented() : call();
}

extern "C" int get_nprocs_conf() {
  static const auto call = real<int (*)()>("get_nprocs_conf");
  return presented() > 0 ? presented() : call();
}
