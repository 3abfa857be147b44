#pragma once

// SVG templates: text filled in by placeholder, read into a drawing, placed on a page.
//
// A template's placeholders are upper-case names in square brackets ("[R_PRE]"); filling
// replaces every occurrence of each by plain text substitution, without escaping or
// parsing. The filled text is read into a drawing measured in drawing millimetres: the
// declared width and height count as CSS pixels (96 per inch), so a width of "10mm" is
// 37.795 drawing millimetres, and the viewBox is stretched onto that size. Group opacity
// is not applied, and <text> elements are not drawn: the SVG reader would set them in
// system fonts, and a report shows its own face only; texts go on with Drawing::AddText.
// The drawing's origin is its bottom-left corner, y upward.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/core/handles.h"
#include "render/core/text_box.h"

typedef struct _RsvgHandle RsvgHandle;

namespace pyra::render {

// The template with each [NAME] of `values` replaced by its text (the first one given for the
// name); the texts put in are not searched again.
std::string FillTemplate(std::string_view svg,
                         const std::vector<std::pair<std::string, std::string>>& values);

// The placeholders still in a text ("[NAME]", upper-case letters, digits and "_"), in order
// of appearance, each once.
std::vector<std::string> Placeholders(std::string_view svg);

class Drawing {
 public:
  // Reads a filled template. A text the SVG reader refuses gives an empty drawing, which
  // places as nothing: the reader's errors are not the report's.
  static Drawing Parse(std::string_view svg);

  // A drawing of the given size that draws nothing of its own: a layer for texts over a
  // drawing placed before it.
  static Drawing Blank(double width, double height) {
    Drawing d;
    d.width_ = width;
    d.height_ = height;
    return d;
  }

  bool Empty() const { return !handle_; }
  // The size in drawing millimetres.
  double Width() const { return width_; }
  double Height() const { return height_; }

  // A text drawn over the drawing, its box anchored at (x, y) of the drawing (y upward),
  // reading downward from there; its face scales with the drawing when placed.
  void AddText(TextBox box, double x, double y);

  // Draws the drawing onto `cr` (millimetres, y downward, `page_height` tall) scaled by s
  // with its bottom-left corner at placement coordinates (tx, ty): a drawing point (x, y)
  // lands at (tx + s x, ty + s y) measured from the bottom-left corner of the page.
  void Place(cairo_t* cr, double page_height, double s, double tx, double ty) const;

 private:
  GObjectPtr<RsvgHandle> handle_;
  double width_ = 0, height_ = 0;
  struct placedText {
    TextBox box;
    double x, y;
  };
  std::vector<placedText> texts_;
};

// The text with every group opacity removed: the "opacity" attribute and the "opacity"
// property of style attributes (fill and stroke opacities stay). Exposed for tests.
std::string withoutGroupOpacity(std::string_view svg);
// The text without its <text> elements (exposed for tests).
std::string withoutTextElements(std::string_view svg);

}  // namespace pyra::render
