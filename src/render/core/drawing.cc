/*
 * Prepares SVG templates as text and draws the result through librsvg. FillTemplate puts values in
 * and Placeholders reports names still open; Parse then strips text elements and group opacity,
 * loads what is left and settles the drawing's size. Place renders that at a given scale and draws
 * the added texts on top. The text functions scan for patterns rather than parse XML, and copy
 * what they do not match unchanged.
 */
#include "render/core/drawing.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <unordered_map>

namespace pyra::render {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpaces(std::string_view s, size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

}  // namespace

std::string FillTemplate(std::string_view svg,
                         const std::vector<std::pair<std::string, std::string>>& values) {
  // One pass over the template: the graph templates are long and their fillings many.
  std::unordered_map<std::string_view, const std::string*> by_name;
  by_name.reserve(values.size());
  // emplace ignores a name already present, so the first value wins. The map only points into
  // values.
  for (const auto& [name, value] : values) by_name.emplace(name, &value);
  std::string out;
  out.reserve(svg.size());
  size_t from = 0;
  for (size_t at = svg.find('['); at != std::string_view::npos; at = svg.find('[', at + 1)) {
    // A second "[" before any "]" means this one opens no placeholder: with X = 5, "[a [X]"
    // becomes "[a 5".
    const size_t close = svg.find_first_of("[]", at + 1);
    if (close == std::string_view::npos) break;
    if (svg[close] != ']') continue;
    const auto it = by_name.find(svg.substr(at + 1, close - at - 1));
    // An unknown name stays in the output: from has not moved, so the next append copies it.
    if (it == by_name.end()) continue;
    out.append(svg, from, at - from);
    out += *it->second;
    from = close + 1;
    at = close;
  }
  out.append(svg, from, std::string_view::npos);
  return out;
}

std::vector<std::string> Placeholders(std::string_view svg) {
  std::vector<std::string> found;
  for (size_t at = svg.find('['); at != std::string_view::npos; at = svg.find('[', at + 1)) {
    size_t end = at + 1;
    while (end < svg.size() && ((svg[end] >= 'A' && svg[end] <= 'Z') ||
                                (svg[end] >= '0' && svg[end] <= '9') || svg[end] == '_')) {
      ++end;
    }
    // Rejects "[]", names with other characters such as "[a]", and a name cut off by the end of
    // the text.
    if (end == at + 1 || end >= svg.size() || svg[end] != ']') continue;
    std::string name(svg.substr(at + 1, end - at - 1));
    if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
  }
  return found;
}

std::string withoutGroupOpacity(std::string_view svg) {
  constexpr std::string_view kName = "opacity";
  std::string out;
  out.reserve(svg.size());
  size_t from = 0;
  for (size_t at = svg.find(kName); at != std::string_view::npos; at = svg.find(kName, from)) {
    // The character before tells the bare name from "fill-opacity" or "stroke-opacity", where it
    // is a hyphen. A match at the very start counts as preceded by a space.
    const char before = at > 0 ? svg[at - 1] : ' ';
    const size_t after = skipSpaces(svg, at + kName.size());
    size_t cut_end = std::string_view::npos;
    if (isSpace(before) && after < svg.size() && svg[after] == '=') {
      // An attribute: opacity="..." or opacity='...'.
      const size_t q = skipSpaces(svg, after + 1);
      if (q < svg.size() && (svg[q] == '"' || svg[q] == '\'')) {
        const size_t close = svg.find(svg[q], q + 1);
        if (close != std::string_view::npos) cut_end = close + 1;
      }
    } else if ((isSpace(before) || before == ';' || before == '"' || before == '\'' ||
                before == '{') &&
               after < svg.size() && svg[after] == ':') {
      // A style property: up to and with its ";", or up to the end of the declaration.
      const size_t end = svg.find_first_of(";\"'}", after);
      // "opacity:0.5;fill:red" loses its semicolon too and leaves "fill:red"; a closing quote or
      // brace is kept, since it belongs to the surroundings.
      if (end != std::string_view::npos) cut_end = svg[end] == ';' ? end + 1 : end;
    }
    // No cut found: the name is copied as it stands. Either branch moves from beyond this match,
    // which keeps the loop advancing.
    if (cut_end == std::string_view::npos) {
      out.append(svg.substr(from, at + kName.size() - from));
      from = at + kName.size();
    } else {
      out.append(svg.substr(from, at - from));
      from = cut_end;
    }
  }
  out.append(svg.substr(from));
  return out;
}

std::string withoutTextElements(std::string_view svg) {
  std::string out;
  out.reserve(svg.size());
  size_t from = 0;
  for (size_t at = svg.find("<text"); at != std::string_view::npos; at = svg.find("<text", from)) {
    const char next = at + 5 < svg.size() ? svg[at + 5] : '>';
    if (!(isSpace(next) || next == '>' || next == '/')) {  // <textPath> and the like stay
      out.append(svg.substr(from, at + 5 - from));
      from = at + 5;
      continue;
    }
    out.append(svg.substr(from, at - from));
    const size_t tag_end = svg.find('>', at);
    // A tag that never ends drops the rest of the text, as does a missing end tag below.
    if (tag_end == std::string_view::npos) return out;
    // A self-closing element has no end tag; searching for one would swallow everything up to the
    // end of a later text element.
    if (svg[tag_end - 1] == '/') {
      from = tag_end + 1;
      continue;
    }
    const size_t close = svg.find("</text>", tag_end);
    from = close == std::string_view::npos ? svg.size() : close + 7;
  }
  out.append(svg.substr(from));
  return out;
}

Drawing Drawing::Parse(std::string_view svg) {
  Drawing d;
  const std::string text = withoutGroupOpacity(withoutTextElements(svg));
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
  if (error) g_error_free(error);
  if (!handle) return d;
  d.handle_.reset(handle);
  // Set before the size is asked for, because physical units convert through it: 10mm is 10 / 25.4
  // * 96 = 37.795.
  rsvg_handle_set_dpi(handle, 96);
  gdouble w = 0, h = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
    d.width_ = w;
    d.height_ = h;
  } else {
    // No absolute size: the viewBox is the size.
    gboolean has_width, has_height, has_viewbox;
    RsvgLength width, height;
    RsvgRectangle viewbox;
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &width, &has_height, &height,
                                         &has_viewbox, &viewbox);
    // Without a viewBox either, the size stays 0 and Place skips the SVG.
    if (has_viewbox) {
      d.width_ = viewbox.width;
      d.height_ = viewbox.height;
    }
  }
  return d;
}

void Drawing::AddText(TextBox box, double x, double y) {
  texts_.push_back(placedText{std::move(box), x, y});
}

void Drawing::Place(cairo_t* cr, double page_height, double s, double tx, double ty) const {
  cairo_save(cr);
  // cairo's y runs downward, so the origin moves to the drawing's top edge: page height less ty
  // less the scaled height.
  cairo_translate(cr, tx, page_height - ty - s * height_);
  cairo_scale(cr, s, s);
  // A Blank layer has no handle, yet its texts are still drawn below.
  if (handle_ && width_ > 0 && height_ > 0) {
    RsvgRectangle viewport{0, 0, width_, height_};
    GError* error = nullptr;
    rsvg_handle_render_document(handle_.get(), cr, &viewport, &error);
    if (error) g_error_free(error);
  }
  // Text anchors count y from the bottom: in a drawing 100 tall, y = 80 lies 20 below the top
  // edge. Drawn before the restore, the texts scale by s as well.
  for (const placedText& t : texts_) t.box.Draw(cr, t.x, height_ - t.y);
  cairo_restore(cr);
}

}  // namespace pyra::render
