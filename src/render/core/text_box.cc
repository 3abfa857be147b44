#include "render/core/text_box.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "render/core/thread_cache.h"

namespace pyra::render {

namespace {

bool isBlank(gunichar c) { return c == ' ' || c == '\t'; }

// The text as the box lays it out: valid UTF-8, and a carriage return starts no line and
// takes no room.
std::string layoutText(std::string_view text) {
  std::string valid;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    GCharPtr<gchar> fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    valid = fixed.get();
    text = valid;
  }
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

// Byte offsets of the characters of a valid UTF-8 text, with the end as the last entry.
std::vector<int> characterOffsets(std::string_view text) {
  std::vector<int> offsets;
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* p = begin; p < end; p = g_utf8_next_char(p)) {
    offsets.push_back(static_cast<int>(p - begin));
  }
  offsets.push_back(static_cast<int>(text.size()));
  return offsets;
}

// The end of [start, end) of `text` with its trailing blanks dropped, as a byte offset.
int trimmedEnd(std::string_view text, int start, int end) {
  while (end > start && (text[static_cast<size_t>(end) - 1] == ' ' ||
                         text[static_cast<size_t>(end) - 1] == '\t')) {
    --end;
  }
  return end;
}

}  // namespace

bool isChineseBreakable(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) ||  // radicals
         (c >= 0x3000 && c <= 0x33FF) ||  // punctuation, kana, bopomofo, enclosed forms
         (c >= 0x3400 && c <= 0x4DBF) ||  // extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||  // unified ideographs
         (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
         (c >= 0xFE30 && c <= 0xFE4F) ||  // compatibility forms
         (c >= 0xFF00 && c <= 0xFFEF) ||  // full-width forms
         (c >= 0x20000 && c <= 0x3FFFF);  // supplementary ideographs
}

namespace {

// Byte offsets of the places in a valid UTF-8 text where a cursor may stand, 0 first: never
// inside a flag, an emoji sequence or a letter with its marks, which a reader sees as one
// character. The text's end is not among them.
std::vector<int> cursorCuts(std::string_view text) {
  const std::vector<int> offsets = characterOffsets(text);
  std::vector<PangoLogAttr> attrs(offsets.size());
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, nullptr, attrs.data(),
                      static_cast<int>(attrs.size()));
  std::vector<int> cuts;
  for (size_t i = 0; i + 1 < offsets.size(); ++i) {
    if (i == 0 || attrs[i].is_cursor_position) cuts.push_back(offsets[i]);
  }
  if (cuts.empty()) cuts.push_back(0);
  return cuts;
}

// The text up to byte `end` without its trailing blanks, ended with "…".
std::string cutAt(std::string_view text, int end) {
  return std::string(text.substr(0, static_cast<size_t>(trimmedEnd(text, 0, end)))) + "\u2026";
}

std::string validUtf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  GCharPtr<gchar> fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return fixed.get();
}

}  // namespace

std::string ShownText(std::string_view text, size_t max_characters) {
  // Bytes never count fewer than characters: a short text is taken as it stands.
  if (text.size() <= max_characters &&
      g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  // Only the start of the text is looked at: the first max_characters + 1 characters, the
  // last of them to tell whether a cursor may stand before it.
  std::string_view head = text.substr(0, std::min(text.size(), 4 * (max_characters + 1)));
  std::string valid = validUtf8(head);
  const char* p = valid.data();
  const char* end = p + valid.size();
  size_t n = 0;
  while (p < end && n <= max_characters) {
    p = g_utf8_next_char(p);
    ++n;
  }
  if (n <= max_characters && head.size() == text.size()) return valid;
  valid.resize(static_cast<size_t>(p - valid.data()));
  if (max_characters == 0) return {};
  // The most whole characters that leave room for the ellipsis.
  const std::vector<int> cuts = cursorCuts(valid);
  const int room = characterOffsets(valid)[max_characters - 1];
  int at = 0;
  for (int c : cuts) {
    if (c <= room) at = c;
  }
  return cutAt(valid, at);
}

std::vector<bool> lineBreaks(PangoLayout* layout) {
  const char* text = pango_layout_get_text(layout);
  int n = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &n);
  std::vector<gunichar> chars;
  for (const char* p = text; *p; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));
  std::vector<bool> breaks(chars.size() + 1, false);
  for (size_t i = 1; i < chars.size() && static_cast<int>(i) < n; ++i) {
    if (!attrs[i].is_line_break) continue;
    breaks[i] =
        isBlank(chars[i - 1]) || isChineseBreakable(chars[i - 1]) || isChineseBreakable(chars[i]);
  }
  return breaks;
}

