// Page 1 of the measurement report read back with poppler: the frame's rules, the header's
// title and date, the patient band and the footer legend where the layout puts them, in
// each script.
#include "render/footer.h"

#include <gtest/gtest.h>

#include "render/demographics.h"
#include "render/field_limits.h"
#include "render/measurement_report.h"
#include "render/poppler.h"
#include "render/report_fixture.h"
#include "render/texts.h"

namespace pyra::render {
namespace {

using testing::decoded;
using testing::measurement;
using testing::PdfFile;
using testing::visitOf;

constexpr double kTolerance = 0.4;  // mm

// The steps of the service with hand-made report records: a FOT section (and a spirometry
// one when asked), no interpretation section.
MeasurementSteps stepsWith(bool spiro) {
  MeasurementSteps s = DefaultMeasurementSteps();
  s.MeasurementReportParameters = [spiro](const model::VisitOutput& v,
                                          const report::ReportLocale&) {
    report::MeasurementReport r;
    r.Fot.emplace();
    if (spiro) r.Spiro.emplace();
    r.Current = &v.Measurements.back();
    return Result<report::MeasurementReport>(r);
  };
  s.PhysiologicalInterpretation = [](auto&&...) {
    return Result<report::PhysiologicalInterpretation>(report::PhysiologicalInterpretation{});
  };
  return s;
}

PdfFile page1(const std::string& locale, bool spiro, const std::string& name,
              model::MeasurementOutput m = measurement()) {
  reportOutputs out = printMeasurementReportWith(locale, visitOf({std::move(m)}), stepsWith(spiro));
  return PdfFile(decoded(out, kReport), name);
}

const PdfFile::Word* find(const std::vector<PdfFile::Word>& words, const std::string& text) {
  for (const auto& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

TEST(PageFrameTest, RulesLieAtTheBandsEdges) {
  struct Case {
    bool spiro;
    std::vector<double> rules;  // page y, the outline's top and bottom included
  };
  const Case cases[] = {{false, {10, 20, 40, 220, 287}}, {true, {10, 20, 40, 136, 220, 287}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spiro ? "FOT and spirometry" : "FOT only");
    PdfFile pdf = page1("en-us", c.spiro, c.spiro ? "frame-both" : "frame-fot");
    auto page = pdf.raster(1);
    // The rows dark across the whole width, grouped into rules.
    std::vector<std::pair<double, double>> groups;  // first and last row of each rule
    for (double y : page.DarkRows(10.5, 199.5)) {
      if (groups.empty() || y - groups.back().second > 0.15) {
        groups.push_back({y, y});
      } else {
        groups.back().second = y;
      }
    }
    std::vector<double> rules;
    for (const auto& [first, last] : groups) rules.push_back((first + last) / 2);
    ASSERT_EQ(rules.size(), c.rules.size());
    for (size_t i = 0; i < rules.size(); ++i) EXPECT_NEAR(rules[i], c.rules[i], 0.15) << i;
    // The outline's sides.
    EXPECT_TRUE(page.DarkNear(10, 150, 0.2));
    EXPECT_TRUE(page.DarkNear(200, 150, 0.2));
    EXPECT_FALSE(page.DarkNear(9.5, 150, 0.1));
  }
}

TEST(PageFrameTest, HeaderBandAndFooterSitWhereTheLayoutPutsThem) {
  struct Case {
    const char* locale;
    const char* title_word;  // the title's first word
    const char* date;        // the visit's createdAt, 2024-03-05T09:05+01:00
  };
  const Case cases[] = {
      {"en-us", "Lung", "03/05/2024"},
      {"de-de", "Lungenfunktionsbefund", "05.03.2024"},
      {"zh-cn", "肺功能报告", "2024年03月05日"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    PdfFile pdf = page1(c.locale, false, std::string("page1-") + c.locale);
    const auto words = pdf.words();
    // Header: the title at x 15 on the band's bottom at 18, the date ending 5 mm inside
    // the frame, at 195.
    const auto* title = find(words, c.title_word);
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->x_min, 15, kTolerance);
    EXPECT_NEAR(title->y_max, 18, 0.6);
    const auto* date = find(words, c.date);
    ASSERT_NE(date, nullptr);
    EXPECT_NEAR(date->x_max, 195, kTolerance);
    EXPECT_NEAR(date->y_max, 18, 0.6);

    // Patient band: the id left in its box, centred on y 27.5; the values' bottoms at 38.
    const auto* id = find(words, "PAT-0042");
    ASSERT_NE(id, nullptr);
    EXPECT_NEAR(id->x_min, 18, kTolerance);
    EXPECT_NEAR((id->y_min + id->y_max) / 2, 27.5, 0.6);
    const auto* age = find(words, "45");
    ASSERT_NE(age, nullptr);
    EXPECT_NEAR((age->x_min + age->x_max) / 2, 102, kTolerance);
    EXPECT_NEAR(age->y_max, 38, 0.6);
    const auto* weight = find(words, "61.5");
    ASSERT_NE(weight, nullptr);
    EXPECT_NEAR((weight->x_min + weight->x_max) / 2, 142, kTolerance);
    const auto* bmi = find(words, "21.8");  // 61.5 / 1.68^2
    ASSERT_NE(bmi, nullptr);
    EXPECT_NEAR((bmi->x_min + bmi->x_max) / 2, 162, kTolerance);

    // Footer: the last line of the legend ends just above the frame, at 286.5; it starts
    // at x 15; the report id is in it.
    double bottom = 0, left = 1e9;
    for (const auto& w : words) {
      if (w.y_min > 221 && w.y_max < 290) {
        bottom = std::max(bottom, w.y_max);
        left = std::min(left, w.x_min);
      }
    }
    EXPECT_NEAR(bottom, 286.5, kTolerance);
    EXPECT_NEAR(left, 15, kTolerance);
    EXPECT_NE(pdf.text(1).find("5c0f7f0e-2a51-4b8e-9d3c-6e1f2a3b4c5d"), std::string::npos);
    // No word runs past the legend's box (140 mm from x 15).
    for (const auto& w : words) {
      if (w.y_min > 221) {
        EXPECT_LE(w.x_max, 155 + kTolerance) << w.text;
      }
    }
  }
}

TEST(PageFrameTest, AnIdentifierTooWideForItsBoxIsSetSmallerThenCut) {
  // The identifier starts at page x 18; its outline ends at 70, the room for it at 68.
  struct Case {
    const char* locale;
    std::string id;
    bool cut;  // else set whole, smaller than 14 pt where it must be
  };
  const std::string long_id =
      "LONG-IDENTIFIER 0123456789 ABCDEFGHIJ KLMNOPQRST UVWXYZ 0123456789 abcdefghij "
      "klmnopqrst uvwxyz 0123456789 ABCDEFGHIJ KL";
  ASSERT_EQ(long_id.size(), 120u);
  const Case cases[] = {
      {"en-us", "PAT-0042", false},
      {"en-us", "PAT-2024-0312-000042", false},  // 20 characters
      {"de-de", "ABCDEFGHIJKLMNOPQRST", false},  // 20 capitals
      {"en-us", long_id, true},
      {"zh-cn", "病人编号一二三四五六七八九十甲乙丙丁戊己", true},  // 20 characters at 8 pt: 56 mm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + std::string(" ") + c.id);
    model::MeasurementOutput m = measurement();
    m.Patient.Id = c.id;
    PdfFile pdf = page1(c.locale, false, "identifier", m);
    std::string shown;
    double x_min = 1e9, x_max = 0, height = 0;
    for (const auto& w : pdf.words()) {
      if (w.y_min < 20 || w.y_max > 40 || w.x_min > 69) continue;
      shown += (shown.empty() ? "" : " ") + w.text;
      x_min = std::min(x_min, w.x_min);
      x_max = std::max(x_max, w.x_max);
      height = std::max(height, w.y_max - w.y_min);
      // One line, centred in the band.
      EXPECT_NEAR((w.y_min + w.y_max) / 2, 27.5, 0.6) << w.text;
    }
    EXPECT_NEAR(x_min, 18, kTolerance);
    EXPECT_LE(x_max, 68 + 0.05);
    if (c.cut) {
      ASSERT_TRUE(shown.ends_with("\u2026")) << shown;
      const std::string kept = shown.substr(0, shown.size() - std::string("\u2026").size());
      EXPECT_EQ(c.id.rfind(kept, 0), 0u) << shown;
      EXPECT_GT(kept.size(), 9u) << shown;
    } else {
      EXPECT_EQ(shown, c.id);
    }
    // 14 pt for what fits, smaller for what does not, 8 pt when cut: measured against the
    // 10 pt age value of the same band.
    const auto* age = find(pdf.words(), "45");
    ASSERT_NE(age, nullptr);
    const double points = 10 * height / (age->y_max - age->y_min);
    if (c.id.size() <= 8) {
      EXPECT_NEAR(points, 14, 0.2);
    } else if (c.cut) {
      EXPECT_NEAR(points, 8, 0.2);
    } else {
      EXPECT_LT(points, 13.8);
      EXPECT_GT(points, 8.2);
    }
    // Nothing inked between the identifier's room and its outline, nor in the gender column
    // beside it.
    auto page = pdf.raster(1);
    for (double x = 68.3; x < 69.6; x += 0.1) {
      for (double y = 21; y < 39; y += 0.1) {
        ASSERT_FALSE(page.DarkNear(x, y, 0, 200)) << x << ", " << y;
      }
    }
  }
}

TEST(PageFrameTest, TheLegendsAmbientLineFollowsTheFirstMeasurement) {
  const report::TextCatalog catalog = report::Translate(report::ReportLocale("en-us"));
  const FontFamily font = *getFont(report::ReportLocale("en-us"));
  const std::optional<report::FotReportParameters> fot;
  const std::optional<report::SpiroReportParameters> spiro;
  const std::optional<report::QuickResponse> quick;
  const report::ReportLocale locale("en-us");
  model::MeasurementOutput m = measurement();
  model::VisitOutput visit = visitOf({m});
  struct Case {
    double temperature;
    int64_t pressure;
    std::string serial;
    bool item;
    const char* line;
  };
  const Case cases[] = {
      {23.7, 1013, "ZUNO-VUB-000176", true,
       "Ambient temperature/pressure: 23 °C/1013mBar; Serial number: ZUNO-VUB-000176; Report ID: "},
      {-0.5, 990, "ZUNO-VUB-000176", true, "Ambient temperature/pressure: 0 °C/990mBar; "},
      {-7.9, 990, "", true,
       "Ambient temperature/pressure: -7 °C/990mBar; Serial number: ; Report ID: "},
      {23.7, 1013, "ZUNO-VUB-000176", false,
       "Ambient temperature/pressure: ; Serial number: ; Report ID: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    m.Vub.Serial = c.serial;
    const ModuleArgs args{font, locale, catalog, fot, spiro, c.item ? &m : nullptr, quick};
    const std::string legend =
        footerLegend(args, visit, model::Temperature{"CELCIUS", c.temperature},
                     model::BarometricPressure{"mbar", false, c.pressure});
    EXPECT_NE(legend.find(c.line), std::string::npos) << legend;
    EXPECT_EQ(std::count(legend.begin(), legend.end(), '\n'), 3);
    EXPECT_TRUE(legend.ends_with(T(catalog, "Legend.Measurement.7")));
  }
}

TEST(PageFrameTest, ALongSerialIsCutInTheLegend) {
  const report::TextCatalog catalog = report::Translate(report::ReportLocale("en-us"));
  const FontFamily font = *getFont(report::ReportLocale("en-us"));
  const std::optional<report::FotReportParameters> fot;
  const std::optional<report::SpiroReportParameters> spiro;
  const std::optional<report::QuickResponse> quick;
  const report::ReportLocale locale("en-us");
  model::MeasurementOutput m = measurement();
  const model::VisitOutput visit = visitOf({m});
  for (size_t bytes : {size_t{64}, size_t{1000}, size_t{3900000}}) {
    SCOPED_TRACE(bytes);
    m.Vub.Serial = std::string(bytes, 'S');
    const ModuleArgs args{font, locale, catalog, fot, spiro, &m, quick};
    const std::string legend = footerLegend(args, visit, model::Temperature{"CELCIUS", 20},
                                            model::BarometricPressure{"mbar", false, 1000});
    const std::string shown = bytes <= kShownSerialCharacters
                                  ? m.Vub.Serial
                                  : std::string(kShownSerialCharacters - 1, 'S') + "\u2026";
    EXPECT_NE(legend.find("Serial number: " + shown + "; Report ID: "), std::string::npos);
    EXPECT_LT(legend.size(), 2000u);
  }
}

TEST(PageFrameTest, ChineseReportsOfListedDevicesGainTheSiteAndTheSignatureLines) {
  struct Case {
    const char* locale;
    const char* serial;
    bool site;  // the title carries the site's name
    int lines;  // signature and date lines
  };
  const Case cases[] = {
      {"zh-cn", "ZUNO-VUB-000038", true, 2},
      {"zh-cn", "ZUNO-VUB-000122", true, 4},
      {"zh-cn", "ZUNO-VUB-000176", false, 0},
      {"de-de", "ZUNO-VUB-000038", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.serial);
    model::MeasurementOutput m = measurement();
    m.Vub.Serial = c.serial;
    PdfFile pdf = page1(c.locale, false, std::string("signature-") + c.locale + "-" + c.serial, m);
    const auto words = pdf.words();
    const std::string text = pdf.text(1);
    EXPECT_EQ(text.find("演示站点") != std::string::npos, c.site) << text;
    int dates = 0, signatures = 0;
    double legend_right = 0;
    for (const auto& w : words) {
      if (w.text.find("报告日期") == 0) {
        ++dates;
        EXPECT_NEAR(w.x_min, 107, kTolerance);
      }
      if (w.text.find("签名") != std::string::npos) ++signatures;
      if (w.y_min > 221 && w.x_min < 100) legend_right = std::max(legend_right, w.x_max);
    }
    EXPECT_EQ(dates + signatures, c.lines);
    // The legend narrows to 90 mm beside the signatures.
    EXPECT_LE(legend_right, (c.lines ? 105 : 155) + kTolerance);
    // Chinese lines are short; the German ones fill the wider box.
    if (c.lines == 0 && std::string(c.locale) == "de-de") {
      EXPECT_GT(legend_right, 120);
    }
  }
}

TEST(PageFrameTest, TheBandPrintsThePatientsTextsAndNoBmiWithoutAHeight) {
  const report::TextCatalog en = report::Translate(report::ReportLocale("en-us"));
  struct Case {
    const char* gender;
    const char* text;
  };
  for (const Case& c :
       {Case{"F", "Female"}, Case{"M", "Male"}, Case{"f", "Other"}, Case{"", "Other"}}) {
    EXPECT_EQ(genderText(en, c.gender), T(en, std::string("Patient.Genders.") + c.text))
        << c.gender;
  }
  model::Patient p = measurement().Patient;
  p.Height.Value = 180;
  p.Weight.Value = 81;
  EXPECT_EQ(bmiText(p).value_or("none"), "25.0");
  p.Height.Value = 0;
  EXPECT_FALSE(bmiText(p).has_value());
  p.Weight.Value = 0;
  EXPECT_FALSE(bmiText(p).has_value());

  // Without a height the band shows "-" for the index, never "+Inf".
  model::MeasurementOutput m = measurement();
  m.Patient.Height.Value = 0;
  PdfFile pdf = page1("en-us", false, "band-no-height", m);
  const std::string text = pdf.text(1);
  EXPECT_EQ(text.find("inf"), std::string::npos);
  EXPECT_EQ(text.find("Inf"), std::string::npos);
  const auto* dash = find(pdf.words(), "-");
  ASSERT_NE(dash, nullptr);
  EXPECT_NEAR((dash->x_min + dash->x_max) / 2, 162, kTolerance);
}

TEST(PageFrameTest, ALongEthnicityWrapsInItsTallerBox) {
  const report::TextCatalog en = report::Translate(report::ReportLocale("en-us"));
  model::MeasurementOutput m = measurement();
  m.Patient.Ethnicity.Value = "AFR_AM";  // longer than ten characters in US English
  const std::string name = T(en, "Patient.Ethnicities.AFR_AM");
  ASSERT_GT(CharacterCount(name), 10u);
  PdfFile pdf = page1("en-us", false, "band-ethnicity", m);
  // Every word of it lies in the column from x 172 to 192 and below y 30.
  const std::string first = name.substr(0, name.find(' '));
  const auto* w = find(pdf.words(), first);
  ASSERT_NE(w, nullptr);
  EXPECT_GE(w->x_min, 172 - kTolerance);
  EXPECT_LE(w->x_max, 192 + kTolerance);
  EXPECT_NEAR(w->y_min, 30, 0.6);
}

// An ethnicity outside the five known ones is patient data the front end sent: the report is
// still made, printing it as sent (or nothing), and the plain-text report leaves it out when
// empty.
TEST(PageFrameTest, EveryCataloguedEthnicityAndAUsualHeightShowWhole) {
  // What the band cuts is only what it cannot show: no catalogue's text is touched.
  for (const char* locale : {"en-us", "en-gb", "de-de", "nl-nl", "zh-cn"}) {
    SCOPED_TRACE(locale);
    const report::ReportLocale l(locale);
    const report::TextCatalog c = report::Translate(l);
    const Face ten{*getFont(l), 10, colorBlack};
    for (const char* key : {"CAUC", "AFR_AM", "NE_ASIA", "SE_ASIA", "OTHER"}) {
      const std::string text = T(c, std::string("Patient.Ethnicities.") + key);
      EXPECT_EQ(FitToLines(ten, ShownText(text, kShownEthnicityCharacters), 20, kBandValueLines,
                           kEthnicityShownWidth),
                text);
    }
    for (const char* height : {"178 cm", "70 in", "999 cm"}) {
      EXPECT_EQ(FitToLines(ten, height, 20, kBandValueLines, kHeightShownWidth), height);
    }
  }
}

TEST(PageFrameTest, AnUnknownOrEmptyEthnicityIsPrintedAsSentAndDoesNotFailTheReport) {
  const report::TextCatalog en = report::Translate(report::ReportLocale("en-us"));
  model::Patient p = measurement().Patient;
  struct Case {
    const char* value;
    std::string text;
  };
  for (const Case& c : {Case{"SE_ASIA", T(en, "Patient.Ethnicities.SE_ASIA")},
                        Case{"MIXED", "MIXED"}, Case{"", ""}}) {
    p.Ethnicity.Value = c.value;
    EXPECT_EQ(ethnicityText(en, p), c.text) << c.value;
  }
  model::MeasurementOutput m = measurement();
  m.Patient.Ethnicity.Value = "MIXED";
  PdfFile pdf = page1("en-us", false, "band-unknown-ethnicity", m);
  EXPECT_EQ(pdf.info().pages, 1);
  const auto* w = find(pdf.words(), "MIXED");
  ASSERT_NE(w, nullptr);
  EXPECT_NEAR((w->x_min + w->x_max) / 2, 182, 1.0);
}

}  // namespace
}  // namespace pyra::render
