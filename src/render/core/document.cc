/*
 * Produces the two outputs of a report in memory: a PDF that cairo streams into a string, and a
 * raster picture encoded through libpng. Both wrap their cairo target in a Surface scaled so that
 * callers draw in millimetres. For the PDF, draw on the page, call EmitPage for each one, then
 * Close once to take the bytes. Failures of cairo or libpng come back as an Error result.
 */
#include "render/core/document.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "render/core/thread_cache.h"

namespace pyra::render {

namespace {

// A PDF point is 1/72 inch, so the 210 mm page width becomes about 595.28 points.
constexpr double kPointsPerMm = 72.0 / 25.4;

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::unique_ptr<Surface> millimetreSurface(cairo_surface_t* target, double scale, double w,
                                           double h) {
  CairoPtr cr(cairo_create(target));
  cairo_scale(cr.get(), scale, scale);
  return std::make_unique<Surface>(std::move(cr), w, h);
}

int pixels(double mm) { return static_cast<int>(std::floor(mm * kPicturePixelsPerMm + 0.5)); }

void appendPng(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}
// Nothing to flush for a string, but libpng given no flush function may fall back on its own,
// which treats the io pointer as a FILE.
void flushPng(png_structp) {}
// libpng requires that an error handler does not return; this jumps to the setjmp in EncodePng.
void failPng(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

// cairo keeps the address of bytes_ and writes to it until the surface is finished, so the object
// must stay where it is and bytes_ must outlive surface_.
PdfDocument::PdfDocument()
    : surface_(cairo_pdf_surface_create_for_stream(appendBytes, &bytes_, kPageWidth * kPointsPerMm,
                                                   kPageHeight * kPointsPerMm)) {
  page_ = millimetreSurface(surface_.get(), kPointsPerMm, kPageWidth, kPageHeight);
  // A document is a report: what this thread's caches make from here on is its own.
  BeginReport();
}

PdfDocument::~PdfDocument() {
  page_.reset();
  if (surface_) cairo_surface_finish(surface_.get());
}

void PdfDocument::EmitPage() {
  // The context carries on to the next page with its millimetre scale intact.
  cairo_show_page(page_->cr());
  ++emitted_;
}

Result<std::string> PdfDocument::Close() {
  // Drawing errors stick to the context, so its status is read before page_ is released. page_
  // stays null afterwards: Page, EmitPage and a second Close must not follow.
  const cairo_status_t drawing = cairo_status(page_->cr());
  page_.reset();
  // Finishing makes cairo write out the rest of the file, so bytes_ is complete, and a write error
  // known, only after this.
  cairo_surface_finish(surface_.get());
  cairo_status_t status = cairo_surface_status(surface_.get());
  if (status == CAIRO_STATUS_SUCCESS) status = drawing;
  if (status != CAIRO_STATUS_SUCCESS) {
    return Error(std::string("the PDF document could not be written: ") +
                 cairo_status_to_string(status));
  }
  return std::move(bytes_);
}

// No row filters: the picture is mostly transparent, and libpng's trial of every filter on
// every row would take three times as long for the same few kilobytes.
Result<std::string> EncodePng(cairo_surface_t* image) {
  const int w = cairo_image_surface_get_width(image);
  const int h = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  std::string out;
  std::vector<png_byte> row(static_cast<size_t>(w) * 4);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failPng, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || !data) {
    png_destroy_write_struct(&png, &info);
    return Error("the picture could not be encoded");
  }
  // A libpng failure from here on resumes at this point. out and row are built earlier so that the
  // jump skips no destructor, and png and info are not reassigned later, so they are still valid
  // to destroy.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Error("the picture could not be encoded");
  }
  png_set_write_fn(png, &out, appendPng, flushPng);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    // Rows lie stride bytes apart, which may exceed w * 4. Reading whole 32-bit words makes the
    // shifts below independent of byte order.
    const auto* src = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = src[x];
      const uint32_t a = p >> 24;
      png_byte* dst = &row[static_cast<size_t>(x) * 4];
      // cairo keeps colours premultiplied by alpha; PNG wants them straight.
      auto straight = [a](uint32_t c) {
        // Half of a is added to round to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 =
        // 128. Zero alpha would divide by zero and has no colour to recover.
        return static_cast<png_byte>(a == 0 ? 0 : (c * 255 + a / 2) / a);
      };
      dst[0] = straight((p >> 16) & 0xff);
      dst[1] = straight((p >> 8) & 0xff);
      dst[2] = straight(p & 0xff);
      dst[3] = static_cast<png_byte>(a);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

int Picture::PixelWidth() { return pixels(kPictureWidth); }
int Picture::PixelHeight() { return pixels(kPictureHeight); }

Picture::Picture()
    : image_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, PixelWidth(), PixelHeight())) {
  surface_ = millimetreSurface(image_.get(), kPicturePixelsPerMm, kPictureWidth, kPictureHeight);
}

Result<std::string> Picture::Png() {
  // cairo may hold back drawing; it must be flushed before EncodePng reads the pixels directly.
  cairo_surface_flush(image_.get());
  if (cairo_surface_status(image_.get()) != CAIRO_STATUS_SUCCESS) {
    return Error(std::string("the picture could not be drawn: ") +
                 cairo_status_to_string(cairo_surface_status(image_.get())));
  }
  return EncodePng(image_.get());
}

}  // namespace pyra::render