namespace {

// The width of a laid-out line without its trailing blanks.
double trimmedWidth(PangoLayoutLine* line, const char* text) {
  const int end = line->start_index + line->length;
  const int stop = trimmedEnd(text, line->start_index, end);
  if (stop == end) {
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    return pango_units_to_double(logical.x + logical.width);
  }
  int x = 0;
  pango_layout_line_index_to_x(line, stop, FALSE, &x);
  return pango_units_to_double(x);
}

std::vector<PangoLayoutLine*> linesOf(PangoLayout* layout) {
  std::vector<PangoLayoutLine*> lines;
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    lines.push_back(static_cast<PangoLayoutLine*>(l->data));
  }
  return lines;
}

// Where each character [c, e) of a paragraph's line starts, and (last) where the line ends,
// from the widths of its glyph runs in one pass (asking pango character by character is
// quadratic). A character inside a cluster of several starts where its cluster does; the
// report's texts run left to right.
std::vector<double> characterStarts(PangoLayoutLine* line, const std::vector<int>& offsets,
                                    size_t c, size_t e) {
  // Summed in 64 bits: a line of many wide glyphs must not wrap around.
  std::vector<std::pair<int, int64_t>> clusters;  // byte offset of a cluster's start, its x
  int64_t x = 0;
  for (GSList* r = line->runs; r; r = r->next) {
    const auto* run = static_cast<const PangoGlyphItem*>(r->data);
    const PangoGlyphString* g = run->glyphs;
    for (int i = 0; i < g->num_glyphs; ++i) {
      const int at = run->item->offset + g->log_clusters[i];
      if (clusters.empty() || clusters.back().first != at) clusters.push_back({at, x});
      x += g->glyphs[i].geometry.width;
    }
  }
  std::sort(clusters.begin(), clusters.end());
  std::vector<double> starts(e - c + 1);
  size_t k = 0;
  for (size_t i = c; i < e; ++i) {
    while (k + 1 < clusters.size() && clusters[k + 1].first <= offsets[i]) ++k;
    starts[i - c] = clusters.empty() ? 0 : static_cast<double>(clusters[k].second) / PANGO_SCALE;
  }
  PangoRectangle logical;
  pango_layout_line_get_extents(line, nullptr, &logical);
  starts[e - c] = pango_units_to_double(logical.x + logical.width);
  return starts;
}

// What a pango layout holds once laid out, as measured: the layout and its line, each glyph
// run's item and shaping state, and per glyph its advance, cluster and the character's
// break attributes (arrays grown by doubling).
constexpr size_t kLayoutBytes = 400;
constexpr size_t kGlyphRunBytes = 120;
constexpr size_t kGlyphBytes = 48;
// A laid-out box's shared block.
constexpr size_t kSharedBlockBytes = 32;

size_t layoutBytes(PangoLayout* layout) {
  size_t bytes = kLayoutBytes + std::strlen(pango_layout_get_text(layout));
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
      const auto* run = static_cast<const PangoGlyphItem*>(r->data);
      bytes += kGlyphRunBytes + kGlyphBytes * static_cast<size_t>(run->glyphs->num_glyphs);
    }
  }
  return bytes;
}

// The pango fonts that this thread's lines were set in since its font maps were made (see
// kPangoFontBytes), and how often the font maps were made anew.
thread_local std::unordered_set<const PangoFont*> fonts_in_use;
thread_local uint64_t font_map_renewals = 0;

// Keeps the scaled fonts a laid-out line is measured with and, given `cr`, those that
// drawing it there makes (cairo's own for the target's transformation): see KeepScaledFont.
// The pango fonts of a visit's own text are its report's, not counted against the thread's.
void keepFontsOf(PangoLayoutLine* line, cairo_t* cr, bool visit_text) {
  for (GSList* r = line->runs; r; r = r->next) {
    PangoFont* font = static_cast<const PangoGlyphItem*>(r->data)->item->analysis.font;
    if (!font || !PANGO_IS_CAIRO_FONT(font)) continue;
    if (!visit_text) fonts_in_use.insert(font);  // the report's own fonts go with it
    cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    if (!scaled) continue;
    KeepScaledFont(scaled);
    if (cr) {
      cairo_set_scaled_font(cr, scaled);
      KeepScaledFont(cairo_get_scaled_font(cr));
    }
  }
}

