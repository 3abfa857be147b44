// The interpretation section on page 1 and the interpretation picture, read back with
// poppler and decoded as PNG: where each part lands, which pictures and words are drawn,
// what the include flag leaves out, the texts handed on, and that the section's texts fit
// beside each other and the footer in every language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "render/core/document.h"
#include "render/interpretation/section.h"
#include "render/measurement_report.h"
#include "render/poppler.h"
#include "render/report_fixture.h"
#include "report/catalog/catalog.h"
#include "report/interpretation/interpretation.h"

namespace pyra::render::interpretation {
namespace {

using testing::PdfFile;
using Word = PdfFile::Word;

constexpr const char* kLocales[] = {"en-us", "en-gb", "de-de", "nl-nl", "zh-cn"};

std::optional<report::PISeverity> grade(int64_t g) {
  if (g < 0) return std::nullopt;
  report::PISeverity s;
  s.Grade = g;
  return s;
}

report::PIState state(std::optional<std::string> code) {
  report::PIState s;
  s.Code = std::move(code);
  return s;
}

// A shown state with one conclusion sentence, a final action and the given FOT grades
// (-1: absent) and pattern code.
report::PhysiologicalInterpretation interpretation(const std::string& code, int64_t pre,
                                                   int64_t post,
                                                   std::optional<bool> bd = std::nullopt) {
  report::PhysiologicalInterpretation pi;
  pi.State = std::make_shared<report::PIState>();
  pi.States = {state(std::nullopt), state(code), state(std::nullopt)};
  pi.Conclusion.Interpretation = {
      {"FOT indicates #SEVERITY.ACC# #REVERSIBILITY.ACC# peripheral "
       "airway obstruction."}};
  pi.Action = "Test reversibility: give a bronchodilator, then repeat the FOT.";
  pi.IsFinalAction = true;
  pi.Severity.Pre.Fot = grade(pre);
  pi.Severity.Post.Fot = grade(post);
  pi.BdResponse = bd;
  pi.Quality = "A-B";
  return pi;
}

std::optional<report::QuickResponse> quick(std::string grades, int64_t count = 3) {
  return report::QuickResponse{"Fot", {grades.substr(0, 1)}, "", grades, true, count};
}

struct Rendered {
  Status status;
  std::string pdf, png;
  summaryTexts texts;
  std::string text;
};

// The section alone at its origin on an otherwise empty page, and the picture.
Rendered render(const report::PhysiologicalInterpretation& pi, bool include = true,
                const std::string& locale = "en-us",
                std::optional<report::QuickResponse> q = std::nullopt,
                report::Item current = nullptr) {
  const report::ReportLocale report_locale(locale);
  auto font = getFont(report_locale);
  EXPECT_TRUE(font.ok());
  const report::TextCatalog catalog = report::Translate(report_locale);
  const std::optional<report::FotReportParameters> fot;
  const std::optional<report::SpiroReportParameters> spiro;
  const ModuleArgs args{*font, report_locale, catalog, fot, spiro, current, q};
  PdfDocument doc;
  Picture picture;
  Rendered r;
  r.texts.ageText = "kept";
  r.status = RenderSummary(Context::Module(doc.Page(), 10, 220), Context::YUp(picture.surface()),
                           args, pi, r.texts, include, r.text);
  doc.EmitPage();
  r.pdf = *doc.Close();
  r.png = *picture.Png();
  return r;
}

// The first word of page 1 with that text whose top lies below `y_from`.
const Word* find(const std::vector<Word>& words, const std::string& text, double y_from = 0) {
  for (const auto& w : words) {
    if (w.text == text && w.page == 1 && w.y_min >= y_from) return &w;
  }
  return nullptr;
}

double centre(const Word& first, const Word& last) { return (first.x_min + last.x_max) / 2; }

// The picture's pixels in picture millimetres (y upward).
struct PictureView {
  testing::Png png;
  uint32_t at(double x_mm, double y_mm) const {
    const int x = static_cast<int>(x_mm * kPicturePixelsPerMm);
    const int y = static_cast<int>((kPictureHeight - y_mm) * kPicturePixelsPerMm);
    if (x < 0 || y < 0 || x >= png.width || y >= png.height) return 0;
    return png
        .rgba[static_cast<size_t>(y) * static_cast<size_t>(png.width) + static_cast<size_t>(x)];
  }
  // Pixels of the rectangle (x, y, w, h) that are not transparent, and of those how many
  // are near `rgb`.
  std::pair<int, int> count(double x, double y, double w, double h, uint32_t rgb = 0) const {
    int opaque = 0, near = 0;
    for (double py = y; py < y + h; py += 0.1) {
      for (double px = x; px < x + w; px += 0.1) {
        const uint32_t p = at(px, py);
        if ((p & 0xff) < 128) continue;
        ++opaque;
        near += closeTo(p >> 8, rgb);
      }
    }
    return {opaque, near};
  }
  static bool closeTo(uint32_t a, uint32_t b) {
    auto ch = [](uint32_t c, int s) { return static_cast<int>((c >> s) & 0xff); };
    return std::abs(ch(a, 16) - ch(b, 16)) < 40 && std::abs(ch(a, 8) - ch(b, 8)) < 40 &&
           std::abs(ch(a, 0) - ch(b, 0)) < 40;
  }
};

PictureView view(const std::string& png) {
  auto decoded = testing::ReadPng(png);
  EXPECT_TRUE(decoded.has_value());
  return PictureView{decoded.value_or(testing::Png{})};
}

// Pixels of a page rectangle that are not white, and of those how many are near `rgb`.
std::pair<int, int> count(const PdfFile::Raster& r, double x, double y, double w, double h,
                          uint32_t rgb = 0) {
  int ink = 0, near = 0;
  for (double py = y; py < y + h; py += 0.1) {
    for (double px = x; px < x + w; px += 0.1) {
      const uint32_t p = r.At(px, py);
      if (p == 0xffffff) continue;
      ++ink;
      near += PictureView::closeTo(p, rgb);
    }
  }
  return {ink, near};
}

// The grade tints of the pictograms (grade 2 orange, grade 3 red) and the icons' colours.
constexpr uint32_t kOrangeTint = 0xe88e3a;
constexpr uint32_t kRedTint = 0xcc4b45;

TEST(InterpretationSection, PrePostLayoutOnThePage) {
  Rendered r = render(interpretation("PCO", 2, 0, true));
  ASSERT_TRUE(r.status.ok()) << r.status.message();
  PdfFile pdf(r.pdf, "prepost");
  const auto words = pdf.words();
  // Module origin (10, 220): title at (5, 2), conclusion at (5, 10).
  const Word* title = find(words, "Interpretation");
  ASSERT_NE(title, nullptr);
  EXPECT_NEAR(title->x_min, 15, 0.2);
  EXPECT_NEAR(title->y_min, 222, 0.2);
  const Word* fot = find(words, "FOT");
  ASSERT_NE(fot, nullptr);
  EXPECT_NEAR(fot->x_min, 15, 0.2);
  EXPECT_NEAR(fot->y_min, 230, 0.2);
  // Caption centred over both columns at x 170, its box 22 mm from page y 218.
  const Word* peripheral = find(words, "Peripheral");
  const Word* central = find(words, "central");
  const Word* obstruction = find(words, "obstruction");
  ASSERT_TRUE(peripheral && central && obstruction);
  EXPECT_NEAR(centre(*central, *obstruction), 170, 0.3);
  EXPECT_LT(peripheral->y_max, central->y_max);
  EXPECT_NEAR((peripheral->y_min + central->y_max) / 2, 229, 0.6);
  // The PRE column centred at 159, the POST column at 187.
  const Word* severity = find(words, "Severity");
  ASSERT_NE(severity, nullptr);
  EXPECT_NEAR(centre(*severity, *severity), 159, 0.2);
  EXPECT_NEAR(severity->y_min, 265, 0.2);
  const Word* moderate = find(words, "moderate", 260);
  ASSERT_NE(moderate, nullptr);
  EXPECT_NEAR(centre(*moderate, *moderate), 159, 0.2);
  EXPECT_NEAR(moderate->y_min, 267, 0.2);
  const Word* bronchodilator = find(words, "BD", 260);
  const Word* response = find(words, "response", 260);
  const Word* positive = find(words, "positive", 260);
  const Word* reversible = find(words, "(reversible)");
  ASSERT_TRUE(bronchodilator && response && positive && reversible);
  EXPECT_NEAR(centre(*bronchodilator, *response), 187, 0.2);
  EXPECT_NEAR(bronchodilator->y_min, 277, 0.2);
  EXPECT_NEAR(centre(*positive, *positive), 187, 0.2);
  EXPECT_NEAR(positive->y_min, 279, 0.2);
  EXPECT_NEAR(centre(*reversible, *reversible), 187, 0.2);
  EXPECT_NEAR(reversible->y_min, 283.5, 0.2);
  // The responsibility note at (5, 52).
  const Word* note = find(words, "automatic");
  ASSERT_NE(note, nullptr);
  EXPECT_NEAR(note->y_min, 272, 0.2);

  const auto raster = pdf.raster(1);
  // The conclusion is blue.
  EXPECT_GT(count(raster, fot->x_min, fot->y_min, fot->x_max - fot->x_min, 4, 0x0000ff).second, 20);
  // PRE pictogram in (145, 238, 27, 27) tinted at grade 2; the POST one in (177, 258, 20, 20)
  // untinted at grade 0; the inhaler in (178.5, 241, 17, 17), 9.4 mm wide once fitted.
  EXPECT_GT(count(raster, 145, 238, 27, 27, kOrangeTint).second, 500);
  EXPECT_EQ(count(raster, 177, 258, 20, 20, kOrangeTint).second, 0);
  EXPECT_GT(count(raster, 177, 258, 20, 20).first, 1000);
  EXPECT_GT(count(raster, 182.5, 241, 9, 17).first, 500);
  EXPECT_EQ(count(raster, 178.5, 241, 3.5, 17).first, 0);
  EXPECT_EQ(count(raster, 192, 241, 3.5, 17).first, 0);
  // Nothing outside the pictograms' boxes beside them.
  EXPECT_EQ(count(raster, 141, 238, 3.8, 27).first, 0);
  // The separating rule at x 175 from page y 240 to 279, 0.3 mm wide.
  for (double y : {241.0, 250.0, 260.0, 270.0, 278.5})
    EXPECT_TRUE(raster.DarkNear(175, y, 0.1)) << y;
  for (double y : {238.5, 280.5}) EXPECT_FALSE(raster.DarkNear(175, y, 0.1)) << y;
  EXPECT_FALSE(raster.DarkNear(175.4, 250, 0.1));
  // The final action's OK icon, green, after the conclusion's two lines: y = 14 + 4.8 * 2.
  EXPECT_GT(count(raster, 15, 243.6, 5, 5, 0x3b8c4c).first, 100);
}

TEST(InterpretationSection, PreOnlyLayoutOnThePage) {
  Rendered r = render(interpretation("CO", 3, -1, true));
  ASSERT_TRUE(r.status.ok());
  PdfFile pdf(r.pdf, "preonly");
  const auto words = pdf.words();
  const Word* caption = find(words, "Central");
  const Word* severity = find(words, "Severity");
  const Word* severe = find(words, "severe", 260);
  ASSERT_TRUE(caption && severity && severe);
  EXPECT_NEAR(centre(*caption, *find(words, "obstruction")), 170, 0.3);
  EXPECT_NEAR(centre(*severity, *severity), 170, 0.2);
  EXPECT_NEAR(severity->y_min, 265, 0.2);
  EXPECT_NEAR(centre(*severe, *severe), 170, 0.2);
  EXPECT_NEAR(severe->y_min, 268, 0.2);
  EXPECT_NEAR(severe->y_max - severe->y_min, 12 * 1.362 * 25.4 / 72, 0.1);  // 12 pt
  EXPECT_EQ(find(words, "Bronchodilator"), nullptr);
  // No bronchodilator sentence and no reversibility word without a POST phase.
  EXPECT_EQ(r.text, "FOT indicates a severe peripheral airway obstruction.");

  const auto raster = pdf.raster(1);
  // PRE pictogram in (155, 237, 30, 30), red at grade 3; no inhaler, no POST pictogram, no
  // rule.
  EXPECT_GT(count(raster, 155, 237, 30, 30, kRedTint).second, 300);
  EXPECT_EQ(count(raster, 186, 237, 13, 50).first, 0);
  EXPECT_EQ(count(raster, 140, 275, 59, 11).first, 0);
}

TEST(InterpretationSection, PictureOfBothLayouts) {
  {
    Rendered r = render(interpretation("PCO", 2, 0, true));
    const PictureView p = view(r.png);
    ASSERT_EQ(p.png.width, 1181);
    ASSERT_EQ(p.png.height, 591);
    // PRE pictogram in (20, 13, 20, 20) tinted, POST in (60, 13, 20, 20) not, the inhaler
    // pointing right in (43, 15, 15, 15) between them.
    EXPECT_GT(p.count(20, 13, 20, 20, kOrangeTint).second, 500);
    EXPECT_GT(p.count(60, 13, 20, 20).first, 1000);
    EXPECT_EQ(p.count(60, 13, 20, 20, kOrangeTint).second, 0);
    EXPECT_GT(p.count(43, 15, 15, 15).first, 300);
    EXPECT_EQ(p.count(0, 13, 19.5, 20).first, 0);
    EXPECT_EQ(p.count(81, 13, 19, 20).first, 0);
    // Caption under the top edge, words under both pictograms, nothing below 3 mm.
    EXPECT_GT(p.count(5, 34, 90, 10).first, 200);
    EXPECT_GT(p.count(5, 8, 50, 5).first, 100);
    EXPECT_GT(p.count(55, 2, 30, 11).first, 100);
    EXPECT_EQ(p.count(0, 0, 100, 1.5).first, 0);
  }
  {
    Rendered r = render(interpretation("CO", 3, -1));
    const PictureView p = view(r.png);
    EXPECT_GT(p.count(40, 13, 20, 20, kRedTint).second, 300);
    EXPECT_EQ(p.count(0, 13, 39.5, 20).first, 0);
    EXPECT_EQ(p.count(60.5, 0, 39.5, 34).first, 0);
    EXPECT_GT(p.count(10, 2, 80, 9).first, 100);  // label and severity word
  }
}

TEST(InterpretationSection, WithoutTheIncludeFlagThePageIsBlankAndTheRestTheSame) {
  report::PhysiologicalInterpretation pi = interpretation("PCO", 2, 0, true);
  pi.Quality = "A-E";  // the low-quality band too
  model::MeasurementOutput smoker = testing::measurement();
  smoker.Patient.Smoking.NumberOfYears = 4;
  for (const auto& q : {quick("B"), quick("F")}) {
    Rendered with = render(pi, true, "de-de", q, &smoker);
    Rendered without = render(pi, false, "de-de", q, &smoker);
    ASSERT_TRUE(without.status.ok());
    PdfFile pdf(without.pdf, "without");
    EXPECT_TRUE(pdf.words().empty());
    const auto raster = pdf.raster(1);
    EXPECT_TRUE(std::all_of(raster.rgb.begin(), raster.rgb.end(),
                            [](uint32_t p) { return p == 0xffffff; }));
    EXPECT_FALSE(PdfFile(with.pdf, "with").words().empty());
    EXPECT_EQ(without.png, with.png);
    EXPECT_EQ(without.text, with.text);
    EXPECT_EQ(without.texts.interpretationText, with.texts.interpretationText);
    EXPECT_EQ(without.texts.severityText, with.texts.severityText);
    EXPECT_EQ(without.texts.bdResponseText, with.texts.bdResponseText);
    EXPECT_EQ(without.texts.severityText, "mittelgradig");
  }
}

TEST(InterpretationSection, LowQualityBandUnderThePatientData) {
  // The worst grade present is the range's last letter: E, F or U draws the band, so "A-F"
  // (a test that must not be used, and maybe an E between) does.
  for (const char* quality : {"A-E", "U", "A-D", "F", "A-F", "C"}) {
    SCOPED_TRACE(quality);
    report::PhysiologicalInterpretation pi = interpretation("CO", 1, -1);
    pi.Quality = quality;
    const bool band = std::string("EFU").find(std::string(quality).back()) != std::string::npos;
    PdfFile pdf(render(pi).pdf, "band");
    const auto words = pdf.words();
    const Word* limited = find(words, "Limited");
    const auto raster = pdf.raster(1);
    const auto rows = raster.DarkRows(10, 200);
    const bool rule =
        std::any_of(rows.begin(), rows.end(), [](double y) { return std::abs(y - 46) < 0.3; });
    EXPECT_EQ(rule, band);
    ASSERT_EQ(limited != nullptr, band);
    if (!band) {
      EXPECT_EQ(count(raster, 10, 30, 190, 20).first, 0);
      continue;
    }
    // The warning in red at (94, 40), its icon in (88, 40.4, 5, 5).
    EXPECT_NEAR(limited->x_min, 94, 0.2);
    EXPECT_NEAR(limited->y_min, 40, 0.2);
    EXPECT_GT(count(raster, limited->x_min, 40, 10, 4, 0xff0000).second, 30);
    EXPECT_GT(count(raster, 88, 40.4, 5, 5).first, 200);
    EXPECT_EQ(count(raster, 86, 40.4, 1.8, 5).first, 0);
  }
}

// The recommendation block starts 14 + 4.8 n below the section origin, n the conclusion's
// lines; the quality note's parts follow at 0, 6 and 14 from there.
TEST(InterpretationSection, RecommendationAndQualityNoteFollowTheConclusion) {
  const std::string sentence = "After word after word, conclusion runs on.";
  struct Case {
    int sentences;
    std::optional<report::QuickResponse> quick;
    double y;  // of the block, from the section origin
  };
  // Four sentences take three lines.
  for (const Case& c : {Case{1, quick("B"), 18.8}, Case{4, quick("B"), 28.4},
                        Case{4, quick("AF"), 28.4}, Case{0, quick("U", 1), 14}}) {
    report::PhysiologicalInterpretation pi = interpretation("CO", 1, -1);
    pi.Conclusion.Interpretation.clear();
    for (int i = 0; i < c.sentences; ++i) pi.Conclusion.Interpretation.push_back({sentence});
    Rendered r = render(pi, true, "en-us", c.quick);
    PdfFile pdf(r.pdf, "block");
    const auto words = pdf.words();
    std::set<double> lines;
    for (const Word& w : words) {
      if (w.text == "After" || w.text == "after" || w.text == "word," || w.text == "conclusion" ||
          w.text == "runs" || w.text == "on.") {
        lines.insert(w.y_min);
      }
    }
    ASSERT_EQ(14 + 4.8 * static_cast<double>(lines.size()), c.y);
    const auto raster = pdf.raster(1);
    const double y = 220 + c.y;
    const bool note = c.quick->Grades.find_first_of("FUE") != std::string::npos;
    SCOPED_TRACE(c.y);
    SCOPED_TRACE(note);
    if (!note) {
      const Word* test = find(words, "Test");
      ASSERT_NE(test, nullptr);
      EXPECT_NEAR(test->x_min, 21, 0.2);
      EXPECT_NEAR(test->y_min, y, 0.2);
      EXPECT_GT(count(raster, 15, y, 5, 5).first, 200);  // the OK icon
      EXPECT_EQ(count(raster, 15, y - 1.5, 5, 1.4).first, 0);
      continue;
    }
    const Word* heading = find(words, "Quality");
    ASSERT_NE(heading, nullptr);
    EXPECT_NEAR(heading->x_min, 21, 0.2);
    EXPECT_NEAR(heading->y_min, y, 0.2);
    const bool failed = c.quick->Grades.find('F') != std::string::npos;
    const Word* first = find(words, failed ? "No" : "Only");
    const Word* second = find(words, failed ? "The" : "Further");
    ASSERT_TRUE(first && second);
    EXPECT_NEAR(first->y_min, y + 6, 0.2);
    EXPECT_NEAR(second->y_min, y + 14, 0.2);
    EXPECT_EQ(find(words, "Test"), nullptr);  // no recommendation beside the note
    // The ATTENTION icon one millimetre higher, red.
    EXPECT_GT(count(raster, 15, y - 1, 5, 5, 0xd2423c).first, 100);
  }
}

TEST(InterpretationSection, IconOfTheRecommendation) {
  struct Case {
    bool final_action, warning;
    const char* first_word;
    uint32_t colour;  // the icon's dominant colour
  };
  for (const Case& c : {Case{true, false, "Test", 0x3b8c4c}, Case{false, true, "Test", 0xd2423c},
                        Case{false, false, "Recommendation:", 0x4d555b}}) {
    report::PhysiologicalInterpretation pi = interpretation("CO", 1, -1);
    pi.IsFinalAction = c.final_action;
    pi.IsWarning = c.warning;
    PdfFile pdf(render(pi).pdf, "icon");
    const auto words = pdf.words();
    const Word* first = nullptr;
    for (const auto& w : words) {
      if (w.y_min > 238 && w.y_min < 239) {
        first = &w;
        break;
      }
    }
    ASSERT_NE(first, nullptr) << c.first_word;
    EXPECT_EQ(first->text, c.first_word);
    const auto [ink, near] = count(pdf.raster(1), 15, 238.8, 5, 5, c.colour);
    EXPECT_GT(near, ink / 4) << c.first_word;
  }
}

TEST(InterpretationSection, NoPictogramForPatternAOrWithoutSeverity) {
  report::PhysiologicalInterpretation atypical = interpretation("A", 2, 1, true);
  report::PhysiologicalInterpretation no_code = interpretation("A", 2, -1);
  no_code.States = {state(std::nullopt)};
  report::PhysiologicalInterpretation no_severity = interpretation("CO", -1, -1, true);
  for (const auto* pi : {&atypical, &no_code, &no_severity}) {
    Rendered r = render(*pi);
    ASSERT_TRUE(r.status.ok());
    PdfFile pdf(r.pdf, "nopictogram");
    for (const Word& w : pdf.words()) EXPECT_LT(w.x_max, 140) << w.text;
    EXPECT_EQ(count(pdf.raster(1), 140, 215, 60, 72).first, 0);
    const PictureView p = view(r.png);
    EXPECT_EQ(p.count(0, 0, 100, 50).first, 0);
    EXPECT_FALSE(r.texts.severityText.has_value());
    EXPECT_FALSE(r.texts.bdResponseText.has_value());
  }
}

TEST(InterpretationSection, CodesWithoutPicturesOrCaption) {
  // NS has pictures but no caption; its POST pictogram is NR's, as for NRS.
  Rendered ns = render(interpretation("NS", 1, 1));
  ASSERT_TRUE(ns.status.ok());
  PdfFile pdf(ns.pdf, "ns");
  const auto words = pdf.words();
  for (const Word& w : words) EXPECT_GT(w.y_min, 221) << w.text;  // no caption above
  EXPECT_NE(find(words, "Severity"), nullptr);
  Rendered nrs = render(interpretation("NRS", 1, 1));
  Rendered nr = render(interpretation("NR", 1, 1));
  const PictureView a = view(ns.png), b = view(nrs.png), c = view(nr.png);
  auto region = [](const PictureView& v, double x) {
    std::vector<uint32_t> px;
    for (double y = 13; y < 33; y += 0.25) {
      for (double xx = x; xx < x + 20; xx += 0.25) px.push_back(v.at(xx, y));
    }
    return px;
  };
  EXPECT_EQ(region(a, 60), region(c, 60));  // POST: NR
  EXPECT_EQ(region(b, 60), region(c, 60));
  EXPECT_EQ(region(a, 20), region(b, 20));  // PRE: the stippled lungs of NS and NRS
  EXPECT_NE(region(b, 20), region(c, 20));

  // A code the tables do not know draws no pictogram and no caption but keeps its words.
  Rendered unknown = render(interpretation("XYZ", 2, -1));
  ASSERT_TRUE(unknown.status.ok());
  EXPECT_EQ(unknown.texts.severityText, "moderate");
  PdfFile u(unknown.pdf, "unknown");
  EXPECT_NE(find(u.words(), "Severity"), nullptr);
  EXPECT_EQ(count(u.raster(1), 140, 235, 60, 30).first, 0);
}

TEST(InterpretationSection, TextsHandedOn) {
  struct Case {
    const char* name;
    report::PhysiologicalInterpretation pi;
    std::optional<std::string> severity, response;
  };
  const Case cases[] = {
      {"PRE/POST with a response", interpretation("CO", 2, 1, false), "moderate", "negative"},
      {"reversible without a response", interpretation("CO", 2, 0), "moderate", ""},
      {"neither", interpretation("CO", 2, 2), "moderate", std::nullopt},
      {"PRE only", interpretation("CO", 1, -1, true), "mild", std::nullopt},
      {"POST only", interpretation("CO", -1, 1, true), "normal", "positive"},
  };
  for (const Case& c : cases) {
    Rendered r = render(c.pi);
    EXPECT_EQ(r.texts.severityText, c.severity) << c.name;
    EXPECT_EQ(r.texts.bdResponseText, c.response) << c.name;
    EXPECT_EQ(r.texts.interpretationText, r.text) << c.name;
    EXPECT_EQ(r.texts.ageText, "kept") << c.name;
  }
  EXPECT_EQ(render(interpretation("CO", 2, 1, false)).text,
            "FOT indicates a moderate not fully reversible peripheral airway obstruction. The "
            "bronchodilator response is negative.");
}

// ---- fitting in every language ----

// The part of a word's box that its letters fill: pdftotext boxes run from the font's
// ascent to its descent, so the boxes of words set close (a label over its value) touch
// where their letters do not.
struct Ink {
  double x0, x1, y0, y1;
};
Ink ink(const Word& w) {
  const double h = w.y_max - w.y_min;
  return {w.x_min + 0.05, w.x_max - 0.05, w.y_min + 0.2 * h, w.y_max - 0.04 * h};
}

// Words of `page` that run outside the drawing area, and pairs whose letters overlap.
void expectFitted(const std::vector<Word>& words, int page, double y_from,
                  const std::string& what) {
  std::vector<const Word*> on;
  for (const Word& w : words) {
    if (w.page == page && w.y_max > y_from) on.push_back(&w);
  }
  for (const Word* w : on) {
    EXPECT_GE(w->x_min, 10.25) << what << ": " << w->text;
    EXPECT_LE(w->x_max, 199.75) << what << ": " << w->text;
    EXPECT_LE(ink(*w).y1, 286.75) << what << ": " << w->text;
  }
  for (size_t i = 0; i < on.size(); ++i) {
    for (size_t j = i + 1; j < on.size(); ++j) {
      const Ink a = ink(*on[i]), b = ink(*on[j]);
      const bool overlap = a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
      EXPECT_FALSE(overlap) << what << ": \"" << on[i]->text << "\" (" << on[i]->x_min << ", "
                            << on[i]->y_min << ") and \"" << on[j]->text << "\" (" << on[j]->x_min
                            << ", " << on[j]->y_min << ")";
    }
  }
}

// The signature lines of Chinese reports start at x 107 under the PRE column's words: the
// demonstration set's lines of 20 underscores run into them, 10 leave them clear.
const report::CustomSignature kSignature{"检查医师签名：__________", "审核医师签名：__________",
                                         "报告日期：        年      月      日"};

// The conclusions a walk can show, longest first: one state's sentences, or two when a
// later state keeps the history, with the bronchodilator sentence where a response exists.
struct Conclusion {
  std::vector<std::string> states;
  bool response;
};
// In every language the first is the longest a walk can show, and the second the longest
// with a bronchodilator response.
const Conclusion kConclusions[] = {
    {{"FOT_PRE_2a_TRUE", "SPIRO_PRE_5_TRUE"}, false},
    {{"SPIRO_PRE_4_FALSE"}, true},
};

report::PhysiologicalInterpretation longest(const std::string& locale, const Conclusion& c,
                                            const std::string& code) {
  const report::PILocalizedStates texts =
      report::interpretation::Translate(report::ReportLocale(locale));
  report::PhysiologicalInterpretation pi = interpretation(code, 3, c.response ? 0 : 3);
  if (c.response) pi.BdResponse = true;
  pi.Conclusion.Interpretation.clear();
  for (const std::string& id : c.states) {
    for (const auto& s : texts.at(id)->Conclusion->Interpretation)
      pi.Conclusion.Interpretation.push_back(s);
  }
  size_t length = 0;
  for (const auto& [id, t] : texts) {
    if (t && t->Action.size() > length) {
      length = t->Action.size();
      pi.Action = t->Action;
    }
  }
  pi.IsFinalAction = false;  // the NEXT icon, with the longest lead-in
  pi.Quality = "A-E";
  return pi;
}

// Page 1 of the real report driver with the section's longest texts, beside the footer.
class InterpretationFitTest : public testing::ReportTest {};

TEST_F(InterpretationFitTest, LongestTextsBesideEachOtherAndTheFooterInEveryLanguage) {
  for (const char* locale : kLocales) {
    for (const Conclusion& conclusion : kConclusions) {
      for (const auto& q : {quick("B"), quick("UE", 2)}) {
        // The longest caption with the widest layout.
        const auto pi = longest(locale, conclusion, "NRS");
        MeasurementSteps steps = DefaultMeasurementSteps();
        steps.MeasurementReportParameters = [q](const model::VisitOutput& v,
                                                const report::ReportLocale&) {
          report::MeasurementReport r;
          r.Fot.emplace();
          r.Fot->Metrics.Pre.emplace();
          r.Fot->Metrics.Pre->NumberOfTrialsUsable = 3;
          r.Current = &v.Measurements.back();
          r.Quick = q;
          return Result<report::MeasurementReport>(r);
        };
        steps.PhysiologicalInterpretation = [pi](auto&&...) {
          return Result<report::PhysiologicalInterpretation>(pi);
        };
        steps.FotRenderGraph = steps.FotRenderSummary = [](auto&&...) { return Status(); };
        steps.FotRenderDetails = [](auto&&...) { return Status(); };
        const report::TextCatalog texts = report::Translate(report::ReportLocale(locale));
        steps.RenderSummary = [&texts](const Context& page, const Context& picture,
                                       const ModuleArgs& a,
                                       const report::PhysiologicalInterpretation& p,
                                       summaryTexts& t, bool include, std::string& text) {
          const ModuleArgs with{a.font, a.locale, texts, a.fot, a.spiro, a.current, a.quick};
          return RenderSummary(page, picture, with, p, t, include, text);
        };
        auto footer = steps.RenderFooter;
        steps.RenderFooter = [footer](const Context& m, const ModuleArgs& a,
                                      const model::VisitOutput& v, const model::Temperature& t,
                                      const model::BarometricPressure& b,
                                      const std::optional<std::string>& h,
                                      const std::optional<report::CustomSignature>& s) {
          return footer(m, a, v, t, b, h, s ? std::optional(kSignature) : std::nullopt);
        };
        model::MeasurementOutput m = testing::measurement();
        m.Patient.Smoking.NumberOfYears = 12;
        m.Vub.Serial = "ZUNO-VUB-000122";  // two signature lines in Chinese reports
        const reportOutputs out = printMeasurementReportWith(locale, testing::visitOf({m}), steps);
        const std::string what = std::string(locale) + " " + conclusion.states[0] + " " + q->Grades;
        PdfFile pdf(testing::decoded(out, kReport), std::string("fit-") + locale);
        ASSERT_EQ(pdf.info().pages, 1) << what;
        expectFitted(pdf.words(), 1, 36, what);
      }
    }
  }
  EXPECT_TRUE(Fresh().empty());
}

// Every caption and pictogram word in both layouts, on the page and on the picture. The
// picture is drawn onto the bottom-left corner of a PDF page, so poppler reads its words too.
TEST(InterpretationFit, CaptionsAndPictogramWordsOfEveryCode) {
  const char* codes[] = {"NRS", "NR", "PCO", "CO", "PO", "PL", "O", "OR", "N", "R"};
  for (const char* locale : kLocales) {
    const report::ReportLocale report_locale(locale);
    auto font = getFont(report_locale);
    ASSERT_TRUE(font.ok());
    const report::TextCatalog catalog = report::Translate(report_locale);
    const std::optional<report::FotReportParameters> fot;
    const std::optional<report::SpiroReportParameters> spiro;
    const std::optional<report::QuickResponse> q;
    const ModuleArgs args{*font, report_locale, catalog, fot, spiro, nullptr, q};
    PdfDocument pages, pictures;
    int n = 0;
    std::vector<std::string> names;
    std::vector<bool> both;
    for (const char* code : codes) {
      for (int post : {-1, 0}) {
        for (bool bd : {false, true}) {
          if (post < 0 && bd) continue;  // the response shows in the PRE/POST layout only
          // Grade 3 has the longest words in German, grade 1 in Dutch: draw both.
          for (int pre : {1, 3}) {
            auto pi = interpretation(code, pre, post, bd);
            summaryTexts texts;
            std::string text;
            ASSERT_TRUE(RenderSummary(Context::Module(pages.Page(), 10, 220),
                                      Context::YUp(pictures.Page()), args, pi, texts, true, text)
                            .ok());
            pages.EmitPage();
            pictures.EmitPage();
            names.push_back(std::string(code) + " " + std::to_string(pre) + "/" +
                            std::to_string(post) + (bd ? " bd" : ""));
            both.push_back(post >= 0);
            ++n;
          }
        }
      }
    }
    PdfFile page_pdf(*pages.Close(), std::string("codes-") + locale);
    PdfFile picture_pdf(*pictures.Close(), std::string("picture-") + locale);
    const auto page_words = page_pdf.words();
    const auto picture_words = picture_pdf.words();
    for (int i = 1; i <= n; ++i) {
      const std::string what = std::string(locale) + " " + names[static_cast<size_t>(i - 1)];
      expectFitted(page_words, i, 215, what + " (page)");
      // The pictogram column left of the rule, the response column right of it.
      for (const Word& w : page_words) {
        if (!both[static_cast<size_t>(i - 1)] || w.page != i || w.y_min < 239 || w.x_min < 140)
          continue;
        EXPECT_TRUE(w.x_max < 174.7 || w.x_min > 175.3)
            << what << ": " << w.text << " crosses the rule";
      }
      for (const Word& w : picture_words) {
        if (w.page != i) continue;
        const Ink k = ink(w);
        EXPECT_GE(w.x_min, 0.5) << what << " (picture): " << w.text;
        EXPECT_LE(w.x_max, 99.5) << what << " (picture): " << w.text;
        EXPECT_GE(k.y0, 297 - 50 + 0.5) << what << " (picture): " << w.text;
        EXPECT_LE(k.y1, 296.5) << what << " (picture): " << w.text;
        // Captions above the pictograms (whose tops are 17 mm under the picture's top).
        if (w.y_max < 297 - 33) {
          EXPECT_LE(k.y1, 297 - 33) << what << " (picture): " << w.text;
        }
      }
      std::vector<Word> only;
      for (const Word& w : picture_words) {
        if (w.page == i) only.push_back(w);
      }
      for (size_t a = 0; a < only.size(); ++a) {
        for (size_t b = a + 1; b < only.size(); ++b) {
          const Ink p = ink(only[a]), q2 = ink(only[b]);
          EXPECT_FALSE(p.x0 < q2.x1 && q2.x0 < p.x1 && p.y0 < q2.y1 && q2.y0 < p.y1)
              << what << " (picture): " << only[a].text << " and " << only[b].text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pyra::render::interpretation
