/*
 * Decodes PNG bytes into a pixel buffer and wraps it in cairo surfaces for drawing. Decoding pulls
 * the bytes through a read callback, repaints the result as ARGB32 and copies it out of cairo.
 * Surfaces made later share that copy without duplicating it.
 */
#include "render/core/image.h"

#include <cairo.h>

#include <cstring>

#include "render/core/handles.h"

namespace pyra::render {

namespace {

struct pngReader {
  std::string_view data;
  size_t at = 0;
};

// A request is met in full or fails: with 10 bytes and at 8, asking for 4 copies nothing. at never
// passes the size, so the subtraction cannot wrap.
cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<pngReader*>(closure);
  if (r->data.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data.data() + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// Only its address matters, as the key of the user data.
const cairo_user_data_key_t kPixelsKey{};

void releasePixels(void* p) { delete static_cast<std::shared_ptr<const std::vector<uint8_t>>*>(p); }

}  // namespace

Result<Image> Image::DecodePng(std::string_view png) {
  pngReader reader{png};
  CairoSurfacePtr surface(cairo_image_surface_create_from_png_stream(readPng, &reader));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return Error("the image is not a readable PNG");
  }
  // Always four bytes a pixel, whatever the file held.
  const int w = cairo_image_surface_get_width(surface.get());
  const int h = cairo_image_surface_get_height(surface.get());
  CairoSurfacePtr argb(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  CairoPtr cr(cairo_create(argb.get()));
  // Replaces the target's pixels, alpha included, instead of blending over them.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr.get(), surface.get(), 0, 0);
  cairo_paint(cr.get());
  cr.reset();
  cairo_surface_flush(argb.get());

  Image image;
  image.width_ = w;
  image.height_ = h;
  image.stride_ = cairo_image_surface_get_stride(argb.get());
  const unsigned char* data = cairo_image_surface_get_data(argb.get());
  // A 3 by 2 image has stride 12, so 24 bytes are copied.
  image.pixels_ = std::make_shared<const std::vector<uint8_t>>(
      data, data + static_cast<size_t>(image.stride_) * static_cast<size_t>(h));
  return image;
}

cairo_surface_t* Image::NewSurface() const {
  // cairo only reads a source surface, so the shared pixels are never written.
  auto* bytes = const_cast<unsigned char*>(pixels_ ? pixels_->data() : nullptr);
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_ARGB32, width_, height_, stride_);
  if (pixels_) {
    // The surface owns this heap-allocated reference; releasePixels deletes it when cairo destroys
    // the surface.
    cairo_surface_set_user_data(
        s, &kPixelsKey, new std::shared_ptr<const std::vector<uint8_t>>(pixels_), releasePixels);
  }
  return s;
}

}  // namespace pyra::render
