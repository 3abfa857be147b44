// The faces in a report's PDF: a Chinese report weighs about what the same visit weighs in
// English, and a character the report face lacks comes from the Noto face of its script,
// which enters the PDF only when the visit needs it. (The binary links the service, for the
// analyses of the simulated visit.)
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/base64.h"
#include "calib/store.h"
#include "devsim/scenario.h"
#include "logging/log_fixture.h"
#include "render/outputs.h"
#include "render/poppler.h"
#include "render/print_report.h"
#include "report/assembly/analyse_simulated.h"

namespace pyra::render {
namespace {

using testing::PdfFile;

class ReportFontsTest : public logging::LocalLogTest {
 protected:
  // Analysed once, inside the first test's logging folder.
  void SetUp() override {
    if (!visit_) visit_ = new model::VisitOutput(simulate());
  }
  static void TearDownTestSuite() {
    delete visit_;
    visit_ = nullptr;
    calib::SetCalibDataMap({});
  }

  // FOT and spirometry, PRE and POST, three trials each: the three pages.
  static model::VisitOutput simulate() {
    model::VisitOutput visit;
    devsim::Common common;
    common.VisitId = "5c0f7f0e-2a51-4b8e-9d3c-6e1f2a3b4c5d";
    common.Now = *ParseRfc3339("2024-03-05T09:05:00+01:00");
    auto add = [&](const Result<devsim::Simulation>& sim) {
      ++common.Seed;
      common.Now.seconds += 40;
      EXPECT_TRUE(sim.ok()) << sim.message();
      if (sim.ok()) {
        EXPECT_TRUE(report::testing::AnalyseSimulated(visit, *sim).ok());
      }
    };
    for (bool post : {false, true}) {
      for (int i = 0; i < 3; ++i) {
        devsim::FotPatientOptions o;
        o.Airway = {(post ? 0.40 : 0.62) + 0.01 * i, 0.0005, 0.25};
        o.Post = post;
        add(devsim::SimulateFotPatient(common, o));
      }
    }
    for (bool post : {false, true}) {
      for (int i = 0; i < 3; ++i) {
        devsim::SpiroPatientOptions o;
        o.Fvc = post ? 4.6 : 4.5;
        o.Fev1 = (post ? 3.5 : 3.0) + 0.05 * i;
        o.Pef = post ? 8.2 : 7.0;
        o.DeviceResistance = 0.03;
        o.ExpirationSeconds = 8;
        o.RoomAirInspiration = true;
        o.Post = post;
        add(devsim::SimulateSpiroPatient(common, o));
      }
    }
    visit.IsIncludeInterpretation = true;
    return visit;
  }

  // The PDF of the visit's report in `locale`, its patient identified as `id`.
  static std::string pdf(const std::string& locale, const std::string& id = "PAT-0042") {
    model::VisitOutput visit = *visit_;
    for (auto& m : visit.Measurements) m.Patient.Id = id;
    reportOutputs out = PrintMeasurementReport(locale, visit);
    auto bytes = Base64Decode(out[kReport].value_or(""));
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : std::string();
  }

  // The faces of the embedded subsets, without their six-letter tags; cairo's synthesised
  // bold of the spirometry details headers left out.
  static std::set<std::string> faces(const PdfFile& file) {
    std::set<std::string> found;
    for (const PdfFile::Font& f : file.fonts()) {
      EXPECT_TRUE(f.embedded && f.subset) << f.name;
      if (f.name.size() < 8 || f.name[6] != '+') {
        ADD_FAILURE() << "not a subset's name: " << f.name;
        continue;
      }
      const std::string face = f.name.substr(7);
      if (face.rfind("CairoFont-", 0) != 0) found.insert(face);
    }
    return found;
  }

  // The dark points of a word's box, a tenth of a millimetre apart.
  static int ink(const PdfFile::Raster& r, const PdfFile::Word& w) {
    int dark = 0;
    for (double x = w.x_min; x < w.x_max; x += 0.1) {
      for (double y = w.y_min; y < w.y_max; y += 0.1) dark += r.DarkNear(x, y, 0, 128);
    }
    return dark;
  }

