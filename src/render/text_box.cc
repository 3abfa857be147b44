/*
 * Breaks a text into lines for a box measured in mm and draws them with Pango and cairo. The
 * constructor cleans the text, splits it at line feeds and passes each paragraph to addParagraph,
 * which chooses the breaks and stores one Pango layout per line in `lines_`. It then takes ascent,
 * line height and pitch from an empty line of the face. The position methods work from these
 * stored values, and Draw uses them to place each line on its baseline.
 */
#include "render/text_box.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace pyra::render {

namespace {

// The same two characters that trimmedEnd drops at the end of a line.
bool isBlank(gunichar c) { return c == ' ' || c == '\t'; }

// The text as the box lays it out: valid UTF-8, and a carriage return starts no line and
// takes no room.
std::string layoutText(std::string_view text) {
  std::string valid;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    GCharPtr<gchar> fixed(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    valid = fixed.get();
    // `text` now points into `valid`, which is declared outside the branch so that it outlives the
    // copying below.
    text = valid;
  }
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Dropping single bytes is sound in valid UTF-8, where no byte of a longer character equals
    // '\r'.
    if (c != '\r') out.push_back(c);
  }
  return out;
}

// Byte offsets of the characters of a valid UTF-8 text, with the end as the last entry.
std::vector<int> characterOffsets(std::string_view text) {
  // "aé" gives 0, 1, 3: the second character begins at byte 1 and the text ends at byte 3.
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

double logicalWidth(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  // The right edge seen from the line's origin, so an offset of the rectangle counts too.
  return pango_units_to_double(logical.x + logical.width);
}

}  // namespace

bool isChineseBreakable(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) ||    // radicals
         (c >= 0x3000 && c <= 0x33FF) ||    // punctuation, kana, bopomofo, enclosed forms
         (c >= 0x3400 && c <= 0x4DBF) ||    // extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||    // unified ideographs
         (c >= 0xF900 && c <= 0xFAFF) ||    // compatibility ideographs
         (c >= 0xFE30 && c <= 0xFE4F) ||    // compatibility forms
         (c >= 0xFF00 && c <= 0xFFEF) ||    // full-width forms
         (c >= 0x20000 && c <= 0x3FFFF);    // supplementary ideographs
}

// Entry i tells whether a line may begin at character i, counted in characters and not bytes. The
// first and the last entry stay false; addParagraph treats the paragraph's end as a break itself.
std::vector<bool> lineBreaks(PangoContext* context, std::string_view paragraph) {
  GObjectPtr<PangoLayout> layout(pango_layout_new(context));
  pango_layout_set_text(layout.get(), paragraph.data(), static_cast<int>(paragraph.size()));
  int n = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout.get(), &n);
  std::vector<gunichar> chars;
  for (const char* p = paragraph.data(); p < paragraph.data() + paragraph.size();
       p = g_utf8_next_char(p)) {
    chars.push_back(g_utf8_get_char(p));
  }
  std::vector<bool> breaks(chars.size() + 1, false);
  for (size_t i = 1; i < chars.size() && static_cast<int>(i) < n; ++i) {
    if (!attrs[i].is_line_break) continue;
    // Of the breaks Pango allows, only those after a blank or beside a Chinese character are kept,
    // so "well-known" is not split at its hyphen.
    breaks[i] = isBlank(chars[i - 1]) || isChineseBreakable(chars[i - 1]) ||
                isChineseBreakable(chars[i]);
  }
  return breaks;
}

GObjectPtr<PangoLayout> TextBox::newLayout(std::string_view text) const {
  GObjectPtr<PangoLayout> layout(pango_layout_new(face_.family.Context()));
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, face_.family.FaceName().c_str());
  // An absolute size keeps the font map's resolution out of it: points become mm, and one layout
  // unit is one mm.
  pango_font_description_set_absolute_size(desc, face_.points * kMmPerPoint * PANGO_SCALE);
  if (face_.bold) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout.get(), desc);
  // The layout has its own copy of the description, so this one can be freed.
  pango_font_description_free(desc);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

