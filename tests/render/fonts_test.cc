// The report faces: one FreeType face per face file for every thread, the Chinese report
// face for the common characters and the ranges of the full CJK face behind it for the rest,
// and the
// scaled fonts that drawing makes kept for the life of the process.
#include "render/core/fonts.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "render/core/document.h"
#include "render/core/handles.h"
#include "render/core/text_box.h"

namespace pyra::render {
namespace {

GObjectPtr<PangoFont> loadFont(const FontFamily& font, bool bold) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.FaceName().c_str());
  pango_font_description_set_absolute_size(desc, 10 * kMmPerPoint * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
  GObjectPtr<PangoFont> pango(pango_context_load_font(font.Context(), desc));
  pango_font_description_free(desc);
  return pango;
}

// The FreeType face cairo draws the family's own face with on the calling thread, and its
// family name.
struct drawnFace {
  const void* face = nullptr;
  std::string family;
};

drawnFace faceOnThisThread(const FontFamily& font, bool bold) {
  GObjectPtr<PangoFont> pango = loadFont(font, bold);
  drawnFace out;
  if (!pango) return out;
  cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(pango.get()));
  FT_Face face = scaled ? cairo_ft_scaled_font_lock_face(scaled) : nullptr;
  if (!face) return out;
  out.face = face;
  out.family = face->family_name ? face->family_name : "";
  cairo_ft_scaled_font_unlock_face(scaled);
  return out;
}

TEST(ReportFacesTest, EveryThreadDrawsThroughTheProcesssFreeTypeFace) {
  for (const char* locale : {"en-us", "zh-cn"}) {
    auto font = getFont(report::ReportLocale(locale));
    ASSERT_TRUE(font.ok()) << font.message();
    for (const bool bold : {false, true}) {
      SCOPED_TRACE(std::string(locale) + (bold ? " bold" : " regular"));
      const drawnFace here = faceOnThisThread(*font, bold);
      drawnFace there;
      std::thread([&] { there = faceOnThisThread(*font, bold); }).join();
      ASSERT_NE(here.face, nullptr);
      EXPECT_EQ(here.family, font->FaceName());
      EXPECT_EQ(there.family, font->FaceName());
      EXPECT_EQ(there.face, here.face);
    }
  }
}

// The file of the face each character of `text` is set in, in order.
std::vector<std::string> facesSetting(const FontFamily& font, const std::string& text) {
  GObjectPtr<PangoLayout> layout(pango_layout_new(font.Context()));
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.FaceName().c_str());
  pango_font_description_set_absolute_size(desc, 10 * kMmPerPoint * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  std::vector<std::string> files;
  for (GSList* r = pango_layout_get_line_readonly(layout.get(), 0)->runs; r; r = r->next) {
    const auto* run = static_cast<const PangoGlyphItem*>(r->data);
    FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(run->item->analysis.font));
    FcChar8* file = nullptr;
    FcPatternGetString(pattern, FC_FILE, 0, &file);
    const int chars =
        static_cast<int>(g_utf8_strlen(text.data() + run->item->offset, run->item->length));
    for (int i = 0; i < chars; ++i) files.push_back(file ? reinterpret_cast<char*>(file) : "");
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      EXPECT_EQ(run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG, 0u) << text;
    }
  }
  return files;
}

// The range of the full face that the build wrote under `name`.
std::string rangeFile(const std::string& name) {
  for (const FaceFile& f : ChineseFaceRanges()) {
    if (f.file.ends_with("-" + name + ".otf")) return f.file;
  }
  return "";
}

