// The verification report: its body texts and standard-output line in three languages, the
// page read back with poppler, the type-testing body, and every fallback with one log entry.
#include "render/verification_report.h"

#include <gtest/gtest.h>

#include "render/fallback.h"
#include "render/poppler.h"
#include "render/report_fixture.h"
#include "render/texts.h"

namespace pyra::render {
namespace {

using testing::decoded;
using testing::PdfFile;
using testing::verification;
using testing::visitOf;

// Deviations are fractions, not percentages: 0.15 prints as 15.0%. A nullopt stands for a
// frequency without a value. The mode goes through to the footer and, in type testing, decides
// which body is printed.
report::VerificationResult fotResult(bool passed, std::optional<double> r5,
                                     std::optional<double> r10, std::optional<double> r20,
                                     std::string mode = "FOT_SF") {
  return report::VerificationResult{
      passed, std::move(mode), {{"R5", r5}, {"R10", r10}, {"R20", r20}}};
}

report::VerificationResult spiroResult(bool passed, double ex, double in) {
  return report::VerificationResult{passed,
                                    "SPIRO",
                                    {{"Ex%", (ex - 3) / 3},
                                     {"ExMl", 1000 * (ex - 3)},
                                     {"In%", (in - 3) / 3},
                                     {"InMl", 1000 * (in - 3)}}};
}

// The quick answer is an input of its own and is not derived from the verification result, so a
// test has to pass grades that agree with its result: "P" beside a passed one, "F" beside a failed
// one. With processable false the answer reports too few strokes instead of the grade.
report::QuickResponse quickOf(std::string type, std::vector<std::string> statement,
                              std::string grades, bool processable = true) {
  return report::QuickResponse{std::move(type),   std::move(statement), "",
                               std::move(grades), processable,          0};
}

// Keeps the default steps for everything but the calibration parameters, so a test still runs the
// real font, body and closing steps. The lambda holds its own copy of r and stays valid after the
// argument is gone.
VerificationSteps stepsWith(report::CalibrationReport r) {
  VerificationSteps s = DefaultVerificationSteps();
  s.CalibrationReportParameters = [r](const model::VisitOutput&) {
    return Result<report::CalibrationReport>(r);
  };
  return s;
}

// The texts expect 09:05, the clock time at the +01:00 offset written here; the same instant in
// UTC would print as 08:05.
const Time kCreated = testing::at("2024-03-05T09:05:00+01:00");

// The lines of captured standard output that are not log entries.
std::vector<std::string> plainLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t from = 0;
  // A newline at the very end adds no empty line, but an empty line in the middle is kept, so a
  // stray blank line in the output changes the count a test checks.
  while (from < out.size()) {
    size_t end = out.find('\n', from);
    // A last line without a newline runs to the end of the text; from then becomes out.size() + 1
    // and the loop ends.
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(from, end - from);
    // A log entry is known by two marks together: a '-' as its fifth character, as after a
    // four-digit year, and "): " further on. A line with one of them alone counts as plain. The
    // size check comes first because it guards line[4].
    if (!(line.size() > 4 && line[4] == '-' && line.find("): ") != std::string::npos))
      lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

// Calls the text functions directly, without drawing a page, so that blanks, line breaks and
// carriage returns are compared exactly; text read back from a PDF would not show them reliably.
TEST(VerificationTextTest, GoldenBodies) {
  struct Case {
    const char* locale;
    report::VerificationResult result;
    const char* text;
  };
  // A passed result prints no deviations even though it has them. In a failed one a missing value
  // drops out with its label, while the slash belongs to the R10 and R20 entries: without R5 the
  // list opens with a slash, with R5 alone there is none. 0.1234 becomes 12.34 and prints as
  // 12.3%.
  const Case fot[] = {
      {"en-us", fotResult(true, 0.01, 0.02, 0.03),
       "On 03/05/2024 09:05 the resistance measurement of the handheld device with serial number "
       "ZUNO-VUB-000176 was checked against the reference load.\n\nResult: PASSED"},
      {"en-us", fotResult(false, std::nullopt, 0.1234, -0.2),
       "On 03/05/2024 09:05 the resistance measurement of the handheld device with serial number "
       "ZUNO-VUB-000176 was checked against the reference load.\n\nResult: FAILED ( / R10: 12.3% / "
       "R20: "
       "-20.0%)\n\nRepeat the verification. If it fails again, do not use the device for "
       "measurements and "
       "contact the service."},
      {"de-de", fotResult(false, 0.15, std::nullopt, std::nullopt),
       "Am 05.03.2024 09:05 wurde die Resistance-Messung des Handgeräts mit der Seriennummer "
       "ZUNO-VUB-000176 an der Referenzlast geprüft.\n\nErgebnis: NICHT BESTANDEN (R5: 15.0%)\n\n"
       "Wiederholen Sie die Prüfung. Schlägt sie erneut fehl, verwenden Sie das Gerät nicht für "
       "Messungen "
       "und wenden Sie sich an den Service."},
      {"zh-cn", fotResult(true, 0.01, 0.02, 0.03),
       "于 2024年03月05日 09点05分 对序列号为 ZUNO-VUB-000176 "
       "的手持设备的阻力测量进行了参考负载核查。\n\n结论: 通过"},
  };
  for (const Case& c : fot) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(fotVerificationText(c.result, "ZUNO-VUB-000176",
                                  report::Translate(report::ReportLocale(c.locale)), kCreated),
              c.text);
  }

  // The text comes in parts because the page sets them in separate boxes. The last field is the
  // bare verdict, which the page test further down expects on standard output.
  struct SpiroCase {
    const char* locale;
    report::VerificationResult result;
    const char* first;
    const char* conclusion;
    const char* action;
    const char* stdout_line;
  };
  // Unlike the FOT text, this one gives the date without the time. The passed German case is 10 mL
  // off in both directions, yet prints neither deviations nor an action. For 3.2 litres the
  // deviation is 0.2 / 3, printed as 6.7%, and 200mL.
  const SpiroCase spiro[] = {
      {"en-us", spiroResult(false, 2.85, 3.0),
       "On 03/05/2024 the volume measurement of the handheld device with serial number "
       "ZUNO-VUB-000176  "
       "was checked with a 3-liter calibration syringe. ",
       "Result: FAILED (Expiratory: -5.0%/-150mL -- Inspiratory: 0.0%/0mL)",
       " \r Repeat the verification. If it fails again, do not use the device for measurements and "
       "contact "
       "the service.",
       "Failed"},
      {"de-de", spiroResult(true, 3.01, 2.99),
       "Am 05.03.2024 wurde die Volumenmessung des Handgeräts mit der Seriennummer ZUNO-VUB-000176 "
       " mit "
       "einer 3-Liter-Kalibrierpumpe geprüft. ",
       "Ergebnis: BESTANDEN", "", "Bestanden"},
      {"zh-cn", spiroResult(false, 3.2, 3.0),
       "于 2024年03月05日 使用3升定标筒 对序列号为 ZUNO-VUB-000176  "
       "的手持设备的容积测量进行了核查。 ",
       "结论: 未通过 (Expiratory: 6.7%/200mL -- Inspiratory: 0.0%/0mL)",
       " \r 请重复核查。如再次未通过，请勿使用该设备进行测量，并联系服务部门。", "未通过"},
  };
  for (const SpiroCase& c : spiro) {
    SCOPED_TRACE(c.locale);
    auto t = spiroVerificationText(c.result, "ZUNO-VUB-000176",
                                   report::Translate(report::ReportLocale(c.locale)), kCreated);
    EXPECT_EQ(t.first, c.first);
    EXPECT_EQ(t.conclusion, c.conclusion);
    EXPECT_EQ(t.action, c.action);
    EXPECT_EQ(t.conclusion_line, c.stdout_line);
  }
}

TEST(VerificationTextTest, FooterLineRoundsTheTemperatureAndKeepsUnknownUnits) {
  const report::TextCatalog en = report::Translate(report::ReportLocale("en-us"));
  struct Case {
    double temperature;
    std::string unit;
    const char* line;
  };
  // 21.5 and 22.5 both print as 22 because ties go to the even number; rounding halves up would
  // turn the second into 23. 22.6 is no tie and shows that ordinary rounding still goes up.
  const Case cases[] = {
      {21.5, "CELCIUS", "Report ID: V1; Ambient temperature/pressure: 22°C/1013mbar; Mode: FOT_SF"},
      {22.5, "CELCIUS", "Report ID: V1; Ambient temperature/pressure: 22°C/1013mbar; Mode: FOT_SF"},
      {22.6, "CELCIUS", "Report ID: V1; Ambient temperature/pressure: 23°C/1013mbar; Mode: FOT_SF"},
      // a unit the catalogue has no entry for is printed as the device sent it
      {71.6, "FAHRENHEIT",
       "Report ID: V1; Ambient temperature/pressure: 72FAHRENHEIT/1013mbar; Mode: FOT_SF"},
  };
  for (const Case& c : cases) {
    const VerificationFooter f{kCreated, "V1", {c.unit, c.temperature}, {"mbar", false, 1013}};
    EXPECT_EQ(verificationFooterLine(en, f, "FOT_SF"), c.line);
  }
}

class VerificationReportTest : public testing::ReportTest {};

TEST_F(VerificationReportTest, TheFotPageAndItsQuickAnswer) {
  report::CalibrationReport r{fotResult(true, 0.01, 0.02, 0.03), std::nullopt, "ZUNO-VUB-000176",
                              quickOf("Fot", {}, "P")};
  // The first argument selects type testing, the second overrides the locale. With nullopt the
  // language is that of the verification in the visit.
  reportOutputs out =
      printVerificationReport(false, std::nullopt, visitOf({}, {verification()}), stepsWith(r));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(decoded(out, kQuick), "FOT verification: Passed");
  PdfFile pdf(decoded(out, kReport), "verification-fot");
  const auto info = pdf.info();
  EXPECT_EQ(info.pages, 1);
  EXPECT_NEAR(info.width_mm, 210, 0.1);
  EXPECT_NEAR(info.height_mm, 297, 0.1);
  // cairo may split a face into a WinAnsi and a CID subset; both are of the one face.
  for (const auto& f : pdf.fonts()) {
    // An embedded subset carries a tag and a plus sign before its face name. Searching from the
    // plus sign on also keeps the CJK face from matching, since its name goes on differently after
    // "NotoSans".
    EXPECT_NE(f.name.find("+NotoSans-Regular"), std::string::npos) << f.name;
    EXPECT_TRUE(f.embedded && f.subset) << f.name;
  }
  const auto words = pdf.words();
  // The word `text` whose top lies between y0 and y1.
  auto first = [&](const std::string& text, double y0 = 0,
                   double y1 = 297) -> const PdfFile::Word* {
    // Returns the first match in the order poppler lists the words, as a pointer into words, or
    // nullptr if there is none. That is why an ASSERT_NE stands before the first use of each
    // result.
    for (const auto& w : words) {
      if (w.text == text && w.y_min >= y0 && w.y_min <= y1) return &w;
    }
    return nullptr;
  };
  // Header: title at x 15, date ending at 195; body at (20, 30); footer at (20, 280).
  ASSERT_NE(first("Device"), nullptr);
  EXPECT_NEAR(first("Device")->x_min, 15, 0.4);
  // The date occurs twice on the page, so the height range picks the one meant: 10 to 20 is the
  // header, from 25 on the body. The header date is set flush right, hence the check of its right
  // edge.
  ASSERT_NE(first("03/05/2024", 10, 20), nullptr);
  EXPECT_NEAR(first("03/05/2024", 10, 20)->x_max, 195, 0.4);
  ASSERT_NE(first("On"), nullptr);
  EXPECT_NEAR(first("On")->x_min, 20, 0.4);
  ASSERT_NE(first("03/05/2024", 25), nullptr);  // the date in the body
  EXPECT_NEAR(first("03/05/2024", 25)->y_min, 30, 0.4);
  EXPECT_NEAR(first("On")->y_min, 30, 0.4);
  ASSERT_NE(first("PASSED"), nullptr);
  ASSERT_NE(first("Report"), nullptr);
  EXPECT_NEAR(first("Report")->x_min, 20, 0.4);
  EXPECT_NEAR(first("Report")->y_min, 280, 0.4);
  EXPECT_NE(pdf.text(1).find("Mode: FOT_SF"), std::string::npos);
  // The frame has its one rule at 20.
  auto page = pdf.raster(1);
  // Both probes lie at x 100. The second one would catch a further rule drawn across the page at
  // 40.
  EXPECT_TRUE(page.DarkNear(100, 20, 0.1));
  EXPECT_FALSE(page.DarkNear(100, 40, 0.3));
}

TEST_F(VerificationReportTest, TheSpirometryPageWritesItsConclusionToStandardOutput) {
  struct Case {
    const char* locale;
    report::VerificationResult result;
    report::QuickResponse quick;
    const char* stdout_line;
    const char* quick_text;
  };
  // Each case pairs its result with a quick answer by hand: the result gives the page and the
  // standard-output line, the quick answer its own text. The advice to repeat the check follows a
  // failure and is absent after a pass.
  const Case cases[] = {
      {"en", spiroResult(false, 2.85, 3.0), quickOf("Spiro", {""}, "F"), "Failed",
       "Spirometry verification:  Failed\nRepeat the verification. If it fails again, do not use "
       "the device "
       "for measurements and contact the service."},
      {"de", spiroResult(true, 3.0, 3.0), quickOf("Spiro", {""}, "P"), "Bestanden",
       "Spirometrie-Prüfung:  Bestanden"},
      {"zh", spiroResult(false, 3.2, 3.0), quickOf("Spiro", {""}, "F"), "未通过",
       "肺量计核查:  未通过\n请重复核查。如再次未通过，请勿使用该设备进行测量，并联系服务部门。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    report::CalibrationReport r{std::nullopt, c.result, "ZUNO-VUB-000176", c.quick};
    ::testing::internal::CaptureStdout();
    // Printing happens between the start of the capture and its reading, as GoogleTest allows one
    // capture of standard output at a time. The capture has to be read before the next case starts
    // another.
    reportOutputs out = printVerificationReport(
        false, std::nullopt, visitOf({}, {verification(c.locale)}), stepsWith(r));
    const std::vector<std::string> lines = plainLines(::testing::internal::GetCapturedStdout());
    // Exactly one plain line may appear. This is an ASSERT because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.stdout_line);
    EXPECT_EQ(decoded(out, kQuick), c.quick_text);
    PdfFile pdf(decoded(out, kReport), std::string("verification-spiro-") + c.locale);
    const auto words = pdf.words();
    // The three boxes start at page y 30, 45 and, for a failure, 55 (after two blanks).
    auto lineAt = [&](double y) {
      // A line counts as present if some word starts near the left edge of the box at x 20 and has
      // its top within 0.4 mm of y.
      for (const auto& w : words) {
        if (w.x_min > 19.6 && w.x_min < 23 && std::abs(w.y_min - y) < 0.4) return true;
      }
      return false;
    };
    EXPECT_TRUE(lineAt(30));
    EXPECT_TRUE(lineAt(45));
    // Checks both directions: a failure must have its third box, and a pass must leave that place
    // empty.
    EXPECT_EQ(lineAt(55), !c.result.Passed);
    const std::string text = pdf.text(1);
    EXPECT_NE(text.find("Mode: SPIRO"), std::string::npos) << text;
    for (const auto& f : pdf.fonts()) {
      // In the Chinese report every font must be the CJK face, so its Latin letters and digits
      // come from there as well.
      EXPECT_NE(f.name.find(std::string(c.locale) == "zh" ? "+NotoSansCJKsc-Regular"
                                                          : "+NotoSans-Regular"),
                std::string::npos)
          << f.name;
    }
  }
}

TEST_F(VerificationReportTest, TooFewStrokesAndNoSerial) {
  // Too few strokes: no body text, the footer with an empty mode, the quick answer says so.
  report::CalibrationReport strokes{std::nullopt, std::nullopt, "ZUNO-VUB-000176",
                                    quickOf("Spiro", {""}, "F", false)};
  reportOutputs out = printVerificationReport(false, std::nullopt, visitOf({}, {verification()}),
                                              stepsWith(strokes));
  EXPECT_EQ(decoded(out, kQuick), T(report::Translate(report::ReportLocale("en-us")),
                                    "Quality.NoUsableData.NotEnoughStrokes"));
  PdfFile pdf(decoded(out, kReport), "verification-strokes");
  std::string footer;
  // Rebuilds the footer from the words whose top lies at 280, joined by single blanks. With
  // neither result set the mode is empty, so the line ends right after "Mode:".
  for (const auto& w : pdf.words()) {
    if (std::abs(w.y_min - 280) < 0.4) footer += (footer.empty() ? "" : " ") + w.text;
  }
  EXPECT_TRUE(footer.ends_with("; Mode:")) << footer;
  EXPECT_EQ(pdf.text(1).find("On "), std::string::npos);

  // No serial: the frame and the header, nothing else.
  report::CalibrationReport no_serial{fotResult(true, 0, 0, 0), std::nullopt, std::nullopt,
                                      quickOf("Fot", {}, "P")};
  out = printVerificationReport(false, std::nullopt, visitOf({}, {verification()}),
                                stepsWith(no_serial));
  PdfFile empty(decoded(out, kReport), "verification-no-serial");
  // Comparing the whole text instead of searching it also rules out a footer and any part of the
  // body.
  EXPECT_EQ(empty.text(1), "Device Verification 03/05/2024");
}

TEST_F(VerificationReportTest, ALocaleOverrideGivesTheBritishDate) {
  report::CalibrationReport r{fotResult(true, 0, 0, 0), std::nullopt, "ZUNO-VUB-000176",
                              quickOf("Fot", {}, "P")};
  reportOutputs out =
      printVerificationReport(false, "en-gb", visitOf({}, {verification("de")}), stepsWith(r));
  PdfFile pdf(decoded(out, kReport), "verification-en-gb");
  EXPECT_NE(pdf.text(1).find("05/03/2024"), std::string::npos) << pdf.text(1);
}

TEST_F(VerificationReportTest, TypeTestingListsTheValuesWithoutAVerdict) {
  report::TypeTestingCalibrationReport values;
  // The order is R5, R10, R20, then X5, X10, X20. Z5 is the magnitude of both parts: the root of
  // 0.3² + 0.4² is 0.5, printed as 0.50. Without X10 there is no Z10, while R10 is still listed.
  values.Fot = report::TypeTestingVerificationResultFot{0.3, 0.28, 0.25, -0.4, std::nullopt, -0.1};
  values.Serial = "ZUNO-VUB-000176";
  struct Case {
    const char* name;
    report::CalibrationReport params;
    bool type_body;
  };
  // Type testing is requested in both cases, but the mode decides: FOT_SF lists the values,
  // FOT_PRN still gets the body with the verdict.
  const Case cases[] = {
      {"single frequency",
       {fotResult(true, 0, 0, 0, "FOT_SF"), std::nullopt, "ZUNO-VUB-000176", std::nullopt},
       true},
      {"pseudo-random noise: the verdict",
       {fotResult(true, 0, 0, 0, "FOT_PRN"), std::nullopt, "ZUNO-VUB-000176", std::nullopt},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerificationSteps steps = stepsWith(c.params);
    steps.TypeTestingCalibrationReportParameters = [&](const model::VisitOutput&) {
      return Result<report::TypeTestingCalibrationReport>(values);
    };
    reportOutputs out =
        printVerificationReport(true, std::nullopt, visitOf({}, {verification()}), steps);
    // The parameters carry no quick answer here, so the output has no entry for one.
    EXPECT_EQ(out.count(kQuick), 0u);
    PdfFile pdf(decoded(out, kReport), "verification-type");
    const std::string text = pdf.text(1);
    // The two comparisons with type_body make the bodies exclude each other: either the values are
    // listed and no verdict appears, or the reverse.
    EXPECT_EQ(text.find("Z5: 0.50 kPa*s/L") != std::string::npos, c.type_body) << text;
    EXPECT_EQ(text.find("PASSED") == std::string::npos, c.type_body) << text;
    if (c.type_body) {
      EXPECT_EQ(text.find("Z10:"), std::string::npos);  // X10 is missing
      EXPECT_NE(text.find("R10: 0.28 kPa*s/L"), std::string::npos);
      EXPECT_NE(text.find("Mode: FOT_SF"), std::string::npos);
    }
  }
}

TEST_F(VerificationReportTest, EveryFailingStepGivesTheFallbackReportAloneAndOneLogEntry) {
  report::CalibrationReport ok{fotResult(true, 0, 0, 0), std::nullopt, "ZUNO-VUB-000176",
                               quickOf("Fot", {}, "P")};
  struct Case {
    const char* step;
    bool type_testing;
    std::function<void(VerificationSteps&)> fail;
  };
  // Each case replaces one step with one that fails; step is the function name expected in the
  // log. The type-testing variants log under the same names as the normal ones, so the flag tells
  // those cases apart.
  const Case cases[] = {
      {"PrintVerificationReport.GetFont", false,
       [](VerificationSteps& s) {
         s.GetFont = [](const report::ReportLocale&) { return Result<FontFamily>(Error("boom")); };
       }},
      {"PrintVerificationReport.CalibrationReportParameters", false,
       [](VerificationSteps& s) {
         s.CalibrationReportParameters = [](auto&&) {
           return Result<report::CalibrationReport>(Error("boom"));
         };
       }},
      {"PrintVerificationReport.CalibrationReportParameters", true,
       [](VerificationSteps& s) {
         s.TypeTestingCalibrationReportParameters = [](auto&&) {
           return Result<report::TypeTestingCalibrationReport>(Error("boom"));
         };
       }},
      {"PrintVerificationReport.RenderVerificationBody", false,
       [](VerificationSteps& s) {
         s.RenderVerificationBody = [](auto&&...) { return Status(Error("boom")); };
       }},
      {"PrintVerificationReport.RenderVerificationBody", true,
       [](VerificationSteps& s) {
         s.RenderTypeTestingVerificationBody = [](auto&&...) { return Status(Error("boom")); };
       }},
      {"PrintVerificationReport.Close", false,
       [](VerificationSteps& s) {
         // Closing comes after the page has been drawn, so this case shows that a finished body is
         // discarded too.
         s.Close = [](PdfDocument&) { return Result<std::string>(Error("boom")); };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    VerificationSteps steps = stepsWith(ok);
    // Type testing needs parameters that succeed, or its body step would not be reached. This has
    // to come before c.fail, which may replace the same step and would otherwise be overwritten.
    steps.TypeTestingCalibrationReportParameters = [](auto&&) {
      return Result<report::TypeTestingCalibrationReport>(report::TypeTestingCalibrationReport{});
    };
    c.fail(steps);
    // Empties the log of entries from earlier cases, so that the later call returns what this
    // report logged and nothing else.
    Fresh();
    reportOutputs out =
        printVerificationReport(c.type_testing, std::nullopt, visitOf({}, {verification()}), steps);
    // The parameters do hold a quick answer, yet a failed report must come alone: no quick answer
    // may go out beside the fallback.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[kReport].value_or(""), fallbackReport());
    auto logged = Fresh();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].Level, "error");
    EXPECT_EQ(logged[0].FunctionName, c.step);
    EXPECT_EQ(logged[0].Message, "boom");
  }
  // No verification: the fallback, nothing logged.
  Fresh();
  // The visit holds a measurement but no verification. That yields the same fallback, but not as
  // an error, so the log stays empty.
  reportOutputs out = printVerificationReport(false, std::nullopt,
                                              visitOf({testing::measurement()}), stepsWith(ok));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[kReport].value_or(""), fallbackReport());
  EXPECT_TRUE(Fresh().empty());
}

}  // namespace
}  // namespace pyra::render