TextBox::TextBox(const Face& face, std::string_view text, double width, double height, HAlign h,
                 VAlign v, double indent, double line_stretch)
    : face_(face), width_(width), height_(height), h_(h), v_(v), indent_(indent) {
  const std::string clean = layoutText(text);
  // An empty text, or one of carriage returns alone, makes no lines. Otherwise each line feed
  // begins a new paragraph, even an empty one: "a\n\nb" gives three lines and "a\n" gives two.
  if (!clean.empty()) {
    size_t from = 0;
    while (true) {
      const size_t lf = clean.find('\n', from);
      addParagraph(std::string_view(clean).substr(from, lf == std::string::npos ? lf : lf - from));
      if (lf == std::string::npos) break;
      from = lf + 1;
    }
  }
  // Every line has the font's own height: take it from an empty line of the face.
  GObjectPtr<PangoLayout> probe = newLayout("");
  PangoRectangle logical;
  pango_layout_line_get_extents(pango_layout_get_line_readonly(probe.get(), 0), nullptr, &logical);
  // Pango measures from the baseline with y pointing down, so the top of the line is negative and
  // the sign is turned.
  ascent_ = -pango_units_to_double(logical.y);
  line_height_ = pango_units_to_double(logical.height);
  pitch_ = line_height_ * (1 + line_stretch);
}

// Fills lines greedily: the paragraph is measured once as a single line, then each line takes as
// many characters as fit up to an allowed break. `add` shapes the chosen piece again in a layout
// of its own.
void TextBox::addParagraph(std::string_view paragraph) {
  auto add = [&](int start, int end, bool first, bool last) {
    line l;
    l.paragraph_start = first;
    // Trailing blanks are cut off before shaping, so they add nothing to the width that right and
    // centre alignment use.
    const int stop = trimmedEnd(paragraph, start, end);
    l.layout = newLayout(paragraph.substr(static_cast<size_t>(start), static_cast<size_t>(stop - start)));
    if (h_ == HAlign::kJustify && width_ > 0 && !last) {
      const double room = width_ - (first ? indent_ : 0);
      pango_layout_set_width(l.layout.get(), pango_units_from_double(room));
      pango_layout_set_justify(l.layout.get(), TRUE);
      // Each line is a layout of its own and thus also its last line, which Pango would otherwise
      // leave unstretched.
      pango_layout_set_justify_last_line(l.layout.get(), TRUE);
      // Shaped alone, a line may come out a hair wider than measured in its paragraph;
      // pango would then wrap it: such a line is set as it is.
      if (pango_layout_get_line_count(l.layout.get()) != 1) {
        pango_layout_set_width(l.layout.get(), -1);
        pango_layout_set_justify(l.layout.get(), FALSE);
      }
    }
    l.width = logicalWidth(l.layout.get());
    lines_.push_back(std::move(l));
  };
  // Without a positive width nothing is wrapped. An empty paragraph must be added here, since the
  // loop below would make no line for it.
  if (width_ <= 0 || paragraph.empty()) {
    add(0, static_cast<int>(paragraph.size()), true, true);
    return;
  }

  // Where each character starts on the paragraph set as one line.
  GObjectPtr<PangoLayout> whole = newLayout(paragraph);
  PangoLayoutLine* one = pango_layout_get_line_readonly(whole.get(), 0);
  const std::vector<int> offsets = characterOffsets(paragraph);
  const size_t n = offsets.size() - 1;
  std::vector<double> x(n + 1);
  for (size_t i = 0; i < n; ++i) {
    int xi = 0;
    // The leading edge of each character. With these, the width of a candidate line is a
    // subtraction and needs no new layout.
    pango_layout_line_index_to_x(one, offsets[i], FALSE, &xi);
    x[i] = pango_units_to_double(xi);
  }
  x[n] = logicalWidth(whole.get());
  const std::vector<bool> breaks = lineBreaks(face_.family.Context(), paragraph);
  auto breakable = [&](size_t i) { return i == n || breaks[i]; };
  // The width of characters [s, b) without trailing blanks.
  auto span = [&](size_t s, size_t b) {
    // For "ab cd" cut before "c", the blank is dropped and the width runs from "a" to the end of
    // "b".
    const int stop = trimmedEnd(paragraph, offsets[s], offsets[b]);
    size_t e = b;
    while (e > s && offsets[e] > stop) --e;
    return x[e] - x[s];
  };

  size_t s = 0;
  while (s < n) {
    const double room = width_ - (s == 0 ? indent_ : 0);
    size_t best = 0;
    // Tries ever longer pieces and keeps the last that fits: with room for 10 mm and breaks at 6,
    // 9.5 and 13 mm, the one at 9.5 wins. The small tolerance lets a piece exactly as wide as the
    // box pass despite rounding.
    for (size_t b = s + 1; b <= n; ++b) {
      if (!breakable(b)) continue;
      if (span(s, b) > room + 1e-9) break;
      best = b;
    }
    if (best == 0) {  // a word wider than the box: it stands alone and runs over
      best = s + 1;
      while (!breakable(best)) ++best;
    }
    add(offsets[s], offsets[best], s == 0, best == n);
    // `best` is always beyond `s`, so the loop ends. Blanks at the break belong to the finished
    // line, and the next one starts after them.
    s = best;
  }
}

