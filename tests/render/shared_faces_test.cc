// What the report faces cost a process however many threads and sizes set text in them: one
// mapping of each face file, and font maps made anew once the fonts in use pass their budget,
// with the texts set as before.
#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "render/core/face_data.h"
#include "render/core/fonts.h"
#include "render/core/handles.h"
#include "render/core/text_box.h"
#include "render/core/thread_cache.h"

namespace pyra::render {
namespace {

// How many mappings of `file` the process has.
int mappingsOf(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.size() >= file.size() &&
        line.compare(line.size() - file.size(), file.size(), file) == 0)
      ++n;
  }
  return n;
}

// A face file of the families by the end of its name.
std::string faceFile(const std::string& ending) {
  for (const FaceFile& f : FallbackFaces(FontFace::kNotoSans)) {
    if (f.file.ends_with(ending)) return f.file;
  }
  return "";
}

double widthOf(const Face& face, const std::string& text) {
  const TextBox box(face, text, 0, 0, HAlign::kLeft, VAlign::kTop);
  return box.Lines() == 1 ? box.LineWidth(0) : -1;
}

TEST(SharedFacesTest, EveryThreadAndFamilySetsTextThroughOneMappingOfEachFaceFile) {
  struct Case {
    const char* text;
    std::string file;  // the face that sets the text's last word
  };
  const Case cases[] = {
      {"Ana مريم", faceFile("NotoSansArabic-Regular.ttf")},
      {"Ana สมชาย", faceFile("NotoSansThai-Regular.ttf")},
      {"Ana 김민준", faceFile("-hangul.otf")},
      {"Ana 王小明", ChineseFaceFile().file},
  };
  auto english = getFont(report::ReportLocale("en-us"));
  auto chinese = getFont(report::ReportLocale("zh-cn"));
  ASSERT_TRUE(english.ok() && chinese.ok());
  // Each thread sets every text in both families, so that each of its two font maps makes
  // its shaping face of every file.
  auto setAll = [&] {
    for (const Case& c : cases) {
      for (const FontFamily& family : {*english, *chinese}) {
        EXPECT_GT(widthOf(Face{family, 10}, c.text), 0) << c.text;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(setAll);
  for (std::thread& t : threads) t.join();
  setAll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_FALSE(c.file.empty());
    EXPECT_EQ(mappingsOf(c.file), 1);
  }
  EXPECT_GT(SharedFaceData().faces, 0u);
}

TEST(SharedFacesTest, AReportFaceFileIsOneBlobAndAnyOtherFileHarfBuzzsOwn) {
  const std::string arabic = faceFile("NotoSansArabic-Regular.ttf");
  ASSERT_FALSE(arabic.empty());
  auto english = getFont(report::ReportLocale("en-us"));  // opens the faces
  ASSERT_TRUE(english.ok());
  hb_blob_t* a = hb_blob_create_from_file(arabic.c_str());
  hb_blob_t* b = hb_blob_create_from_file(arabic.c_str());
  unsigned a_length = 0, b_length = 0;
  const char* a_data = hb_blob_get_data(a, &a_length);
  const char* b_data = hb_blob_get_data(b, &b_length);
  std::ifstream in(arabic, std::ios::binary | std::ios::ate);
  EXPECT_EQ(a_length, static_cast<unsigned>(in.tellg()));
  EXPECT_EQ(a_data, b_data);
  EXPECT_EQ(a_length, b_length);
  // Faces of the one blob are one face; a face of another index is another.
  hb_face_t* f0 = hb_face_create(a, 0);
  hb_face_t* f0_again = hb_face_create(b, 0);
  EXPECT_EQ(f0, f0_again);
  EXPECT_GT(hb_face_get_glyph_count(f0), 100u);
  hb_face_destroy(f0);
  hb_face_destroy(f0_again);
  hb_blob_destroy(a);
  hb_blob_destroy(b);

  // A file no family opened: read by HarfBuzz as it stands, each time anew.
  const std::string other = ::testing::TempDir() + "shared_faces_other.bin";
  {
    std::ofstream out(other, std::ios::binary);
    out << std::string(5000, 'x');
  }
  hb_blob_t* c = hb_blob_create_from_file(other.c_str());
  hb_blob_t* d = hb_blob_create_from_file(other.c_str());
  unsigned c_length = 0, d_length = 0;
  EXPECT_EQ(c_length = hb_blob_get_length(c), 5000u);
  EXPECT_NE(hb_blob_get_data(c, &c_length), hb_blob_get_data(d, &d_length));
  hb_blob_destroy(c);
  hb_blob_destroy(d);
  std::remove(other.c_str());
  // A missing file is HarfBuzz's empty blob.
  hb_blob_t* missing = hb_blob_create_from_file("/nonexistent/face.ttf");
  EXPECT_EQ(hb_blob_get_length(missing), 0u);
  hb_blob_destroy(missing);
}

// Texts in many scripts at every tenth of a point from 14 down to 8, as fitted names ask
// for, one report after another.
const char* const kNames[] = {"Ana مريم", "Li สมชาย",    "Jo 김민준",  "Ed אברהם",
                              "Al नमस्ते",  "Ai Ճանապարհ", "Bo თბილისი", "Cy 龘𠀋"};

TEST(SharedFacesTest, FontMapsAreMadeAnewPastTheirBudgetAndSetEveryTextAsBefore) {
  auto english = getFont(report::ReportLocale("en-us"));
  ASSERT_TRUE(english.ok());
  std::thread([&] {
    // The widths before any renewal, one report.
    BeginReport();
    std::vector<double> before;
    for (const char* name : kNames) before.push_back(widthOf(Face{*english, 11.3}, name));
    const TextBox kept(Face{*english, 11.3}, kNames[0], 0, 0, HAlign::kLeft, VAlign::kTop);

    for (int tenths = 140; tenths >= 80 && FontMapRenewals() < 2; --tenths) {
      BeginReport();
      for (const char* name : kNames) widthOf(Face{*english, tenths / 10.0}, name);
    }
    ASSERT_GE(FontMapRenewals(), 2u);

    BeginReport();
    for (size_t i = 0; i < std::size(kNames); ++i) {
      EXPECT_EQ(widthOf(Face{*english, 11.3}, kNames[i]), before[i]) << kNames[i];
    }
    // A box laid out before the font maps were made anew still draws.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
        [](void*, const unsigned char*, unsigned) { return CAIRO_STATUS_SUCCESS; }, nullptr, 100,
        100);
    cairo_t* cr = cairo_create(surface);
    kept.Draw(cr, 10, 10);
    cairo_show_page(cr);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }).join();
}

TEST(SharedFacesTest, LatinTextsAtEveryFittedSizeKeepTheirFontMaps) {
  auto english = getFont(report::ReportLocale("en-us"));
  ASSERT_TRUE(english.ok());
  std::thread([&] {
    for (int tenths = 140; tenths >= 80; --tenths) {
      BeginReport();
      widthOf(Face{*english, tenths / 10.0}, "Zoë Ångström-Øster");
      for (const double points : {8.0, 10.0, 14.0}) {
        widthOf(Face{*english, points, colorBlack, true}, "Patient");
      }
    }
    EXPECT_EQ(FontMapRenewals(), 0u);
  }).join();
}

}  // namespace
}  // namespace pyra::render
