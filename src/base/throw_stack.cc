#include "base/throw_stack.h"

#include <dlfcn.h>

#include <boost/stacktrace.hpp>
#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace pyra {

namespace {

constexpr size_t kMaxFrames = 64;
// Exceptions alive at once that get a record; beyond that a throw goes unrecorded.
constexpr size_t kSlots = 32;

using Destroy = void (*)(void*);

struct ThrowRecord {
  const void* object = nullptr;  // null: the slot is free
  Destroy destroy = nullptr;     // the exception's own destructor (may be null)
  size_t frames_stored = 0;      // the terminating null frame included
  void* frames[kMaxFrames];
};

std::mutex records_mutex;
ThrowRecord records[kSlots];

// Runs when the runtime frees an exception that has a record: the record goes with it, so
// a later exception at the same address never finds a stale one.
void destroyRecorded(void* object) {
  Destroy destroy = nullptr;
  {
    std::lock_guard<std::mutex> hold(records_mutex);
    for (ThrowRecord& r : records) {
      if (r.object == object) {
        destroy = r.destroy;
        r.object = nullptr;
        break;
      }
    }
  }
  if (destroy != nullptr) destroy(object);
}

// The destructor to hand to the runtime: destroyRecorded when the throw got a record.
[[gnu::noinline]] Destroy remember(void* object, Destroy destroy) {
  void* frames[kMaxFrames];
  // Frame 0 is this function, 1 the throw hook.
  size_t stored = boost::stacktrace::safe_dump_to(2, frames, sizeof frames);
  std::lock_guard<std::mutex> hold(records_mutex);
  for (ThrowRecord& r : records) {
    if (r.object != nullptr) continue;
    r.object = object;
    r.destroy = destroy;
    r.frames_stored = stored;
    std::copy(frames, frames + kMaxFrames, r.frames);
    return destroyRecorded;
  }
  return destroy;
}

}  // namespace

std::string StackOfThrow(const void* exception_object) {
  {
    std::lock_guard<std::mutex> hold(records_mutex);
    for (const ThrowRecord& r : records) {
      if (r.object != nullptr && r.object == exception_object) {
        return boost::stacktrace::to_string(
            boost::stacktrace::stacktrace::from_dump(r.frames, r.frames_stored * sizeof(void*)));
      }
    }
  }
  return boost::stacktrace::to_string(boost::stacktrace::stacktrace());
}

}  // namespace pyra

// The stack of an exception is gone once it reaches a handler, so the program's throws pass
// through here first: the frames are recorded (no symbols yet) and the C++ runtime's own
// function throws as before (the C++ library's own throws, such as vector::at, come through
// here too). Symbols are looked up only for the few stacks that are logged.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  using Throw = void (*)(void*, void*, void (*)(void*));
  static const Throw runtime_throw = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  if (runtime_throw == nullptr) std::abort();
  runtime_throw(object, type, pyra::remember(object, destroy));
  __builtin_unreachable();
}
