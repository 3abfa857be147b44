#pragma once

// The report canvas. A Surface is one PDF page or the interpretation picture, drawn in
// millimetres with y downward from its top-left corner. A Context is where one page module
// draws: an origin on a surface and the direction of y. Three coordinate systems meet here:
// - module coordinates: millimetres from the module's origin, x right, y down (Page);
// - the picture's: millimetres from its bottom-left corner, x right, y up (YUp);
// - placement coordinates: millimetres from the page's bottom-left corner, y up, in which
//   SVG drawings are placed whatever the module's origin (Context::Place).
// Nothing is clipped: whatever a module draws lands on the surface, in call order.

#include <functional>
#include <vector>

#include "render/core/color.h"
#include "render/core/drawing.h"
#include "render/core/handles.h"
#include "render/core/image.h"
#include "render/core/text_box.h"

namespace pyra::render {

class Surface {
 public:
  // Takes over `cr`, whose user units must already be millimetres, y down.
  Surface(CairoPtr cr, double width, double height)
      : cr_(std::move(cr)), width_(width), height_(height) {}
  cairo_t* cr() const { return cr_.get(); }
  double Width() const { return width_; }
  double Height() const { return height_; }

 private:
  CairoPtr cr_;
  double width_, height_;
};

enum class LineCap { kButt, kRound, kSquare };

// Stroke colour and width (mm) of a path; paths are filled with colorTransparent, so only
// their stroke shows.
struct Pen {
  Color color = colorBlack;
  double width = 0.2;
  LineCap cap = LineCap::kButt;
};

// Straight segments in a module's coordinates.
class Path {
 public:
  Path& MoveTo(double x, double y) { return add(false, x, y); }
  Path& LineTo(double x, double y) { return add(true, x, y); }
  // A closed rectangle outline from (x, y), w wide and h tall (in the direction of y).
  Path& Rect(double x, double y, double w, double h);
  struct Point {
    bool line;  // false: move to
    double x, y;
  };
  const std::vector<Point>& Points() const { return points_; }

 private:
  Path& add(bool line, double x, double y) {
    points_.push_back({line, x, y});
    return *this;
  }
  std::vector<Point> points_;
};

class Context {
 public:
  // A module of a page: origin (x, y) in page coordinates, y downward.
  static Context Module(Surface& s, double x, double y) { return Context(s, x, y, false); }
  // The picture's own system: origin at the bottom-left corner, y upward.
  static Context YUp(Surface& s) { return Context(s, 0, 0, true); }

  // Where (x, y) of the context lies on the surface (mm from the top-left corner, y down).
  double SurfaceX(double x) const { return x0_ + x; }
  double SurfaceY(double y) const { return y_up_ ? surface_->Height() - (y0_ + y) : y0_ + y; }

  // The text box with its top-left corner at (x, y); it reads downward on every surface.
  void Draw(const TextBox& box, double x, double y) const;
  void Stroke(const Path& path, const Pen& pen) const;
  // Fills the area a path encloses (an outline box is stroked with Stroke instead).
  void Fill(const Path& path, const Color& color) const;
  // The image scaled to the largest size that fits the rectangle, its proportions kept,
  // centred along the axis with room to spare. (x, y) is the rectangle's corner on the
  // origin's side: top-left in y-down modules, bottom-left on the y-up picture.
  void FitImage(const Image& image, double x, double y, double w, double h) const;
  // The drawing scaled by s with its bottom-left corner at placement coordinates (tx, ty)
  // of the surface, whatever this context's origin.
  void Place(const Drawing& drawing, double s, double tx, double ty) const;

  // Runs `draw` with the surface's units set as Place sets them for a drawing `height`
  // drawing millimetres tall: drawing millimetres, y downward from the drawing's top edge.
  void Placed(double s, double tx, double ty, double height,
              const std::function<void(cairo_t*)>& draw) const;

  Surface& surface() const { return *surface_; }

 private:
  Context(Surface& s, double x, double y, bool y_up) : surface_(&s), x0_(x), y0_(y), y_up_(y_up) {}
  void tracePath(const Path& path) const;
  Surface* surface_;
  double x0_, y0_;
  bool y_up_;
};

}  // namespace pyra::render
