#pragma once

// A template drawn in two parts: what recurs from report to report (a graph's grid, a bar's
// scale), read by the SVG reader once per thread, and the few shapes that each report
// brings (curves, markers), drawn straight with cairo over it in the template's own units.
// The SVG reader takes most of a page's time, and its handles are not for sharing between
// threads. A template that does not have the form its caller splits is read whole instead.

#include <cairo.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "render/core/canvas.h"
#include "render/core/drawing.h"
#include "render/core/thread_cache.h"

namespace pyra::render {

// Walks the tags of `svg` in order, copying the text into `copy`: `visit` sees each tag
// with `copy` holding the text up to the tag's end, and may change that copied tag
// (ReplaceInTag). False when a tag is not closed or `visit` gives up.
bool CopyTags(std::string_view svg, std::string& copy,
              const std::function<bool(std::string_view tag)>& visit);

// In the last tag copied into `copy` (`tag` as visited), the first `from` replaced by `to`.
void ReplaceInTag(std::string& copy, std::string_view tag, std::string_view from,
                  std::string_view to);

// A viewBox stretched onto its drawing (preserveAspectRatio "none").
struct ViewBox {
  double x = 0, y = 0, width = 0, height = 0;
};
// The viewBox of an <svg> tag, none unless it is stretched and not empty.
std::optional<ViewBox> StretchedViewBox(std::string_view svg_tag);

// This thread's reading of `text` in `cache`, kept under `key` at what the SVG reader holds
// for it.
const Drawing& ReadOnce(ThreadCache<Drawing>& cache, std::string_view key,
                        const std::function<std::string()>& text);

// Places `shared` (scaled by s, bottom-left corner at (tx, ty), as Context::Place does),
// then runs `shapes` with the units of `box` on it, as the SVG reader stretches them, and
// then sets the texts that `add_texts` puts on a layer of the same size over both. False,
// with nothing drawn, when `shared` is empty.
bool PlaceWithShapes(const Context& page, const Drawing& shared, const ViewBox& box, double s,
                     double tx, double ty, const std::function<void(cairo_t*)>& shapes,
                     const std::function<void(Drawing&)>& add_texts);

}  // namespace pyra::render
