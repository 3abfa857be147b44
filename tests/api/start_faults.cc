// Preloaded into the service by its tests, to fail what its start needs. From the call after
// the number the environment allows on, a std::thread cannot be created, as at a host's task
// limit (PYRA_FAULT_THREADS_ALLOWED; the libraries' own threads, such as the one pango starts
// for fontconfig, are left alone), a thread of a library cannot be created
// (PYRA_FAULT_LIBRARY_THREADS_ALLOWED: every thread not made by std::thread), or a report's
// PDF surface comes out broken, so that the report cannot be printed
// (PYRA_FAULT_PDFS_ALLOWED). Unset: nothing fails.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

long allowed(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atol(value) : -1;
}

std::atomic<long> threads_made{0}, library_threads_made{0}, pdfs_made{0};

// Whether a thread's routine is the one std::thread starts every thread with.
bool fromStdThread(void* (*routine)(void*)) {
  Dl_info info;
  return dladdr(reinterpret_cast<void*>(routine), &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, "libstdc++") != nullptr;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* arg) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  static const long limit = allowed("PYRA_FAULT_THREADS_ALLOWED");
  static const long library_limit = allowed("PYRA_FAULT_LIBRARY_THREADS_ALLOWED");
  const bool std_thread = fromStdThread(routine);
  if (limit >= 0 && std_thread && threads_made++ >= limit) return EAGAIN;
  if (library_limit >= 0 && !std_thread && library_threads_made++ >= library_limit) return EAGAIN;
  return real(thread, attr, routine, arg);
}

// cairo's own types are opaque to this file: pointers are pointers.
extern "C" void* cairo_pdf_surface_create_for_stream(void* write, void* closure, double width,
                                                     double height) {
  using Real = void* (*)(void*, void*, double, double);
  using Image = void* (*)(int, int, int);
  static const Real real =
      reinterpret_cast<Real>(dlsym(RTLD_NEXT, "cairo_pdf_surface_create_for_stream"));
  static const Image image =
      reinterpret_cast<Image>(dlsym(RTLD_NEXT, "cairo_image_surface_create"));
  static const long limit = allowed("PYRA_FAULT_PDFS_ALLOWED");
  constexpr int kInvalidFormat = -1;  // CAIRO_FORMAT_INVALID: cairo's surface in error
  if (limit >= 0 && pdfs_made++ >= limit) return image(kInvalidFormat, 1, 1);
  return real(write, closure, width, height);
}
