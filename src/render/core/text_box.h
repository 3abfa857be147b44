#pragma once

// Text boxes: a text laid out in a box of a width and a height, anchored at its top-left
// corner. Pango shapes the text and names the break opportunities; the box chooses the
// breaks and places the lines itself (pango alone would also break after "/" and "|"):
// - a line feed starts a new line; a width above 0 also wraps between words, at blanks only
//   (never at "/", "|" or "-"), and between the characters of Chinese, which has no
//   blanks; a width of 0 never wraps; a word wider than the box runs over its edge;
// - per line: left starts at the left edge (the first line after the indent), right ends at
//   the right edge, centre is centred with the first-line indent counted as text, justify
//   stretches every line of a paragraph but its last; with a width of 0 right-aligned text
//   ends at x and centred text is centred on x;
// - the whole block: top at y, centred on y + height / 2, or its bottom at y + height; a
//   block taller than its box runs over it, nothing is cut.
// A box lays out at most kMaxBoxCharacters characters of its text (ShownText): no text of
// a report comes near it, and a longer one cannot show on a page anyway. A character that no
// face of the family has (an emoji, a script without a face) is shown as kMissingGlyphText,
// once for what a reader sees as one character (a flag, an emoji sequence, a letter with its
// marks), where pango would draw a box of hexadecimal digits for each of its code points.
// Lines follow each other at the font's own line spacing, stretched by `line_stretch`
// (-0.1 sets them a tenth closer).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pango/pango.h>

#include "render/core/color.h"
#include "render/core/fonts.h"
#include "render/core/handles.h"

typedef struct _cairo cairo_t;

namespace pyra::render {

// Points to millimetres.
inline constexpr double kMmPerPoint = 25.4 / 72.0;

// What a box shows for a character no face of its family has: the replacement character
// U+FFFD, which both report families have.
inline constexpr char kMissingGlyphText[] = "\uFFFD";

// A face of the report's family: a size in points and a colour; bold is synthesised from
// the regular outlines. A face for the visit's own texts (a patient's identifier) lays them
// out through the report's own context (FontFamily::ReportContext), once for each report,
// and the thread keeps none of them for later reports.
struct Face {
  FontFamily family;
  double points = 10;
  Color color = colorBlack;
  bool bold = false;
  bool visit_text = false;
};

// `face` for the visit's own texts.
inline Face VisitTextFace(Face face) {
  face.visit_text = true;
  return face;
}

enum class HAlign { kLeft, kRight, kCenter, kJustify };
enum class VAlign { kTop, kMiddle, kBottom };

class TextBox {
 public:
  TextBox(const Face& face, std::string_view text, double width, double height, HAlign h, VAlign v,
          double indent = 0, double line_stretch = 0);
  // Copies share the laid-out lines (a moved-from box keeps them too).
  TextBox(const TextBox&) = default;
  TextBox& operator=(const TextBox&) = default;

  // The number of lines the text takes; 0 for an empty text.
  int Lines() const { return static_cast<int>(laid_->lines.size()); }
  // Distance between the baselines of two lines, and the height of the whole block, in mm.
  double LinePitch() const { return pitch_; }
  double BlockHeight() const;
  // The text of line i without its trailing blanks, and its laid-out width in mm.
  std::string LineText(int i) const;
  double LineWidth(int i) const;
  // Where line i starts, from the box's left edge, and where its baseline lies, from the
  // box's top edge, in mm.
  double LineX(int i) const;
  double LineBaseline(int i) const;
  const Face& face() const { return face_; }
  double Width() const { return width_; }
  double Height() const { return height_; }

  // Draws the box with its anchor at (x, y) of `cr`, whose user units are millimetres with
  // y downward.
  void Draw(cairo_t* cr, double x, double y) const;

 private:
  struct line {
    PangoLayoutLine* pango = nullptr;  // owned by one of the layouts
    bool paragraph_start = false;
    double width = 0;  // without trailing blanks
  };
  // One segment of a paragraph chosen as a line: bytes [start, end) of the text.
  struct segment {
    int start, end;
    bool first, last;
  };
  struct textCaches;
  static textCaches& caches();
  struct reportTexts;
  static reportTexts& ofReport();
  GObjectPtr<PangoLayout> newLayout(std::string_view text) const;
  // newLayout's, shared with the earlier boxes of this thread that set the same text alike.
  GObjectPtr<PangoLayout> sharedLayout(std::string_view text) const;
  void wrap(PangoLayout* all, const std::string& text, std::vector<segment>& out) const;

  Face face_;
  double width_, height_;
  HAlign h_;
  VAlign v_;
  double indent_;
  // The lines of a text and the layouts that own them, shared by the boxes of this thread
  // that set the same text alike.
  struct laidOut {
    std::vector<GObjectPtr<PangoLayout>> layouts;
    std::vector<line> lines;
    double ascent = 0, line_height = 0;
  };
  // layOutLines's, with the fonts it uses kept.
  laidOut layOut(std::string_view text) const;
  laidOut layOutLines(std::string_view text) const;

  std::shared_ptr<const laidOut> laid_;
  double pitch_ = 0;
};

// The most characters a text box lays out, and the most that a text fitted to a width or
// to lines starts from: far more than a page shows in any box, few enough that laying them
// out takes milliseconds and no sum of their advances nears the range of an int.
inline constexpr size_t kMaxBoxCharacters = 4096;

// `text` as valid UTF-8 with at most `max_characters` characters: as it stands when it has
// no more, else cut after a character and ended with "…", the ellipsis counted. Like
// FitToWidth's cut, it falls where a cursor may stand and drops the blanks before it.
std::string ShownText(std::string_view text, size_t max_characters);

// A text for one line of a given width: the face at the largest size, from its own down to
// `min_points` in tenths of a point, at which no line of the text is wider than `width`
// (mm); when even `min_points` is too wide, the text cut after a character and ended with
// "…" so that it fits at that size. A cut falls only where pango allows a cursor, never
// inside what a reader sees as one character (a flag, an emoji sequence, a letter with its
// combining marks).
struct FittedText {
  Face face;
  std::string text;
};
FittedText FitToWidth(const Face& face, std::string_view text, double width, double min_points);

// A text for a box of a given width that shows at most `max_lines` lines of it, none wider
// than `max_line_width` (a word wider than the box runs over its edges, as far as that): as
// it stands when it fits so, else cut after a character and ended with "…" so that it does
// (where a cursor may stand, as FitToWidth's cut); only the ellipsis when nothing fits.
std::string FitToLines(const Face& face, std::string_view text, double width, int max_lines,
                       double max_line_width);

// The pango layouts this thread has made so far; a text found in the thread's tables is not
// laid out again (exposed for tests).
uint64_t LayoutsMade();

// How often this thread's font maps were made anew because the fonts they had made grew past
// kPangoFontCacheBytes (exposed for tests).
uint64_t FontMapRenewals();

// For each character position of a text laid out in `layout` (from 0, in characters, the
// end included), whether a line may break there: after blanks, and next to a Chinese
// character where pango's line-breaking rules allow it; never inside a run of other
// characters, so "FEV1/FVC" or "a|b" stay whole.
std::vector<bool> lineBreaks(PangoLayout* layout);

// True for the characters between which Chinese text may wrap: Han ideographs, CJK
// punctuation, kana and full-width forms.
bool isChineseBreakable(char32_t c);

}  // namespace pyra::render
