#pragma once

// Raster images for the report: decoded PNG pixels, immutable, so one decoded image can be
// drawn by any number of reports at once.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"

typedef struct _cairo_surface cairo_surface_t;

namespace pyra::render {

class Image {
 public:
  // A PNG file's bytes; anything else is an error.
  static Result<Image> DecodePng(std::string_view png);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // A cairo surface over the pixels (premultiplied ARGB32) that keeps them alive for as
  // long as it lives, even past this Image. The caller destroys it.
  cairo_surface_t* NewSurface() const;

 private:
  std::shared_ptr<const std::vector<uint8_t>> pixels_;
  int width_ = 0, height_ = 0, stride_ = 0;
};

}  // namespace pyra::render
