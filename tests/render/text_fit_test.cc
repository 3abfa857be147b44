// Fitting a one-line text to a width: the largest size that fits, down to a floor, then the
// text cut with an ellipsis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/core/fonts.h"
#include "render/core/text_box.h"

namespace pyra::render {
namespace {

// Width of the widest line of the laid-out text, or 0 when there is none. Taking the maximum keeps
// the measure right should the text break into several lines.
double widthOf(const Face& face, const std::string& text) {
  const TextBox box(face, text, 0, 0, HAlign::kLeft, VAlign::kTop);
  double widest = 0;
  for (int i = 0; i < box.Lines(); ++i) widest = std::max(widest, box.LineWidth(i));
  return widest;
}

// Every case starts at 14 points with a floor of 8. The text stays as it is, else it shrinks, else
// it is cut at the floor; the result is measured anew with widthOf, so it is held to what TextBox
// really lays out.
TEST(FitToWidthTest, LargestSizeThatFitsThenCutAtTheFloor) {
  struct Case {
    const char* locale;
    std::string text;
    double width;
    enum { kAsIs, kSmaller, kCut } expect;
  };
  const Case cases[] = {
      {"en-us", "PAT-0042", 50, Case::kAsIs},
      {"en-us", "PAT-2024-0312-000042", 50, Case::kSmaller},
      {"en-us", "two words", 15, Case::kSmaller},  // never wrapped to fit
      {"en-us", std::string(120, 'W'), 50, Case::kCut},
      {"en-us", "ABC DEFGHIJKLMNOPQRSTUVWXYZ", 20, Case::kCut},
      {"zh-cn", "病人编号一二三四五六七八九十甲乙丙丁戊己", 50, Case::kCut},
      {"en-us", "WWW", 0.5, Case::kCut},  // not even the ellipsis fits: it alone is left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
    const Face face{*getFont(report::ReportLocale(c.locale)), 14, colorBlack};
    const FittedText fitted = FitToWidth(face, c.text, c.width, 8);
    switch (c.expect) {
      case Case::kAsIs:
        EXPECT_EQ(fitted.face.points, 14);
        EXPECT_EQ(fitted.text, c.text);
        break;
      case Case::kSmaller: {
        EXPECT_EQ(fitted.text, c.text);
        EXPECT_LT(fitted.face.points, 14);
        EXPECT_GE(fitted.face.points, 8);
        EXPECT_LE(widthOf(fitted.face, c.text), c.width);
        // The largest such size in tenths of a point.
        Face larger = fitted.face;
        // Tried one step up to show that the shrinking stopped at the first size that fits: a
        // result of 11.3, say, must be too wide at 11.4.
        larger.points += 0.1;
        EXPECT_GT(widthOf(larger, c.text), c.width);
        break;
      }
      case Case::kCut: {
        EXPECT_EQ(fitted.face.points, 8);
        const std::string ellipsis = "\u2026";
        // Must end the test body here: on a text shorter than the ellipsis, the subtraction in the
        // next substr would wrap around, since sizes are unsigned.
        ASSERT_TRUE(fitted.text.ends_with(ellipsis)) << fitted.text;
        const std::string kept = fitted.text.substr(0, fitted.text.size() - ellipsis.size());
        EXPECT_EQ(c.text.rfind(kept, 0), 0u) << fitted.text;
        // With the ellipsis alone left, as for "WWW" in 0.5, the width is exceeded anyway and the
        // check below cannot hold.
        if (kept.empty()) break;
        EXPECT_LE(widthOf(fitted.face, fitted.text), c.width);
        // One character more would not fit (a blank before it is dropped with the cut).
        size_t next = kept.size();
        while (next < c.text.size() && c.text[next] == ' ') ++next;
        // Steps over one UTF-8 character: its first byte untested, then each continuation byte
        // (10xxxxxx). For 病, E7 97 85, that is three bytes; stopping earlier would measure a
        // broken character.
        do {
          ++next;
        } while (next < c.text.size() && (static_cast<unsigned char>(c.text[next]) & 0xC0) == 0x80);
        EXPECT_GT(widthOf(fitted.face, c.text.substr(0, next) + ellipsis), c.width);
        break;
      }
    }
  }
}

// Each text is joined from units known beforehand, so the kept part can be compared with whole
// units and the test needs no segmentation of its own.
TEST(FitToWidthTest, ACutNeverSplitsWhatAReaderSeesAsOneCharacter) {
  struct Case {
    const char* what;
    std::vector<std::string> units;  // the characters as a reader sees them, in order
  };
  auto times = [](int n, const std::vector<std::string>& units) {
    std::vector<std::string> all;
    for (int i = 0; i < n; ++i) all.insert(all.end(), units.begin(), units.end());
    return all;
  };
  const Case cases[] = {
      {"flags",
       times(10, {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7", "\U0001F1E8\U0001F1F3"})},
      {"an emoji sequence", times(20, {"\U0001F469\u200D\U0001F469\u200D\U0001F467"})},
      {"e with a combining acute", times(40, {"e\u0301"})},
      {"Devanagari conjuncts",
       times(12, {"\u0915\u094D\u0937", "\u0924\u094D\u0930", "\u091C\u094D\u091E"})},
      {"Arabic with its marks",
       times(10, {"\u0645\u064E", "\u0631\u0652", "\u062D\u064E", "\u0628\u064B", "\u0627"})},
  };
  const Face face{*getFont(report::ReportLocale("en-us")), 14, colorBlack};
  constexpr double kWidth = 20;
  const std::string ellipsis = "\u2026";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (const std::string& u : c.units) text += u;
    const FittedText fitted = FitToWidth(face, text, kWidth, 8);
    ASSERT_TRUE(fitted.text.ends_with(ellipsis)) << fitted.text;
    const std::string kept = fitted.text.substr(0, fitted.text.size() - ellipsis.size());
    // The kept part is whole characters, as many as fit.
    std::string whole;
    // Units are added until they reach the length kept, so a cut inside one overshoots: e with its
    // acute takes 3 bytes, and a kept part of 4 would be compared with 6.
    size_t k = 0;
    while (k < c.units.size() && whole.size() < kept.size()) whole += c.units[k++];
    EXPECT_EQ(kept, whole) << "cut inside character " << k;
    // Without this an empty kept part would pass, as it equals an empty whole.
    EXPECT_GT(k, 0u);
    EXPECT_LE(widthOf(fitted.face, fitted.text), kWidth);
    // Shows that something was cut, and guards the index in the next line.
    ASSERT_LT(k, c.units.size());
    EXPECT_GT(widthOf(fitted.face, whole + c.units[k] + ellipsis), kWidth);
  }
}

// Counts the bytes that are not UTF-8 continuation bytes, one for each code point, so a flag
// counts as two.
size_t characters(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(ShownTextTest, AsItStandsUpToTheLimitElseCutWithTheEllipsisCounted) {
  const std::string ellipsis = "\u2026";
  const std::string flag = "\U0001F1E9\U0001F1EA";  // two characters, one to a reader
  struct Case {
    const char* what;
    std::string text;
    size_t limit;
    std::string shown;
  };
  // The ellipsis takes one of the limit. Two letters and two flags are 6 characters: a limit of 4
  // leaves 3, which would split the first flag, so it goes; a limit of 5 leaves 4, room for the
  // whole flag. In "abc   defgh" the 5 characters left end in blanks, which go as well.
  const Case cases[] = {
      {"short", "PAT-0042", 8, "PAT-0042"},
      {"one over", "PAT-00421", 8, "PAT-004" + ellipsis},
      {"counted in characters", "名字名字名字", 6, "名字名字名字"},
      {"Chinese cut", "名字名字名字名", 6, "名字名字名" + ellipsis},
      {"blanks before the cut dropped", "abc   defgh", 6, "abc" + ellipsis},
      {"never inside a flag", "ab" + flag + flag, 4, "ab" + ellipsis},
      {"a flag kept whole", "ab" + flag + flag, 5, "ab" + flag + ellipsis},
      {"invalid UTF-8 made valid", "ab\xff", 8, "ab\uFFFD"},
      {"nothing shown", "abc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShownText(c.text, c.limit), c.shown);
  }
  // Only the head of a long text is read: megabytes answer at once.
  const std::string huge(std::string::size_type{4} << 20, 'W');
  const std::string shown = ShownText(huge, kMaxBoxCharacters);
  EXPECT_EQ(characters(shown), kMaxBoxCharacters);
  EXPECT_TRUE(shown.ends_with(ellipsis));
}

TEST(FitToLinesTest, CutToTheLinesAndTheWidthItMayTake) {
  const Face face{*getFont(report::ReportLocale("en-us")), 10, colorBlack};
  const std::string ellipsis = "\u2026";
  struct Case {
    const char* what;
    std::string text;
    int lines;
    // The room a line may take, in contrast to the wrap width of 20 passed to FitToLines: a word
    // too wide for the box may stand out to 36.
    double max_width;
    bool cut;
  };
  const Case cases[] = {
      {"fits", "North East Asian", 2, 36, false},
      {"a word wider than the box, within its room", "Afro-Amerikaans", 2, 36, false},
      {"too many lines", "one two three four five six seven eight nine ten", 2, 36, true},
      {"a word wider than its room", std::string(60, 'W'), 2, 36, true},
      {"Chinese wraps between characters", "东北亚人东北亚人东北亚人东北亚人东北亚人", 2, 36, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fitted = FitToLines(face, c.text, 20, c.lines, c.max_width);
    const TextBox box(face, fitted, 20, 0, HAlign::kCenter, VAlign::kTop);
    EXPECT_LE(box.Lines(), c.lines) << fitted;
    for (int i = 0; i < box.Lines(); ++i) EXPECT_LE(box.LineWidth(i), c.max_width) << fitted;
    if (!c.cut) {
      EXPECT_EQ(fitted, c.text);
      continue;
    }
    ASSERT_TRUE(fitted.ends_with(ellipsis)) << fitted;
    const std::string kept = fitted.substr(0, fitted.size() - ellipsis.size());
    // Needed because the prefix check below accepts an empty string.
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(c.text.rfind(kept, 0), 0u) << fitted;
  }
}

TEST(TextBoxTest, AHugeLineIsLaidOutOnlyAsFarAsTheLimit) {
  // Megabytes of wide glyphs on one line summed past the range of an int.
  std::string huge;
  while (huge.size() < (size_t{4} << 20)) huge += "\uFDFD\uFDFD\uFDFD W";
  for (double width : {0.0, 190.0}) {
    SCOPED_TRACE(width);
    const Face face{*getFont(report::ReportLocale("en-us")), 14, colorBlack};
    const TextBox box(face, huge, width, 0, HAlign::kRight, VAlign::kTop);
    ASSERT_GE(box.Lines(), 1);
    size_t shown = 0;
    for (int i = 0; i < box.Lines(); ++i) {
      shown += characters(box.LineText(i));
      // A sum that ran past the int range could come out negative, which this and the check of the
      // line's start would show.
      EXPECT_GT(box.LineWidth(i), 0);
      EXPECT_LE(box.LineX(i), width);
    }
    // The ellipsis is counted here as well, since it stands in the last line's own text.
    EXPECT_LE(shown, kMaxBoxCharacters);
    EXPECT_TRUE(box.LineText(box.Lines() - 1).ends_with("\u2026"));
  }
}

}  // namespace
}  // namespace pyra::render
