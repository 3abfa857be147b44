// The canvas read back with poppler: text boxes where the alignment rules put them, lines
// broken only where they may be, templates placed in placement coordinates, images fitted,
// and the picture's size and transparency.
#include "render/core/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/core/document.h"
#include "render/core/fonts.h"
#include "render/poppler.h"

namespace pyra::render {
namespace {

using testing::PdfFile;
using testing::WordsReading;

constexpr double kTolerance = 0.4;  // mm

FontFamily latin() { return *getFont(report::ReportLocale("en-us")); }
FontFamily chinese() { return *getFont(report::ReportLocale("zh-cn")); }

std::string closeDocument(PdfDocument& doc) {
  doc.EmitPage();
  auto bytes = doc.Close();
  EXPECT_TRUE(bytes.ok()) << bytes.message();
  return bytes.ok() ? *bytes : std::string();
}

TEST(TextBoxTest, AlignmentPutsEachLineWhereTheRulesSay) {
  // Each case draws one word; its left or right end and its bottom or top are checked.
  struct Case {
    const char* word;
    double x, y, width, height;
    HAlign h;
    VAlign v;
    double indent;
    std::optional<double> left, right, top, bottom;  // expected page mm
  };
  const Case cases[] = {
      // width and height 0: centred on x, bottom of the line on y; right-aligned ends at x.
      {"Centred", 100, 50, 0, 0, HAlign::kCenter, VAlign::kBottom, 0, {}, {}, {}, 50},
      {"Ends", 100, 60, 0, 0, HAlign::kRight, VAlign::kBottom, 0, {}, 100, {}, 60},
      {"Starts", 100, 70, 0, 0, HAlign::kLeft, VAlign::kTop, 0, 100, {}, 70, {}},
      // a justified single line is set as left; right-aligned with indent still ends at edge
      {"Justified", 20, 80, 80, 10, HAlign::kJustify, VAlign::kTop, 0, 20, {}, 80, {}},
      {"Indented", 20, 90, 80, 10, HAlign::kRight, VAlign::kTop, 5, {}, 100, 90, {}},
      {"Indent", 20, 100, 80, 10, HAlign::kLeft, VAlign::kBottom, 5, 25, {}, {}, 110},
      {"Middle", 20, 120, 80, 20, HAlign::kLeft, VAlign::kMiddle, 0, 20, {}, {}, {}},
  };
  PdfDocument doc;
  Context page = Context::Module(doc.Page(), 0, 0);
  const Face face{latin(), 10, colorBlack};
  for (const Case& c : cases) {
    page.Draw(TextBox(face, c.word, c.width, c.height, c.h, c.v, c.indent), c.x, c.y);
  }
  PdfFile pdf(closeDocument(doc), "alignment");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    auto found = WordsReading(pdf.words(), c.word);
    ASSERT_EQ(found.size(), 1u);
    const auto& w = found[0];
    if (c.left) {
      EXPECT_NEAR(w.x_min, *c.left, kTolerance);
    }
    if (c.right) {
      EXPECT_NEAR(w.x_max, *c.right, kTolerance);
    }
    if (c.top) {
      EXPECT_NEAR(w.y_min, *c.top, kTolerance);
    }
    if (c.bottom) {
      EXPECT_NEAR(w.y_max, *c.bottom, kTolerance);
    }
  }
  // centred: the middle of the word on x
  auto centred = WordsReading(pdf.words(), "Centred")[0];
  EXPECT_NEAR((centred.x_min + centred.x_max) / 2, 100, kTolerance);
  auto middle = WordsReading(pdf.words(), "Middle")[0];
  EXPECT_NEAR((middle.y_min + middle.y_max) / 2, 130, kTolerance);
}

TEST(TextBoxTest, LinesFollowAtTheFontsLineSpacing) {
  const Face face{latin(), 10, colorBlack};
  TextBox box(face, "one\ntwo\nthree", 100, 0, HAlign::kLeft, VAlign::kTop);
  EXPECT_EQ(box.Lines(), 3);
  // Noto Sans: ascender 1069 and descender 293 per 1000 units, no line gap.
  EXPECT_NEAR(box.LinePitch(), 10 * kMmPerPoint * 1.362, 0.01);
  EXPECT_NEAR(box.BlockHeight(), 3 * box.LinePitch(), 1e-9);
  TextBox tight(face, "one\ntwo", 100, 0, HAlign::kLeft, VAlign::kTop, 0, -0.1);
  EXPECT_NEAR(tight.LinePitch(), 0.9 * box.LinePitch(), 1e-9);
  EXPECT_EQ(TextBox(face, "", 100, 0, HAlign::kLeft, VAlign::kTop).Lines(), 0);
}

TEST(TextBoxTest, WrapsAtBlanksOnlyAndBetweenChineseCharacters) {
  struct Case {
    const char* name;
    bool chinese;
    const char* text;
    double width;
    int lines;
  };
  const Case cases[] = {
      {"a slash is no break", false, "FEV1/FVC", 5, 1},
      {"a bar is no break", false, "FEV1|FVC", 5, 1},
      {"a hyphen is no break", false, "R5-20", 3, 1},
      {"blanks break", false, "FEV1/FVC FEV1/FVC FEV1/FVC", 20, 3},
      {"width 0 never wraps", false, "a b c d e f g h i j k l m n o p", 0, 1},
      {"line feeds always break", false, "a\nb", 0, 2},
      {"a carriage return is no line feed", false, "a\r b", 0, 1},
      {"Chinese without blanks wraps", true, "这是一个没有空格的很长的中文句子需要在字符之间换行",
       20, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Face face{c.chinese ? chinese() : latin(), 10, colorBlack};
    TextBox box(face, c.text, c.width, 0, HAlign::kLeft, VAlign::kTop);
    EXPECT_EQ(box.Lines(), c.lines);
    if (c.width > 0 && c.lines > 1) {
      for (int i = 0; i < box.Lines(); ++i) EXPECT_LE(box.LineWidth(i), c.width + 1e-6) << i;
    }
  }
}

TEST(TextBoxTest, BoldIsSynthesisedFromTheRegularFaceAndStaysText) {
  PdfDocument doc;
  Context page = Context::Module(doc.Page(), 0, 0);
  page.Draw(TextBox(Face{latin(), 14, colorBlack}, "Regular", 0, 0, HAlign::kLeft, VAlign::kTop),
            20, 20);
  page.Draw(
      TextBox(Face{latin(), 14, colorBlack, true}, "Regular", 0, 0, HAlign::kLeft, VAlign::kTop),
      20, 40);
  PdfFile pdf(closeDocument(doc), "bold");
  EXPECT_EQ(WordsReading(pdf.words(), "Regular").size(), 2u);
  auto ink = [&](const PdfFile::Raster& r, double top) {
    int n = 0;
    for (double y = top; y < top + 8; y += 0.1) {
      for (double x = 20; x < 60; x += 0.1) n += r.DarkNear(x, y, 0);
    }
    return n;
  };
  auto raster = pdf.raster(1);
  EXPECT_GT(ink(raster, 40), 1.15 * ink(raster, 20));
  // cairo writes the thickened outlines as a subset of their own ("CairoFont-...").
  for (const auto& f : pdf.fonts()) EXPECT_TRUE(f.embedded && f.subset) << f.name;
}

TEST(TextBoxTest, JustifiedLinesFillTheWidthButTheLastOfEachParagraph) {
  const Face face{latin(), 10, colorBlack};
  const char* text = "aa bb cc dd ee ff gg hh ii jj kk ll mm nn\nshort";
  TextBox box(face, text, 40, 0, HAlign::kJustify, VAlign::kTop);
  ASSERT_GE(box.Lines(), 3);
  PdfDocument doc;
  Context::Module(doc.Page(), 0, 0).Draw(box, 20, 20);
  PdfFile pdf(closeDocument(doc), "justify");
  double right_of_first = 0, right_of_short = 0;
  for (const auto& w : pdf.words()) {
    if (std::abs(w.y_min - pdf.words()[0].y_min) < 0.1)
      right_of_first = std::max(right_of_first, w.x_max);
    if (w.text == "short") right_of_short = w.x_max;
  }
  EXPECT_NEAR(right_of_first, 60, kTolerance);
  EXPECT_LT(right_of_short, 40);
}

TEST(TextBoxTest, BoxesKeepTheirLinesWhenTheSharedLayoutsTurnOver) {
  // Boxes of one text share its layout; a box must outlive any number of later texts.
  const Face face{latin(), 10, colorBlack};
  const TextBox first(face, "FEV1/FVC 0.75", 0, 0, HAlign::kLeft, VAlign::kTop);
  const TextBox wrapped(face, "Forced expiratory volume", 30, 0, HAlign::kLeft, VAlign::kTop);
  const double width = first.LineWidth(0);
  ASSERT_EQ(wrapped.Lines(), 2);
  for (int i = 0; i < 5000; ++i) {
    (void)TextBox(face, std::to_string(i), 0, 0, HAlign::kLeft, VAlign::kTop);
  }
  EXPECT_EQ(first.LineText(0), "FEV1/FVC 0.75");
  EXPECT_EQ(first.LineWidth(0), width);
  EXPECT_EQ(wrapped.LineText(1), "volume");
  const TextBox again(face, "FEV1/FVC 0.75", 0, 0, HAlign::kLeft, VAlign::kTop);
  EXPECT_EQ(again.LineWidth(0), width);
  // The same text at another size is laid out on its own.
  EXPECT_GT(
      TextBox(Face{latin(), 12, colorBlack}, "FEV1/FVC 0.75", 0, 0, HAlign::kLeft, VAlign::kTop)
          .LineWidth(0),
      width);
  PdfDocument doc;
  Context page = Context::Module(doc.Page(), 0, 0);
  page.Draw(first, 20, 20);
  page.Draw(wrapped, 20, 40);
  PdfFile pdf(closeDocument(doc), "shared-layouts");
  EXPECT_NE(pdf.text(1).find("FEV1/FVC 0.75"), std::string::npos);
  EXPECT_NE(pdf.text(1).find("volume"), std::string::npos);
}

TEST(PdfDocumentTest, PagesAreA4AndCarryOnlyTheLocalesFace) {
  struct Case {
    const char* locale;
    const char* text;
    const char* face;  // in the embedded font's name
  };
  const Case cases[] = {
      {"de-de", "Größe °C µ Δ 5 – 7", "NotoSans-Regular"},
      {"zh-cn", "身高 Größe °C ≥ 5", "NotoSansCJKsc-Regular"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    PdfDocument doc;
    const Face face{*getFont(report::ReportLocale(c.locale)), 10, colorBlack};
    Context::Module(doc.Page(), 10, 10)
        .Draw(TextBox(face, c.text, 0, 0, HAlign::kLeft, VAlign::kTop), 0, 0);
    doc.EmitPage();
    Context::Module(doc.Page(), 10, 10)
        .Draw(TextBox(face, c.text, 0, 0, HAlign::kLeft, VAlign::kTop), 0, 0);
    PdfFile pdf(closeDocument(doc), std::string("fonts-") + c.locale);
    const auto info = pdf.info();
    EXPECT_EQ(info.pages, 2);
    EXPECT_NEAR(info.width_mm, 210, 0.1);
    EXPECT_NEAR(info.height_mm, 297, 0.1);
    // Subsets only (cairo never embeds a whole font), and all of the one face: cairo puts
    // the characters of the WinAnsi set and the others into subsets of their own.
    const auto fonts = pdf.fonts();
    ASSERT_FALSE(fonts.empty());
    for (const auto& f : fonts) {
      EXPECT_NE(f.name.find(std::string("+") + c.face), std::string::npos) << f.name;
      EXPECT_TRUE(f.embedded);
      EXPECT_TRUE(f.subset);
    }
    EXPECT_EQ(pdf.text(1), c.text);
  }
}

TEST(PdfDocumentTest, PathsAreStrokedAtTheirWidthInModuleCoordinates) {
  PdfDocument doc;
  Context module = Context::Module(doc.Page(), 10, 20);
  module.Stroke(Path().MoveTo(0, 30).LineTo(190, 30), Pen{colorBlack, 0.5});
  module.Stroke(Path().Rect(20, 50, 40, 20), Pen{colorRed, 1});
  PdfFile pdf(closeDocument(doc), "paths");
  auto page = pdf.raster(1);
  // a 0.5 mm rule at page y 50: dark rows centred there, about 0.5 mm in all
  const auto rows = page.DarkRows(12, 198);
  ASSERT_FALSE(rows.empty());
  EXPECT_NEAR((rows.front() + rows.back()) / 2, 50, 0.06);
  EXPECT_NEAR(rows.back() - rows.front() + 0.1, 0.5, 0.15);
  EXPECT_EQ(page.At(30, 70), 0xff0000u);  // top edge of the box at module y 50
  EXPECT_EQ(page.At(50, 80), 0xffffffu);  // inside: not filled
  EXPECT_EQ(page.At(70, 80), 0xff0000u);  // right edge at module x 60
}

// A template of 10 x 30 mm whose viewBox of 100 x 300 holds a red band at the top with a
// group opacity, a blue band at the bottom, and a green band below the drawing's edge.
constexpr char kTemplate[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="30mm"
    viewBox="0 0 100 300" preserveAspectRatio="none" overflow="visible">
  <rect x="0" y="0" width="100" height="100" fill="[TOP]" opacity="0.5"/>
  <rect x="0" y="200" width="100" height="100" style="opacity:0.25;fill:#0000ff"/>
  <rect x="0" y="300" width="100" height="100" fill="#00ff00"/>
</svg>)";

TEST(DrawingTest, TemplatesFillParseAndPlaceInPlacementCoordinates) {
  EXPECT_EQ(Placeholders(kTemplate), std::vector<std::string>{"TOP"});
  const std::string filled = FillTemplate(kTemplate, {{"TOP", "#ff0000"}});
  EXPECT_TRUE(Placeholders(filled).empty());
  Drawing d = Drawing::Parse(filled);
  ASSERT_FALSE(d.Empty());
  EXPECT_NEAR(d.Width(), 10 * 96 / 25.4, 1e-3);   // 37.795
  EXPECT_NEAR(d.Height(), 30 * 96 / 25.4, 1e-3);  // 113.386

  // s = 0.27: 10.2 mm wide, 30.6 mm tall; bottom-left at placement (50, 100) = page y 197.
  PdfDocument doc;
  Context::Module(doc.Page(), 80, 80).Place(d, 0.27, 50, 100);
  PdfFile pdf(closeDocument(doc), "template");
  auto page = pdf.raster(1);
  const double h = 30 * 96 / 25.4 * 0.27, w = 10 * 96 / 25.4 * 0.27;
  EXPECT_EQ(page.At(50 + w / 2, 197 - h + 2), 0xff0000u);  // opacity not applied
  EXPECT_EQ(page.At(50 + w / 2, 197 - 2), 0x0000ffu);
  EXPECT_EQ(page.At(50 + w / 2, 197 + 2), 0x00ff00u);    // drawn beyond the edge: not clipped
  EXPECT_EQ(page.At(50 + w + 0.3, 197 - 2), 0xffffffu);  // right edge at 50 + 10.2
  EXPECT_EQ(page.At(50 + w - 0.3, 197 - 2), 0x0000ffu);
}

TEST(DrawingTest, FillingReplacesEveryMarkOnceWithTheFirstValueGiven) {
  struct Case {
    const char* svg;
    std::vector<std::pair<std::string, std::string>> values;
    const char* filled;
  };
  const Case cases[] = {
      {"[A] and [A], [B]", {{"A", "1"}, {"B", "2"}}, "1 and 1, 2"},
      {"[A][A]", {{"A", "x"}, {"A", "y"}}, "xx"},                      // the first value wins
      {"[A] [B]", {{"A", "[B]"}, {"B", "2"}}, "[B] 2"},                // put-in texts stay as given
      {"[[A]] [a] [A", {{"A", "1"}, {"a", "lower"}}, "[1] lower [A"},  // only whole marks
      {"[] [UNKNOWN]", {{"A", "1"}}, "[] [UNKNOWN]"},
      {"", {{"A", "1"}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillTemplate(c.svg, c.values), c.filled) << c.svg;
  }
}

TEST(DrawingTest, TextsOnADrawingScaleWithIt) {
  Drawing d = Drawing::Parse(FillTemplate(kTemplate, {{"TOP", "#ffffff"}}));
  const Face face{latin(), 25, colorBlack};
  d.AddText(TextBox(face, "Label", 0, 0, HAlign::kLeft, VAlign::kTop), 10, 100);
  PdfDocument doc;
  Context::Module(doc.Page(), 0, 0).Place(d, 0.27, 50, 100);
  PdfFile pdf(closeDocument(doc), "template-text");
  auto found = WordsReading(pdf.words(), "Label");
  ASSERT_EQ(found.size(), 1u);
  // drawing (10, 100) lands at placement (52.7, 127) = page (52.7, 170); 6.75 pt tall.
  EXPECT_NEAR(found[0].x_min, 52.7, kTolerance);
  EXPECT_NEAR(found[0].y_min, 170, kTolerance);
  EXPECT_NEAR(found[0].y_max - found[0].y_min, 6.75 * kMmPerPoint * 1.362, kTolerance);
}

TEST(DrawingTest, AnUnreadableTemplatePlacesAsNothing) {
  Drawing d = Drawing::Parse("<svg this is not XML");
  EXPECT_TRUE(d.Empty());
  PdfDocument doc;
  Context::Module(doc.Page(), 0, 0).Place(d, 1, 10, 10);
  EXPECT_TRUE(doc.Close().ok());
}

TEST(DrawingTest, TextElementsAreNotDrawnSoNoSystemFontEntersTheReport) {
  EXPECT_EQ(withoutTextElements(R"(<g><text x="1">Label</text><rect/><text/><textPath/></g>)"),
            R"(<g><rect/><textPath/></g>)");
  Drawing d = Drawing::Parse(R"(<svg xmlns="http://www.w3.org/2000/svg" width="50mm" height="10mm">
      <text x="5" y="20" font-size="20">Hidden</text></svg>)");
  PdfDocument doc;
  Context::Module(doc.Page(), 0, 0).Place(d, 1, 20, 200);
  PdfFile pdf(closeDocument(doc), "template-text-element");
  EXPECT_TRUE(pdf.words().empty());
  EXPECT_TRUE(pdf.fonts().empty());
}

TEST(DrawingTest, GroupOpacityIsRemovedAndOtherOpacitiesKept) {
  EXPECT_EQ(withoutGroupOpacity(
                R"(<g opacity="0.3" fill-opacity="0.5"><r style="opacity:.2;fill:red"/></g>)"),
            R"(<g  fill-opacity="0.5"><r style="fill:red"/></g>)");
  EXPECT_EQ(withoutGroupOpacity(R"(<r style="fill:red; opacity: 0.1"/>)"),
            R"(<r style="fill:red; "/>)");
}

// A 40 x 20 pixel PNG, red on the left half and blue on the right, made with cairo.
std::string twoColourPng() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 20, 20);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 20, 0, 20, 20);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(
      s,
      [](void* c, const unsigned char* d, unsigned int n) {
        static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(s);
  return png;
}

TEST(ImageTest, FittedImagesKeepTheirProportionsAndAreCentred) {
  auto image = Image::DecodePng(twoColourPng());
  ASSERT_TRUE(image.ok()) << image.message();
  EXPECT_EQ(image->Width(), 40);
  EXPECT_FALSE(Image::DecodePng("not a png").ok());

  // Into 40 x 40 at module (20, 30): 40 x 20, centred vertically, so from y 40 to 60.
  PdfDocument doc;
  Context::Module(doc.Page(), 10, 10).FitImage(*image, 10, 20, 40, 40);
  PdfFile pdf(closeDocument(doc), "image");
  auto page = pdf.raster(1);
  EXPECT_EQ(page.At(25, 50), 0xff0000u);
  EXPECT_EQ(page.At(55, 50), 0x0000ffu);
  EXPECT_EQ(page.At(40, 38.5), 0xffffffu);
  EXPECT_EQ(page.At(40, 61.5), 0xffffffu);
}

TEST(PictureTest, IsA1181By591TransparentPngWithYUpward) {
  Picture empty;
  const std::string bytes = *empty.Png();
  // IHDR: 8 bits a channel, colour type 6 (RGBA).
  ASSERT_GT(bytes.size(), 26u);
  EXPECT_EQ(bytes[24], 8);
  EXPECT_EQ(bytes[25], 6);
  auto png = testing::ReadPng(bytes);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, 1181);
  EXPECT_EQ(png->height, 591);
  for (uint32_t p : png->rgba) ASSERT_EQ(p & 0xff, 0u);

  // An image fitted at picture (10, 5, 20, 10) has its bottom-left corner 5 mm above the
  // bottom edge; a text box anchored at (50, 40) reads downward from 10 mm below the top.
  Picture picture;
  Context up = Context::YUp(picture.surface());
  up.FitImage(*Image::DecodePng(twoColourPng()), 10, 5, 20, 10);
  up.Draw(TextBox(Face{latin(), 10, colorBlack}, "Top", 0, 0, HAlign::kLeft, VAlign::kTop), 50, 40);
  auto drawn = testing::ReadPng(*picture.Png());
  ASSERT_TRUE(drawn.has_value());
  auto at = [&](double x, double y_up) {
    int px = static_cast<int>(x * 11.811), py = static_cast<int>((50 - y_up) * 11.811);
    return drawn->rgba[static_cast<size_t>(py * drawn->width + px)];
  };
  EXPECT_EQ(at(12, 6), 0xff0000ffu);
  EXPECT_EQ(at(28, 14), 0x0000ffffu);
  EXPECT_EQ(at(12, 4) & 0xff, 0u);
  EXPECT_EQ(at(12, 16) & 0xff, 0u);
  // the text's ink lies below picture y 40, not above it
  int ink_above = 0, ink_below = 0;
  for (double y = 30; y < 50; y += 0.1) {
    for (double x = 50; x < 60; x += 0.1) {
      if ((at(x, y) & 0xff) > 128) (y > 40 ? ink_above : ink_below)++;
    }
  }
  EXPECT_EQ(ink_above, 0);
  EXPECT_GT(ink_below, 0);
}

}  // namespace
}  // namespace pyra::render
