// GLib's thread constructor, interposed: the program's own definition comes before the
// library's for every caller outside GLib. Only the threads pango names for its fontconfig
// lookups are kept on the caller; every other thread is made as GLib makes it.
#include "host/library_threads.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<bool> keep_on_caller{false};
std::atomic<unsigned long> kept{0};

// pango 1.50's names for them. Its fontconfig initialisation ("[pango] FcInit") is not one:
// pango starts it holding the lock the thread takes, so it must stay a thread of its own.
bool isFontLookup(const char* name) {
  return name != nullptr && (std::strcmp(name, "[pango] FcFontSetMatch") == 0 ||
                             std::strcmp(name, "[pango] FcFontSetSort") == 0);
}

}  // namespace

// GLib's types, opaque here: this file needs none of GLib's headers.
extern "C" {
struct _GThread;
using GThreadFunc = void* (*)(void*);
_GThread* g_thread_self();
_GThread* g_thread_ref(_GThread* thread);

_GThread* g_thread_new(const char* name, GThreadFunc func, void* data) {
  using Real = _GThread* (*)(const char*, GThreadFunc, void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "g_thread_new"));
  if (keep_on_caller.load(std::memory_order_relaxed) && isFontLookup(name)) {
    func(data);
    kept.fetch_add(1, std::memory_order_relaxed);
    // The caller drops its reference to the thread it asked for at once.
    return g_thread_ref(g_thread_self());
  }
  return real(name, func, data);
}
}

namespace pyra::host {

void KeepFontLookupsOnCallingThread() { keep_on_caller.store(true); }

unsigned long FontLookupsKeptOnCaller() { return kept.load(); }

}  // namespace pyra::host