// The text of `layout` with every character that a reader sees as one (cursorCuts) and that
// holds a character no face of the family has replaced by kMissingGlyphText; none when the
// family has them all. Pango would draw each such character as a box of its hexadecimal code.
std::optional<std::string> withoutMissingGlyphs(PangoLayout* layout) {
  const std::string_view text = pango_layout_get_text(layout);
  std::vector<int> missing;  // byte offsets of the characters without a glyph
  for (PangoLayoutLine* line : linesOf(layout)) {
    for (GSList* r = line->runs; r; r = r->next) {
      const auto* run = static_cast<const PangoGlyphItem*>(r->data);
      for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
        if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
          missing.push_back(run->item->offset + run->glyphs->log_clusters[i]);
        }
      }
    }
  }
  if (missing.empty()) return std::nullopt;
  std::sort(missing.begin(), missing.end());
  std::vector<int> cuts = cursorCuts(text);
  cuts.push_back(static_cast<int>(text.size()));
  std::string shown;
  size_t m = 0;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const int start = cuts[k], end = cuts[k + 1];
    while (m < missing.size() && missing[m] < start) ++m;
    if (m < missing.size() && missing[m] < end) {
      shown += kMissingGlyphText;
    } else {
      shown.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    }
  }
  return shown;
}

PangoContext* contextOf(const Face& face) {
  return face.visit_text ? face.family.ReportContext() : face.family.Context();
}

// The key of a text set in a face: this thread's context for the family, the size, the
// weight, then `more` and the text.
std::string faceKey(const Face& face, std::string_view more, std::string_view text) {
  std::string key;
  key.reserve(text.size() + more.size() + 24);
  const PangoContext* context = contextOf(face);
  key.append(reinterpret_cast<const char*>(&context), sizeof context);
  key.append(reinterpret_cast<const char*>(&face.points), sizeof face.points);
  key += face.bold ? 'b' : 'r';
  key.append(more);
  key += '\0';
  key.append(text);
  return key;
}

}  // namespace

// This thread's laid-out texts: the boxes (each keeping its layouts alive) and the layouts
// set as the texts stand, shared by the boxes of other widths.
struct TextBox::textCaches {
  ThreadCache<std::shared_ptr<const laidOut>> boxes{kTextBoxCacheBytes};
  ThreadCache<GObjectPtr<PangoLayout>> layouts{kTextLayoutCacheBytes};
  uint64_t report = 0;  // the report that last used them
};

TextBox::textCaches& TextBox::caches() {
  thread_local textCaches c;
  if (c.report != thread_cache_internal::reports) {
    c.report = thread_cache_internal::reports;
    // Between reports: the font maps go with the texts laid out through them, and what they
    // made is freed once the last box of an earlier report is gone.
    if (fonts_in_use.size() * kPangoFontBytes > kPangoFontCacheBytes) {
      c.boxes.Clear();
      c.layouts.Clear();
      RenewThreadContexts();
      fonts_in_use.clear();
      ++font_map_renewals;
    }
  }
  return c;
}

uint64_t FontMapRenewals() { return font_map_renewals; }

// A report's own texts of the visit: set again on each page, laid out once a report, and
// dropped with its context when this thread's next report begins.
struct TextBox::reportTexts {
  uint64_t report = 0;
  std::unordered_map<std::string, std::shared_ptr<const laidOut>> boxes;
  std::unordered_map<std::string, GObjectPtr<PangoLayout>> layouts;
};

TextBox::reportTexts& TextBox::ofReport() {
  thread_local reportTexts t;
  if (t.report != thread_cache_internal::reports) {
    t.report = thread_cache_internal::reports;
    t.boxes.clear();
    t.layouts.clear();
  }
  return t;
}

GObjectPtr<PangoLayout> TextBox::sharedLayout(std::string_view text) const {
  if (face_.visit_text) {
    auto [it, made] = ofReport().layouts.try_emplace(faceKey(face_, {}, text));
    if (made) it->second = newLayout(text);
    return GObjectPtr<PangoLayout>(static_cast<PangoLayout*>(g_object_ref(it->second.get())));
  }
  const GObjectPtr<PangoLayout>& layout = caches().layouts.Get(
      faceKey(face_, {}, text), [&] { return newLayout(text); },
      [](const GObjectPtr<PangoLayout>& l) { return layoutBytes(l.get()); });
  return GObjectPtr<PangoLayout>(static_cast<PangoLayout*>(g_object_ref(layout.get())));
}