  static model::VisitOutput* visit_;
};

model::VisitOutput* ReportFontsTest::visit_ = nullptr;

TEST_F(ReportFontsTest, AChineseReportWeighsAtMostTwiceTheEnglishOne) {
  const std::string english = pdf("en-us");
  const std::string german = pdf("de-de");
  const std::string chinese = pdf("zh-cn");
  ASSERT_FALSE(english.empty());
  const PdfFile zh(chinese, "fonts-zh");
  ASSERT_EQ(zh.info().pages, 3);
  EXPECT_EQ(faces(zh), std::set<std::string>{"NotoSansCJKsc-Regular"});
  EXPECT_EQ(faces(PdfFile(english, "fonts-en")), std::set<std::string>{"NotoSans-Regular"});
  EXPECT_LE(chinese.size(), 2 * english.size())
      << "zh " << chinese.size() << " bytes, en " << english.size();
  EXPECT_LE(chinese.size(), 2 * german.size())
      << "zh " << chinese.size() << " bytes, de " << german.size();
}

TEST_F(ReportFontsTest, CharactersTheReportFaceLacksComeFromTheirScriptsFace) {
  struct Case {
    const char* locale;
    const char* id;
    std::set<std::string> faces;
    // A word of the identifier as pdftotext reads it back (it splits words where the face
    // changes); empty: not checked.
    const char* reads;
  };
  const Case cases[] = {
      {"en-us", "PAT-0042", {"NotoSans-Regular"}, "PAT-0042"},
      {"en-us", "王小明-0042", {"NotoSans-Regular", "NotoSansCJKsc-Regular"}, "王小明"},
      {"de-de", "محمد-7", {"NotoSans-Regular", "NotoSansArabic-Regular"}, ""},
      {"nl-nl", "דוד-12", {"NotoSans-Regular", "NotoSansHebrew-Regular"}, ""},
      {"zh-cn", "محمد-7", {"NotoSansCJKsc-Regular", "NotoSansArabic-Regular"}, ""},
      {"zh-cn", "王小明-0042", {"NotoSansCJKsc-Regular"}, "王小明-0042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.id);
    const PdfFile file(pdf(c.locale, c.id), std::string("fonts-fallback-") + c.locale + "-" +
                                                std::to_string(&c - cases));
    EXPECT_EQ(faces(file), c.faces);
    if (*c.reads) {
      // The band of every page shows it, drawn (not a run of empty boxes' blank).
      const auto words = testing::WordsReading(file.words(), c.reads);
      ASSERT_EQ(words.size(), 3u);
      EXPECT_GT(ink(file.raster(1), words[0]), 30);
    }
  }
}

// A character outside the Chinese report face (the 8,105 common characters and the report's
// own texts) comes from the range of the full CJK face that has it: that range's subset joins
// the report face's (U+9F98 and U+2000B are in two ranges), the text reads back as written,
// and the glyph is drawn. (A missing glyph would be pango's
// box of hex digits, which reads back as those digits.)
TEST_F(ReportFontsTest, ARareCharacterInAChineseReportComesFromItsRangeOfTheFullChineseFace) {
  struct Case {
    const char* id;
    int chinese_subsets;
  };
  const Case cases[] = {{"王小明-0042", 1}, {"龘𠀋-0042", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const PdfFile file(pdf("zh-cn", c.id), std::string("fonts-rare-") + std::to_string(&c - cases));
    int chinese = 0;
    for (const PdfFile::Font& f : file.fonts()) {
      chinese += f.name.ends_with("+NotoSansCJKsc-Regular") ? 1 : 0;
    }
    EXPECT_EQ(chinese, c.chinese_subsets);
    const auto words = testing::WordsReading(file.words(), c.id);
    ASSERT_EQ(words.size(), 3u);
    const PdfFile::Raster r = file.raster(1);
    const PdfFile::Word& w = words[0];
    // Each character's own share of the word (the identifier is set in one size): drawn.
    const double step = (w.x_max - w.x_min) / 8;
    for (int i = 0; i < 2; ++i) {
      int dark = 0;
      for (double x = w.x_min + i * step * 2; x < w.x_min + (i + 1) * step * 2; x += 0.1) {
        for (double y = w.y_min; y < w.y_max; y += 0.1) dark += r.DarkNear(x, y, 0, 128);
      }
      EXPECT_GT(dark, 15) << "character " << i;
    }
  }
}

// A patient identifier with characters no face of the report has (emoji, a flag, an emoji
// sequence, a skin tone) beside scripts the report faces cover, in both report families: each
// character a reader sees as one shows one replacement character "\uFFFD", drawn, on every
// page, and every other character reads back as written; no box of hexadecimal digits.
TEST_F(ReportFontsTest, ACharacterNoFaceHasShowsAsOneReplacementCharacterNeverAsAHexBox) {
  struct Case {
    const char* locale;
    const char* id;
    // The identifier as the band must show it: written by hand from what the faces hold.
    const char* reads;
    int replaced;  // characters shown as the replacement
  };
  const Case cases[] = {
      {"en-us", "PAT\U0001F600-0042", "PAT\uFFFD-0042", 1},
      {"de-de", "M\u00FCller\U0001F44D\U0001F3FD", "M\u00FCller\uFFFD", 1},
      {"en-us", "\U0001F1E9\U0001F1EA-12", "\uFFFD-12", 1},
      {"nl-nl", "\U0001F468\u200D\U0001F469\u200D\U0001F467-7", "\uFFFD-7", 1},
      {"en-us", "\u0E2A\u0E21\u0E0A\u0E32\u0E22\U0001F642", "", 1},
      // pdftotext splits words where the face changes: the replacement comes from Noto Sans.
      {"zh-cn", "\u738B\u5C0F\u660E\U0001F600", "\u738B\u5C0F\u660E", 1},
      {"zh-cn", "\U0001F600x\U0001F680", "", 2},
      {"en-us", "\u0416\u0435\u043D\u044F-\u03A9-\u05D3\u05D5\u05D3", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.id);
    const PdfFile file(pdf(c.locale, c.id),
                       std::string("fonts-missing-") + std::to_string(&c - cases));
    for (int page = 1; page <= 3; ++page) {
      const std::string text = file.text(page);
      // Pango's box of hexadecimal digits reads back as its digits, one by one ("0 6 1 0 F 0"
      // for U+1F600): no replacement character then, and the identifier reads otherwise.
      size_t replaced = 0;
      for (size_t at = text.find("\uFFFD"); at != std::string::npos;
           at = text.find("\uFFFD", at + 1)) {
        ++replaced;
      }
      EXPECT_EQ(replaced, static_cast<size_t>(c.replaced)) << "page " << page;
    }
    for (const PdfFile::Font& f : file.fonts()) EXPECT_TRUE(f.embedded) << f.name;
    if (!*c.reads) continue;
    const auto words = testing::WordsReading(file.words(), c.reads);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_GT(ink(file.raster(1), words[0]), 30);  // drawn
  }
}

}  // namespace
}  // namespace pyra::render