TEST(ReportFacesTest, CommonCharactersComeFromTheChineseFaceAndRareOnesFromTheRangeOfTheFullFace) {
  const std::string chinese = ChineseFaceFile().file;
  ASSERT_NE(chinese, FullChineseFaceFile().file) << "the build writes both faces";
  ASSERT_EQ(ChineseFaceRanges().size(), 5u) << "the build writes the ranges of the full face";
  struct Case {
    const char* locale;
    const char* text;
    std::vector<std::string> files;
  };
  const std::string latin = kNotoSansFile;
  const std::string unified_2 = rangeFile("unified-2"), other = rangeFile("other");
  const Case cases[] = {
      // Report texts, a common name, digits and punctuation.
      {"zh-cn", "肺功能报告 王小明-0042，", std::vector<std::string>(15, chinese)},
      // Outside the 8,105 common characters: the range of the full face that has them, and
      // only for those (U+9F98 is a unified ideograph, U+2000B of extension B).
      {"zh-cn", "龘𠀋王", {unified_2, other, chinese}},
      {"en-us", "Li 王龘", {latin, latin, latin, chinese, unified_2}},
      // Hangul, extension A (U+3400) and the first half of the unified ideographs (U+4E28).
      {"en-us", "한㐀丨", {rangeFile("hangul"), rangeFile("extension-a"), rangeFile("unified-1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.text);
    auto font = getFont(report::ReportLocale(c.locale));
    ASSERT_TRUE(font.ok()) << font.message();
    EXPECT_EQ(facesSetting(*font, c.text), c.files);
  }
}

struct charSetFree {
  void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};
using CharSet = std::unique_ptr<FcCharSet, charSetFree>;

// The characters a face file maps, as fontconfig reads them.
CharSet charactersOf(const std::string& file) {
  int count = 0;
  FcPattern* pattern =
      FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
  FcCharSet* set = nullptr;
  FcCharSet* copy = nullptr;
  if (pattern && FcPatternGetCharSet(pattern, FC_CHARSET, 0, &set) == FcResultMatch) {
    copy = FcCharSetCopy(set);
  }
  if (pattern) FcPatternDestroy(pattern);
  return CharSet(copy);
}

TEST(ReportFacesTest, TheReportFaceAndTheRangesHoldEveryCharacterOfTheFullFaceOnce) {
  ASSERT_EQ(ChineseFaceRanges().size(), 5u) << "the build writes the ranges of the full face";
  auto full = charactersOf(FullChineseFaceFile().file);
  auto all = charactersOf(ChineseFaceFile().file);
  ASSERT_TRUE(full && all);
  const FcChar32 in_report = FcCharSetCount(all.get());
  FcChar32 in_ranges = 0;
  for (const FaceFile& range : ChineseFaceRanges()) {
    SCOPED_TRACE(range.file);
    auto characters = charactersOf(range.file);
    ASSERT_TRUE(characters);
    EXPECT_GT(FcCharSetCount(characters.get()), 500u);
    // No character in two faces, so that which face draws it never depends on their order.
    EXPECT_EQ(FcCharSetIntersectCount(all.get(), characters.get()), 0u);
    in_ranges += FcCharSetCount(characters.get());
    FcCharSetMerge(all.get(), characters.get(), nullptr);
  }
  EXPECT_TRUE(FcCharSetEqual(all.get(), full.get()))
      << FcCharSetCount(all.get()) << " characters of " << FcCharSetCount(full.get());
  EXPECT_EQ(in_report + in_ranges, FcCharSetCount(full.get()));
}

TEST(ReportFacesTest, TheFontsADrawingMakesStayAfterItsDocument) {
  auto font = getFont(report::ReportLocale("zh-cn"));
  ASSERT_TRUE(font.ok()) << font.message();
  // A size no other test sets: its fonts are new to the process.
  const TextBox box(Face{*font, 13.37}, "肺功能 FEV1", 0, 0, HAlign::kLeft, VAlign::kTop);
  GObjectPtr<PangoFont> pango = [&] {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font->FaceName().c_str());
    pango_font_description_set_absolute_size(desc, 13.37 * kMmPerPoint * PANGO_SCALE);
    GObjectPtr<PangoFont> f(pango_context_load_font(font->Context(), desc));
    pango_font_description_free(desc);
    return f;
  }();
  cairo_scaled_font_t* measured = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(pango.get()));
  const size_t before = KeptScaledFonts();
  cairo_scaled_font_t* drawn = nullptr;
  {
    PdfDocument doc;
    box.Draw(doc.Page().cr(), 20, 20);
    cairo_save(doc.Page().cr());
    cairo_set_scaled_font(doc.Page().cr(), measured);
    drawn = cairo_scaled_font_reference(cairo_get_scaled_font(doc.Page().cr()));
    cairo_restore(doc.Page().cr());
    doc.EmitPage();
    ASSERT_TRUE(doc.Close().ok());
  }
  // Laid out before: the measured font was kept then; drawing keeps the page's own.
  EXPECT_EQ(KeptScaledFonts(), before + 1);
  EXPECT_NE(drawn, measured);
  EXPECT_GE(cairo_scaled_font_get_reference_count(drawn), 2u);  // ours and the kept one
  EXPECT_GE(cairo_scaled_font_get_reference_count(measured), 2u);
  cairo_scaled_font_destroy(drawn);
}

}  // namespace
}  // namespace pyra::render