namespace {
thread_local uint64_t layouts_made = 0;
}  // namespace

uint64_t LayoutsMade() { return layouts_made; }

GObjectPtr<PangoLayout> TextBox::newLayout(std::string_view text) const {
  ++layouts_made;
  GObjectPtr<PangoLayout> layout(pango_layout_new(contextOf(face_)));
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, face_.family.FaceName().c_str());
  pango_font_description_set_absolute_size(desc, face_.points * kMmPerPoint * PANGO_SCALE);
  if (face_.bold) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout.get(), desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

// Chooses the lines of every paragraph of `all` (the text set without wrapping, one pango
// line per paragraph): greedily as many words as fit the width, breaking only where
// lineBreaks allows; a word wider than the box stands alone.
void TextBox::wrap(PangoLayout* all, const std::string& text, std::vector<segment>& out) const {
  const std::vector<int> offsets = characterOffsets(text);  // byte offset of each character
  const std::vector<bool> breaks = lineBreaks(all);
  size_t c = 0;  // character index of the paragraph's start
  for (PangoLayoutLine* p : linesOf(all)) {
    while (c + 1 < offsets.size() && offsets[c] < p->start_index) ++c;
    size_t e = c;  // one past the paragraph's last character
    while (e + 1 < offsets.size() && offsets[e] < p->start_index + p->length) ++e;
    const std::vector<double> x = characterStarts(p, offsets, c, e);
    auto breakable = [&](size_t i) { return i == e || breaks[i]; };
    auto span = [&](size_t s, size_t b) {
      const int stop = trimmedEnd(text, offsets[s], offsets[b]);
      size_t t = b;
      while (t > s && offsets[t] > stop) --t;
      return x[t - c] - x[s - c];
    };
    if (e == c) out.push_back({offsets[c], offsets[c], true, true});
    for (size_t s = c; s < e;) {
      const double room = width_ - (s == c ? indent_ : 0);
      size_t best = 0;
      for (size_t b = s + 1; b <= e; ++b) {
        if (!breakable(b)) continue;
        if (span(s, b) > room + 1e-9) break;
        best = b;
      }
      if (best == 0) {  // a word wider than the box: it stands alone and runs over
        best = s + 1;
        while (!breakable(best)) ++best;
      }
      out.push_back({offsets[s], offsets[best], s == c, best == e});
      s = best;
    }
    c = e;
  }
}

TextBox::TextBox(const Face& face, std::string_view text_in, double width, double height, HAlign h,
                 VAlign v, double indent, double line_stretch)
    : face_(face), width_(width), height_(height), h_(h), v_(v), indent_(indent) {
  std::string shown;
  std::string_view text = text_in;
  if (text.size() > kMaxBoxCharacters) {
    shown = ShownText(text, kMaxBoxCharacters);
    text = shown;
  }
  // Laying a text out is most of a box's cost, and what is laid out never changes, so the
  // boxes of this thread share it. The lines depend on the width, the indent and whether
  // they are justified, not on the other alignments, the height or the line spacing.
  char shape[2 * sizeof(double) + 1];
  std::memcpy(shape, &width_, sizeof width_);
  std::memcpy(shape + sizeof width_, &indent_, sizeof indent_);
  shape[sizeof shape - 1] = h_ == HAlign::kJustify ? 'j' : '-';
  if (face_.visit_text) {  // kept for its report alone
    auto [it, made] =
        ofReport().boxes.try_emplace(faceKey(face_, std::string_view(shape, sizeof shape), text));
    if (made) it->second = std::make_shared<const laidOut>(layOut(text));
    laid_ = it->second;
    pitch_ = laid_->line_height * (1 + line_stretch);
    return;
  }
  ThreadCache<std::shared_ptr<const laidOut>>& boxes = caches().boxes;
  laid_ = boxes.Get(
      faceKey(face_, std::string_view(shape, sizeof shape), text),
      [&] { return std::make_shared<const laidOut>(layOut(text)); },
      [](const std::shared_ptr<const laidOut>& l) {
        // The layouts it keeps alive, shared with the table of layouts or not.
        size_t bytes = sizeof(laidOut) + kSharedBlockBytes + l->lines.size() * sizeof(line);
        for (const GObjectPtr<PangoLayout>& p : l->layouts)
          bytes += sizeof p + layoutBytes(p.get());
        return bytes;
      });
  pitch_ = laid_->line_height * (1 + line_stretch);
}

