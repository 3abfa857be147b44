#pragma once

// The two things a report is drawn on: a PDF document of A4 pages and the interpretation
// picture, a 100 x 50 mm raster at 11.811 pixels per millimetre (300 dpi).

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "render/core/canvas.h"

namespace pyra::render {

inline constexpr double kPageWidth = 210;   // mm
inline constexpr double kPageHeight = 297;  // mm

// Content streams compressed, images lossless. cairo embeds font subsets, not whole fonts.
class PdfDocument {
 public:
  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // The surface of the current page, 210 x 297 mm; the first page exists from the start.
  Surface& Page() { return *page_; }
  // Writes the current page into the document; the next one starts empty.
  void EmitPage();
  int Pages() const { return emitted_; }
  // Finishes the document: its bytes, or the writer's error. Drawing afterwards is an error.
  Result<std::string> Close();

 private:
  std::string bytes_;
  CairoSurfacePtr surface_;
  std::unique_ptr<Surface> page_;
  int emitted_ = 0;
};

inline constexpr double kPictureWidth = 100;  // mm
inline constexpr double kPictureHeight = 50;  // mm
inline constexpr double kPicturePixelsPerMm = 11.811;

class Picture {
 public:
  Picture();
  // 1181 x 591 pixels: each side's length times 11.811, rounded half up.
  static int PixelWidth();
  static int PixelHeight();
  // The surface (mm, y down); draw on it through Context::YUp.
  Surface& surface() { return *surface_; }
  // The PNG of what was drawn, 8-bit RGBA, transparent where nothing was.
  Result<std::string> Png();

 private:
  CairoSurfacePtr image_;
  std::unique_ptr<Surface> surface_;
};

// The pixels of an ARGB32 image surface as an 8-bit RGBA PNG at zlib's default compression.
Result<std::string> EncodePng(cairo_surface_t* image);

}  // namespace pyra::render