double TextBox::BlockHeight() const {
  // Stretch counts between lines but not below the last: three lines with pitch 5 and height 4
  // take 2 * 5 + 4 = 14.
  return lines_.empty() ? 0 : (Lines() - 1) * pitch_ + line_height_;
}

std::string TextBox::LineText(int i) const {
  if (i < 0 || i >= Lines()) return {};
  return pango_layout_get_text(lines_[static_cast<size_t>(i)].layout.get());
}

double TextBox::LineWidth(int i) const {
  if (i < 0 || i >= Lines()) return 0;
  return lines_[static_cast<size_t>(i)].width;
}

double TextBox::LineX(int i) const {
  if (i < 0 || i >= Lines()) return 0;
  const line& l = lines_[static_cast<size_t>(i)];
  const double indent = l.paragraph_start ? indent_ : 0;
  switch (h_) {
    case HAlign::kLeft:
    case HAlign::kJustify:
      return indent;
    case HAlign::kRight:
      return width_ - l.width;
    case HAlign::kCenter:
      // Indent and line are centred as one piece: in a width of 20, an indent of 2 and a line of 8
      // leave 5 on either side, so the text starts at 7.
      return (width_ - (indent + l.width)) / 2 + indent;
  }
  return indent;
}

// The block is placed by the vertical alignment, then each line goes one pitch further down. In a
// box 20 high, a block of 14 set at the bottom starts at 6, and with ascent 3 its first baseline
// is at 9. A block higher than the box gets a negative start for middle and bottom, and so runs
// over the top.
double TextBox::LineBaseline(int i) const {
  double top = 0;
  switch (v_) {
    case VAlign::kTop:
      break;
    case VAlign::kMiddle:
      top = (height_ - BlockHeight()) / 2;
      break;
    case VAlign::kBottom:
      top = height_ - BlockHeight();
      break;
  }
  return top + ascent_ + i * pitch_;
}

void TextBox::Draw(cairo_t* cr, double x, double y) const {
  if (lines_.empty()) return;
  cairo_save(cr);
  const Color& c = face_.color;
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
  for (int i = 0; i < Lines(); ++i) {
    PangoLayoutLine* l = pango_layout_get_line_readonly(lines_[static_cast<size_t>(i)].layout.get(), 0);
    // Pango draws a layout line with the left end of its baseline at the current point, hence the
    // baseline and not the line's top.
    cairo_move_to(cr, x + LineX(i), y + LineBaseline(i));
    pango_cairo_show_layout_line(cr, l);
  }
  cairo_restore(cr);
}

}  // namespace pyra::render