TextBox::laidOut TextBox::layOut(std::string_view text) const {
  laidOut out = layOutLines(text);
  for (const line& l : out.lines) keepFontsOf(l.pango, nullptr, face_.visit_text);
  return out;
}

TextBox::laidOut TextBox::layOutLines(std::string_view text) const {
  laidOut out;
  std::string clean = layoutText(text);
  // The text set without wrapping: one pango line per paragraph. Most boxes are drawn from
  // it as it stands.
  out.layouts.push_back(sharedLayout(clean));
  if (std::optional<std::string> shown = withoutMissingGlyphs(out.layouts[0].get())) {
    clean = std::move(*shown);
    out.layouts[0] = sharedLayout(clean);
  }
  PangoLayout* all = out.layouts[0].get();
  PangoRectangle logical;
  pango_layout_line_get_extents(pango_layout_get_line_readonly(all, 0), nullptr, &logical);
  out.ascent = -pango_units_to_double(logical.y);
  out.line_height = pango_units_to_double(logical.height);
  if (clean.empty()) return out;

  std::vector<segment> segments;
  if (width_ > 0) wrap(all, clean, segments);
  const bool wrapped = segments.size() > static_cast<size_t>(pango_layout_get_line_count(all));
  if (!wrapped) {
    for (PangoLayoutLine* p : linesOf(all))
      out.lines.push_back({p, true, trimmedWidth(p, clean.c_str())});
    return out;
  }
  if (h_ != HAlign::kJustify) {
    // The chosen breaks as line feeds; the blanks before each stay at its line's end.
    std::string broken;
    for (size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) broken += '\n';
      broken.append(clean, static_cast<size_t>(segments[i].start),
                    static_cast<size_t>(segments[i].end - segments[i].start));
    }
    out.layouts.push_back(sharedLayout(broken));
    PangoLayout* lines = out.layouts.back().get();
    const std::vector<PangoLayoutLine*> pango = linesOf(lines);
    for (size_t i = 0; i < segments.size() && i < pango.size(); ++i) {
      out.lines.push_back({pango[i], segments[i].first, trimmedWidth(pango[i], broken.c_str())});
    }
    return out;
  }
  // Justified: each line but a paragraph's last stretched to the box on its own.
  for (const segment& s : segments) {
    const int stop = trimmedEnd(clean, s.start, s.end);
    out.layouts.push_back(newLayout(std::string_view(clean).substr(
        static_cast<size_t>(s.start), static_cast<size_t>(stop - s.start))));
    PangoLayout* l = out.layouts.back().get();
    if (!s.last) {
      const double room = width_ - (s.first ? indent_ : 0);
      pango_layout_set_width(l, pango_units_from_double(room));
      pango_layout_set_justify(l, TRUE);
      pango_layout_set_justify_last_line(l, TRUE);
      // Shaped alone, a line may come out a hair wider than measured in its paragraph;
      // pango would then wrap it: such a line is set as it is.
      if (pango_layout_get_line_count(l) != 1) {
        pango_layout_set_width(l, -1);
        pango_layout_set_justify(l, FALSE);
      }
    }
    PangoLayoutLine* p = pango_layout_get_line_readonly(l, 0);
    PangoRectangle ext;
    pango_layout_line_get_extents(p, nullptr, &ext);
    out.lines.push_back({p, s.first, pango_units_to_double(ext.x + ext.width)});
  }
  return out;
}

double TextBox::BlockHeight() const {
  return laid_->lines.empty() ? 0 : (Lines() - 1) * pitch_ + laid_->line_height;
}

std::string TextBox::LineText(int i) const {
  if (i < 0 || i >= Lines()) return {};
  PangoLayoutLine* p = laid_->lines[static_cast<size_t>(i)].pango;
  const char* text = pango_layout_get_text(p->layout);
  const int stop = trimmedEnd(text, p->start_index, p->start_index + p->length);
  return std::string(text + p->start_index, static_cast<size_t>(stop - p->start_index));
}

double TextBox::LineWidth(int i) const {
  if (i < 0 || i >= Lines()) return 0;
  return laid_->lines[static_cast<size_t>(i)].width;
}

double TextBox::LineX(int i) const {
  if (i < 0 || i >= Lines()) return 0;
  const line& l = laid_->lines[static_cast<size_t>(i)];
  const double indent = l.paragraph_start ? indent_ : 0;
  switch (h_) {
    case HAlign::kLeft:
    case HAlign::kJustify: return indent;
    case HAlign::kRight: return width_ - l.width;
    case HAlign::kCenter: return (width_ - (indent + l.width)) / 2 + indent;
  }
  return indent;
}

