/*
 * Cuts a template into a part that can be read once and kept, and the parts that change from
 * report to report. CopyTags runs over the SVG text and lets its callback alter each copied tag
 * through ReplaceInTag. ReadOnce turns a text into a drawing held in the caller's cache, and
 * PlaceWithShapes puts such a drawing on the page with shapes and texts above it.
 */
#include "render/split_template.h"

#include <vector>

#include "render/templates.h"

namespace pyra::render {

bool CopyTags(std::string_view svg, std::string& copy,
              const std::function<bool(std::string_view tag)>& visit) {
  size_t from = 0;
  for (size_t open = svg.find('<'); open != std::string_view::npos; open = svg.find('<', from)) {
    const size_t close = svg.find('>', open);
    if (close == std::string_view::npos) return false;
    // The tag is copied before `visit` runs, so it is the tail of `copy`, which is where
    // ReplaceInTag looks for it.
    copy.append(svg, from, close + 1 - from);
    from = close + 1;
    if (!visit(svg.substr(open, close - open + 1))) return false;
  }
  copy.append(svg, from, std::string_view::npos);
  return true;
}

void ReplaceInTag(std::string& copy, std::string_view tag, std::string_view from,
                  std::string_view to) {
  const size_t in_tag = tag.find(from);
  if (in_tag == std::string_view::npos) return;
  // Counted from the end of `copy`: with 50 characters copied and a tag of 20, a match at 6 is
  // replaced at 36. Several replacements in one tag must go from left to right, since a change of
  // length further right would shift this position.
  copy.replace(copy.size() - tag.size() + in_tag, from.size(), to);
}

std::optional<ViewBox> StretchedViewBox(std::string_view svg_tag) {
  std::vector<double> v;
  const auto box = TagAttribute(svg_tag, "viewBox");
  if (!box || !TemplateNumbers(*box, v) || v.size() != 4 || v[2] <= 0 || v[3] <= 0 ||
      TagAttribute(svg_tag, "preserveAspectRatio") != "none") {
    return std::nullopt;
  }
  return ViewBox{v[0], v[1], v[2], v[3]};
}

const Drawing& ReadOnce(ThreadCache<Drawing>& cache, std::string_view key,
                        const std::function<std::string()>& text) {
  size_t bytes = 0;
  return cache.Get(
      key,
      [&] {
        const std::string svg = text();
        // Kept for the size callback, which is handed the drawing but not its text.
        bytes = svg.size();
        return Drawing::Parse(svg);
      },
      [&](const Drawing&) { return kDrawingBytesPerSvgByte * bytes; });
}

bool PlaceWithShapes(const Context& page, const Drawing& shared, const ViewBox& box, double s,
                     double tx, double ty, const std::function<void(cairo_t*)>& shapes,
                     const std::function<void(Drawing&)>& add_texts) {
  if (shared.Empty()) return false;
  page.Place(shared, s, tx, ty);
  page.Placed(s, tx, ty, shared.Height(), [&](cairo_t* cr) {
    cairo_save(cr);
    // Scaling comes before the shift so that the shift is in box units: with a box from x 10, 100
    // wide, on a drawing 200 wide, x 60 lands at (60 - 10) * 2 = 100.
    cairo_scale(cr, shared.Width() / box.width, shared.Height() / box.height);
    cairo_translate(cr, -box.x, -box.y);
    shapes(cr);
    cairo_restore(cr);
  });
  Drawing texts = Drawing::Blank(shared.Width(), shared.Height());
  add_texts(texts);
  page.Place(texts, s, tx, ty);
  return true;
}

}  // namespace pyra::render
