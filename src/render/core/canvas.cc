/*
 * Turns paths, images and text boxes into cairo calls on a surface measured in millimetres.
 * Positions go through SurfaceX and SurfaceY before they reach cairo, so a y-up context flips
 * coordinates but not the cairo matrix, and text and images stay upright. Place and Placed bypass
 * the context's origin and use the surface height alone. State changed here sits between
 * cairo_save and cairo_restore.
 */
#include "render/core/canvas.h"

#include <cairo.h>

#include <algorithm>

namespace pyra::render {

namespace {

void setColor(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

cairo_line_cap_t cairoCap(LineCap cap) {
  switch (cap) {
    case LineCap::kRound: return CAIRO_LINE_CAP_ROUND;
    case LineCap::kSquare: return CAIRO_LINE_CAP_SQUARE;
    case LineCap::kButt: break;
  }
  return CAIRO_LINE_CAP_BUTT;
}

}  // namespace

Path& Path::Rect(double x, double y, double w, double h) {
  MoveTo(x, y).LineTo(x + w, y).LineTo(x + w, y + h).LineTo(x, y + h).LineTo(x, y);
  return *this;
}

void Context::tracePath(const Path& path) const {
  cairo_t* cr = surface_->cr();
  // cairo_save does not cover the current path, so a leftover one would be drawn along with this.
  cairo_new_path(cr);
  for (const Path::Point& p : path.Points()) {
    if (p.line) {
      cairo_line_to(cr, SurfaceX(p.x), SurfaceY(p.y));
    } else {
      cairo_move_to(cr, SurfaceX(p.x), SurfaceY(p.y));
    }
  }
}

void Context::Draw(const TextBox& box, double x, double y) const {
  box.Draw(surface_->cr(), SurfaceX(x), SurfaceY(y));
}

void Context::Stroke(const Path& path, const Pen& pen) const {
  cairo_t* cr = surface_->cr();
  cairo_save(cr);
  tracePath(path);
  setColor(cr, pen.color);
  cairo_set_line_width(cr, pen.width);
  cairo_set_line_cap(cr, cairoCap(pen.cap));
  cairo_stroke(cr);
  cairo_restore(cr);
}

void Context::Fill(const Path& path, const Color& color) const {
  cairo_t* cr = surface_->cr();
  cairo_save(cr);
  tracePath(path);
  setColor(cr, color);
  cairo_fill(cr);
  cairo_restore(cr);
}

void Context::FitImage(const Image& image, double x, double y, double w, double h) const {
  if (image.Width() <= 0 || image.Height() <= 0 || w <= 0 || h <= 0) return;
  // A 400 x 200 image in a 100 x 100 rectangle gets min(0.25, 0.5) = 0.25, so it covers 100 x 50
  // and moves down by 25.
  const double scale = std::min(w / image.Width(), h / image.Height());
  const double iw = image.Width() * scale, ih = image.Height() * scale;
  const double left = SurfaceX(x) + (w - iw) / 2;
  // With y up the rectangle's top edge is y + h, the smaller value once on the surface.
  const double top = (y_up_ ? SurfaceY(y + h) : SurfaceY(y)) + (h - ih) / 2;
  cairo_t* cr = surface_->cr();
  cairo_surface_t* source = image.NewSurface();
  cairo_save(cr);
  // Translating before scaling keeps left and top in millimetres; afterwards one user unit is one
  // image pixel.
  cairo_translate(cr, left, top);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_rectangle(cr, 0, 0, image.Width(), image.Height());
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(source);
}

void Context::Placed(double s, double tx, double ty, double height,
                     const std::function<void(cairo_t*)>& draw) const {
  cairo_t* cr = surface_->cr();
  cairo_save(cr);
  // On a 297 mm page, ty = 20, s = 0.5 and height = 100 put the top edge at 297 - 20 - 50 = 227.
  cairo_translate(cr, tx, surface_->Height() - ty - s * height);
  cairo_scale(cr, s, s);
  draw(cr);
  cairo_restore(cr);
}

void Context::Place(const Drawing& drawing, double s, double tx, double ty) const {
  drawing.Place(surface_->cr(), surface_->Height(), s, tx, ty);
}

}  // namespace pyra::render