double TextBox::LineBaseline(int i) const {
  double top = 0;
  switch (v_) {
    case VAlign::kTop: break;
    case VAlign::kMiddle: top = (height_ - BlockHeight()) / 2; break;
    case VAlign::kBottom: top = height_ - BlockHeight(); break;
  }
  return top + laid_->ascent + i * pitch_;
}

void TextBox::Draw(cairo_t* cr, double x, double y) const {
  if (laid_->lines.empty()) return;
  cairo_save(cr);
  const Color& c = face_.color;
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
  for (int i = 0; i < Lines(); ++i) {
    PangoLayoutLine* line = laid_->lines[static_cast<size_t>(i)].pango;
    keepFontsOf(line, cr, face_.visit_text);
    cairo_move_to(cr, x + LineX(i), y + LineBaseline(i));
    pango_cairo_show_layout_line(cr, line);
  }
  cairo_restore(cr);
}

namespace {

double widestLine(const Face& face, std::string_view text) {
  const TextBox box(face, text, 0, 0, HAlign::kLeft, VAlign::kTop);
  double widest = 0;
  for (int i = 0; i < box.Lines(); ++i) widest = std::max(widest, box.LineWidth(i));
  return widest;
}

}  // namespace

FittedText FitToWidth(const Face& face, std::string_view text_in, double width, double min_points) {
  const std::string capped = ShownText(text_in, kMaxBoxCharacters);
  const std::string_view text = capped;
  FittedText fitted{face, capped};
  double widest = widestLine(face, text);
  if (widest <= width) return fitted;
  if (face.points > min_points) {
    // Unhinted advances grow in proportion to the size: start from the proportional size and
    // step down only where rounding of the advances still crosses the width.
    const double guess = std::floor(face.points * width / widest * 10) / 10;
    fitted.face.points = std::clamp(guess, min_points, face.points);
    while ((widest = widestLine(fitted.face, text)) > width && fitted.face.points > min_points) {
      fitted.face.points = std::max(min_points, fitted.face.points - 0.1);
    }
    if (widest <= width) return fitted;
  }
  fitted.face.points = min_points;
  std::string valid(text);
  if (!g_utf8_validate(valid.data(), static_cast<gssize>(valid.size()), nullptr)) {
    GCharPtr<gchar> fixed(g_utf8_make_valid(valid.data(), static_cast<gssize>(valid.size())));
    valid = fixed.get();
  }
  const std::vector<int> offsets = characterOffsets(valid);
  // Where a cursor may stand: never inside a flag, an emoji sequence or a letter with its
  // marks, which a reader sees as one character.
  std::vector<int> cuts;  // byte offsets, 0 first
  {
    GObjectPtr<PangoLayout> layout(pango_layout_new(contextOf(face)));
    pango_layout_set_text(layout.get(), valid.data(), static_cast<int>(valid.size()));
    int n = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout.get(), &n);
    for (size_t i = 0; i < offsets.size(); ++i) {
      if (i == 0 || (static_cast<int>(i) < n && attrs[i].is_cursor_position)) {
        cuts.push_back(offsets[i]);
      }
    }
  }
  auto cut = [&](size_t k) {
    const int end = trimmedEnd(valid, 0, cuts[k]);
    return valid.substr(0, static_cast<size_t>(end)) + "\u2026";
  };
  // The most whole characters that fit with the ellipsis; none when not even that fits.
  size_t lo = 0, hi = cuts.size() - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (widestLine(fitted.face, cut(mid)) <= width) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  fitted.text = cut(lo);
  return fitted;
}

std::string FitToLines(const Face& face, std::string_view text_in, double width, int max_lines,
                       double max_line_width) {
  const std::string text = ShownText(text_in, kMaxBoxCharacters);
  auto fits = [&](const std::string& t) {
    const TextBox box(face, t, width, 0, HAlign::kLeft, VAlign::kTop);
    if (box.Lines() > max_lines) return false;
    for (int i = 0; i < box.Lines(); ++i) {
      if (box.LineWidth(i) > max_line_width) return false;
    }
    return true;
  };
  if (fits(text)) return text;
  if (max_lines <= 0) return {};
  const std::vector<int> cuts = cursorCuts(text);
  // The most whole characters that fit, with the ellipsis.
  size_t lo = 0, hi = cuts.size() - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (fits(cutAt(text, cuts[mid]))) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return cutAt(text, cuts[lo]);
}

}  // namespace pyra::render
