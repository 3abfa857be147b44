// Preloaded into a benchmark to find where its threads wait for each other: every
// pthread_mutex_lock and g_mutex_lock that finds its mutex taken is timed, and its calling
// stack counted. At exit, the stacks that waited longest go to standard error, each frame as
// the nearest exported symbol (or the library and offset, for addr2line), with the waits'
// count and total time. Locks taken without waiting cost one trylock more.
//
// Usage: LD_PRELOAD=libpyra_lock_waits.so PYRA_LOCK_WAITS_TOP=12 <benchmark> ...
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kFrames = 8;    // kept of each waiting stack, after this library's own
constexpr int kSlots = 4096;  // distinct stacks; more are counted as "others"

struct slot {
  std::atomic<uint64_t> hash{0};
  void* frames[kFrames] = {};
  int depth = 0;
  std::atomic<uint64_t> waits{0}, nanoseconds{0};
};

slot slots[kSlots];
std::atomic<uint64_t> other_waits{0}, other_nanoseconds{0};
std::atomic<uint64_t> all_locks{0};
thread_local bool inside = false;  // the unwinder takes locks of its own

uint64_t now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

void count(void* const* frames, int depth, uint64_t ns) {
  uint64_t h = 1469598103934665603u;
  for (int i = 0; i < depth; ++i) h = (h ^ reinterpret_cast<uintptr_t>(frames[i])) * 1099511628211u;
  if (h == 0) h = 1;
  for (int probe = 0; probe < kSlots; ++probe) {
    slot& s = slots[(h + static_cast<uint64_t>(probe)) % kSlots];
    uint64_t expected = 0;
    if (s.hash.load(std::memory_order_acquire) == h ||
        (s.hash.compare_exchange_strong(expected, 0xFFFFFFFFFFFFFFFFu) &&
         (std::copy(frames, frames + depth, s.frames), s.depth = depth,
          s.hash.store(h, std::memory_order_release), true))) {
      s.waits.fetch_add(1, std::memory_order_relaxed);
      s.nanoseconds.fetch_add(ns, std::memory_order_relaxed);
      return;
    }
  }
  other_waits.fetch_add(1, std::memory_order_relaxed);
  other_nanoseconds.fetch_add(ns, std::memory_order_relaxed);
}

// Takes `m` with `lock`, counting the wait under the caller's stack: called once a trylock
// found `m` taken.
template <class Lock, class M>
void waitFor(Lock lock, M* m) {
  all_locks.fetch_add(1, std::memory_order_relaxed);
  inside = true;
  void* frames[kFrames + 1];
  const int depth = backtrace(frames, kFrames + 1);
  const uint64_t t0 = now();
  lock(m);
  count(frames + 1, std::max(0, depth - 1), now() - t0);
  inside = false;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void frameName(void* address, char* out, size_t size) {
  Dl_info info;
  if (dladdr(address, &info) && info.dli_fname) {
    const char* lib = std::strrchr(info.dli_fname, '/');
    lib = lib ? lib + 1 : info.dli_fname;
    const auto offset =
        reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    if (info.dli_sname) {
      std::snprintf(out, size, "%s (%s+0x%lx)", info.dli_sname, lib,
                    static_cast<unsigned long>(offset));
    } else {
      std::snprintf(out, size, "%s+0x%lx", lib, static_cast<unsigned long>(offset));
    }
    return;
  }
  std::snprintf(out, size, "%p", address);
}

struct report {
  ~report() {
    inside = true;
    const char* top_text = std::getenv("PYRA_LOCK_WAITS_TOP");
    const size_t top = top_text ? static_cast<size_t>(std::atoi(top_text)) : 12;
    std::vector<const slot*> used;
    uint64_t total_ns = other_nanoseconds, total_waits = other_waits;
    for (const slot& s : slots) {
      if (s.hash == 0) continue;
      used.push_back(&s);
      total_ns += s.nanoseconds;
      total_waits += s.waits;
    }
    std::sort(used.begin(), used.end(),
              [](const slot* a, const slot* b) { return a->nanoseconds > b->nanoseconds; });
    std::fprintf(stderr,
                 "lock waits: %llu of %llu locks waited, %.1f ms in all (%llu waits, %.1f ms in "
                 "stacks not kept)\n",
                 static_cast<unsigned long long>(total_waits),
                 static_cast<unsigned long long>(all_locks.load()), total_ns / 1e6,
                 static_cast<unsigned long long>(other_waits.load()), other_nanoseconds / 1e6);
    char name[512];
    for (size_t i = 0; i < used.size() && i < top; ++i) {
      const slot& s = *used[i];
      std::fprintf(stderr, "%9.1f ms %8llu waits\n", s.nanoseconds / 1e6,
                   static_cast<unsigned long long>(s.waits.load()));
      for (int f = 0; f < s.depth; ++f) {
        frameName(s.frames[f], name, sizeof name);
        std::fprintf(stderr, "      %s\n", name);
      }
    }
  }
} at_exit;

// Looked up on first use without a guard variable: the guard itself could take a mutex.
// Every thread that races here finds the same addresses.
template <class F>
F resolved(std::atomic<F>& slot, const char* name) {
  F f = slot.load(std::memory_order_relaxed);
  if (!f) slot.store(f = real<F>(name), std::memory_order_relaxed);
  return f;
}

std::atomic<int (*)(pthread_mutex_t*)> pthread_lock{nullptr}, pthread_try_lock{nullptr};

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
  const auto lock = resolved(pthread_lock, "pthread_mutex_lock");
  if (inside) return lock(m);
  if (resolved(pthread_try_lock, "pthread_mutex_trylock")(m) == 0) {
    all_locks.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  int result = 0;
  waitFor([&](pthread_mutex_t* x) { result = lock(x); }, m);
  return result;
}

union GMutexLike {
  void* p;
  unsigned i[2];
};

namespace {
std::atomic<void (*)(GMutexLike*)> g_lock{nullptr};
std::atomic<int (*)(GMutexLike*)> g_try_lock{nullptr};
}  // namespace

extern "C" void g_mutex_lock(GMutexLike* m) {
  const auto lock = resolved(g_lock, "g_mutex_lock");
  if (inside) return lock(m);
  if (resolved(g_try_lock, "g_mutex_trylock")(m)) {
    all_locks.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  waitFor(lock, m);
}
