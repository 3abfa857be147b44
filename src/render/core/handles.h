#pragma once

// Owning handles of the C objects of cairo, pango, librsvg and glib: each releases its object
// with the library's own function when it goes out of scope.

#include <cairo.h>
#include <glib-object.h>

#include <memory>

namespace pyra::render {

struct GObjectUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct CairoDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDestroy>;

struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
template <class T>
using GCharPtr = std::unique_ptr<T, GFree>;

}  // namespace pyra::render
