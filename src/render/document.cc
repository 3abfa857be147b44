/*
 * Turns drawing in millimetres into the bytes of a PDF or a PNG. Both kinds of output are drawn
 * through a cairo context scaled so that one user unit is a millimetre, and both are collected by
 * one callback that appends to a string. PDF pages are drawn and emitted one after another on the
 * same context, and Close then ends the document; a picture is a single image encoded on demand.
 */
#include "render/document.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>

namespace pyra::render {

namespace {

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

}  // namespace

// cairo keeps the address of bytes_ and may write to it until the surface is finished, so the
// object must stay where it is until then.
PdfDocument::PdfDocument()
    : surface_(cairo_pdf_surface_create_for_stream(appendBytes, &bytes_, kPageWidth * kPointsPerMm,
                                                   kPageHeight * kPointsPerMm)) {
  page_ = millimetreSurface(surface_.get(), kPointsPerMm, kPageWidth, kPageHeight);
}

PdfDocument::~PdfDocument() {
  page_.reset();
  if (surface_) cairo_surface_finish(surface_.get());
}

void PdfDocument::EmitPage() {
  cairo_show_page(page_->cr());
  ++emitted_;
}

Result<std::string> PdfDocument::Close() {
  // The context's status is read before page_ is dropped, and the stream is complete only after
  // the finish, so bytes_ may not be taken earlier.
  const cairo_status_t drawing = cairo_status(page_->cr());
  page_.reset();
  cairo_surface_finish(surface_.get());
  cairo_status_t status = cairo_surface_status(surface_.get());
  if (status == CAIRO_STATUS_SUCCESS) status = drawing;
  if (status != CAIRO_STATUS_SUCCESS) {
    return Error(std::string("the PDF document could not be written: ") +
                 cairo_status_to_string(status));
  }
  return std::move(bytes_);
}

int Picture::PixelWidth() { return pixels(kPictureWidth); }
int Picture::PixelHeight() { return pixels(kPictureHeight); }

Picture::Picture()
    : image_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, PixelWidth(), PixelHeight())) {
  surface_ = millimetreSurface(image_.get(), kPicturePixelsPerMm, kPictureWidth, kPictureHeight);
}

Result<std::string> Picture::Png() {
  cairo_surface_flush(image_.get());
  std::string png;
  const cairo_status_t status =
      cairo_surface_write_to_png_stream(image_.get(), appendBytes, &png);
  if (status != CAIRO_STATUS_SUCCESS) {
    return Error(std::string("the picture could not be written: ") +
                 cairo_status_to_string(status));
  }
  return png;
}

}  // namespace pyra::render
