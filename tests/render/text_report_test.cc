// The plain-text report: golden texts in three languages, and the rules that leave lines and
// parentheses out.
#include "render/text_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/report_fixture.h"
#include "render/texts.h"
#include "report/assembly/assembly.h"

namespace pyra::render {
namespace {

using report::missingValue;

// A metric with nothing but its value set; given missingValue, it makes the parameter's line
// disappear from the report.
report::FotMetric mean(double v) {
  report::FotMetric m;
  m.Value = v;
  return m;
}

// A z-score without a tag. An empty or infinite value then prints as "-".
report::Zscore z(std::optional<double> v) { return report::Zscore{v, std::nullopt}; }

// Both limits are kept, but a line prints the one that matters for its parameter: the upper one
// for R5 (0.45), the lower one for X5 (-0.20). Mind the order of the arguments, upper before
// lower.
model::FotReferenceValue fotRef(double pred, double uln, double lln) {
  model::FotReferenceValue r;
  r.Pred = pred;
  r.Uln = uln;
  r.Lln = lln;
  return r;
}

// Spirometry gets a lower limit here and no upper one; it is what the golden lines print as the
// limit of normal.
model::SpiroReferenceValueLlnLS spiroRef(double pred, double lln) {
  model::SpiroReferenceValueLlnLS r;
  r.Pred = pred;
  r.LLN = lln;
  return r;
}

// Printed under the reference equations as the name with the scope in parentheses.
model::ReferenceValuesModels referenceModel(std::string name, std::string scope) {
  model::ReferenceValuesModels m;
  m.Name = std::move(name);
  m.Scope = std::move(scope);
  return m;
}

// FOT before and after the bronchodilator, with references and changes.
report::FotReportParameters fotParams(const report::TextCatalog& catalog) {
  // Shared by the golden tests and those that remove single records from their own copy. Some
  // numbers carry more decimals than the report prints, so rounding is tested: 0.2649 prints as
  // 0.26 and 0.5555 as 0.56.
  report::FotReportParameters p = report::newFotReportParameters(catalog);
  p.References.emplace();
  p.References->Models = {referenceModel("FOT model A", "adults")};
  // Refers into the optional filled above, so it must be bound after emplace, and a later emplace
  // or reset would leave it dangling.
  auto& v = p.References->Values;
  v.R5 = fotRef(0.30, 0.45, 0.15);
  v.R20 = fotRef(0.25, 0.38, 0.12);
  v.DR5R20 = fotRef(0.05, 0.10, 0.0);
  v.X5 = fotRef(-0.10, 0.0, -0.20);
  v.Ax5 = fotRef(0.30, 0.90, 0.0);
  v.Fres = fotRef(12.0, 18.5, 6.0);
  auto& pre = p.Metrics.Pre.emplace();
  pre.Mean.R5 = mean(0.3512);
  pre.Mean.R20 = mean(0.2649);
  pre.Mean.DR5R20 = mean(0.0863);
  pre.Mean.X5 = mean(-0.1234);
  pre.Mean.Ax5 = mean(0.5555);
  pre.Mean.Fres = mean(missingValue);  // its line is left out
  auto& zpre = p.Zscores.Pre.emplace();
  zpre.R5 = z(0.41);
  zpre.R20 = report::Zscore{std::nullopt, ">6"};  // a tag without a value prints "-"
  zpre.DR5R20 = z(0.8);
  zpre.X5 = z(-1.15);
  zpre.Ax5 = z(1.2);
  auto& post = p.Metrics.Post.emplace();
  post.Mean.R5 = mean(0.30);
  post.Mean.R20 = mean(0.25);
  post.Mean.DR5R20 = mean(0.05);
  post.Mean.X5 = mean(-0.10);
  post.Mean.Ax5 = mean(0.40);
  post.Mean.Fres = mean(13.2);
  auto& zpost = p.Zscores.Post.emplace();
  zpost.R5 = z(0.1);
  zpost.R20 = z(0.2);
  zpost.DR5R20 = z(0.0);
  zpost.X5 = z(-0.5);
  zpost.Ax5 = z(0.4);
  zpost.Fres = z(0.3);
  auto& diff = p.Diff.PrePost.emplace();
  // The changes are handed over, not worked out from the means by the report, but agree with them:
  // (0.30 - 0.3512) / 0.3512 is -14.58 %. R20 is marked missing, DR5R20 and Fres are left unset;
  // all three print "-".
  diff.R5 = -14.58;
  diff.R20 = missingValue;
  diff.X5 = 18.9;
  diff.Ax5 = -28.0;
  return p;
}

report::SpiroReportParameters spiroParams(const report::TextCatalog& catalog) {
  report::SpiroReportParameters p = report::newSpiroReportParameters(catalog);
  p.References.emplace();
  p.References->Models = {referenceModel("Spirometry model B", "3-95 years")};
  auto& v = p.References->Values;
  v.Fvc = spiroRef(3.8, 3.0);
  v.Fev1 = spiroRef(3.1, 2.4);
  // References hold this ratio as a fraction, the metrics below as a percentage. The report scales
  // the reference by 100: 0.82 and 0.70 print as 82.00 and 70.00 beside 74.29.
  v.RFev1Fvc = spiroRef(0.82, 0.70);
  // None of these numbers reaches the golden text: before the bronchodilator PEF has no z-score,
  // so no parenthesis, and after it the value is missing, so no line.
  v.Pef = model::SpiroReferenceValueLlnSd{5.2, "", 7.0, 1.0};
  auto& pre = p.Metrics.Pre.emplace();
  pre.Fvc = 3.5;
  pre.Fev1 = 2.6;
  pre.RFev1Fvc = 74.2857;
  pre.Pef = 6.1;
  auto& zpre = p.Zscores.Pre.emplace();
  zpre.Fvc = z(-0.7);
  zpre.Fev1 = z(-1.1);
  zpre.RFev1Fvc = z(-0.9);  // no PEF z-score: no parenthesis on that line
  auto& post = p.Metrics.Post.emplace();
  post.Fvc = 3.9;
  post.Fev1 = 3.0;
  post.RFev1Fvc = 76.92;
  post.Pef = missingValue;
  auto& zpost = p.Zscores.Post.emplace();
  zpost.Fvc = z(0.2);
  zpost.Fev1 = z(-0.2);
  zpost.RFev1Fvc = z(-0.6);
  auto& diff = p.Diff.PrePost.emplace();
  // From 3.5 to 3.9 L is 0.4 / 3.5, or 11.43 %. The FEV1 changes stay unset and print as "-%|-mL".
  diff.FvcPercent = 11.43;
  diff.FvcMilliliter = 0.4;  // litres: a gain of 400 mL
  return p;
}

// The BMI is set although the patient line leaves it out, so the golden text would show it if that
// changed.
summaryTexts allTexts() {
  summaryTexts t;
  t.ageText = "45.3";
  t.genderText = "Female";
  t.heightText = "168 CM";
  t.weightText = "61.5 KG";
  t.bmiText = "21.8";
  t.ethnicityText = "Caucasian";
  t.interpretationText = "Mild obstruction.";
  t.severityText = "mild";
  t.bdResponseText = "positive";
  return t;
}

// The report prints 09:05, the clock time in this offset, not the 08:05 of UTC.
const Time kCreated = testing::at("2024-03-05T09:05:00+01:00");

// The whole text is compared, so order and blank lines count: both modules before the
// bronchodilator, then both after it, then the quality text and the reference models. The two
// modules share one models heading, and there is no line break at the end.
TEST(TextReportTest, GoldenFullReportInUsEnglish) {
  const report::TextCatalog c = report::Translate(report::ReportLocale("en-us"));
  const model::MeasurementOutput m = testing::measurement();
  // The quality text here begins with a line break, which makes the blank line above it; the
  // German and Chinese cases pass one without, and it follows the last parameter line directly.
  const std::string text = GetClipboard(
      fotParams(c), spiroParams(c), &m, std::nullopt,
      "\nQuality grade B: repeatable trials; the results are reliable.", c, allTexts(), kCreated);
  EXPECT_EQ(text,
            "Lung Function Report PAT-0042 03/05/2024 09:05\n"
            "45.3, Female, 168 CM, 61.5 KG, Caucasian\n"
            "Mild obstruction.\n"
            "Severity: mild\n"
            "BD response: positive\n"
            "\n"
            "OSCILLOMETRY\n"
            "Parameter [unit]: value (predicted|limit of normal|z-score)\n"
            "R5 [kPa*s/L]: 0.35 (0.30|0.45|0.41)\n"
            "R20 [kPa*s/L]: 0.26 (0.25|0.38|-)\n"
            "R5-20 [kPa*s/L]: 0.09 (0.05|0.10|0.80)\n"
            "X5 [kPa*s/L]: -0.12 (-0.10|-0.20|-1.15)\n"
            "AX [kPa/L]: 0.56 (0.30|0.90|1.20)\n"
            "\n"
            "SPIROMETRY\n"
            "Parameter [unit]: value (predicted|limit of normal|z-score)\n"
            "FVC [L]: 3.50 (3.80|3.00|-0.70)\n"
            "FEV1 [L]: 2.60 (3.10|2.40|-1.10)\n"
            "FEV1/FVC [%]: 74.29 (82.00|70.00|-0.90)\n"
            "PEF [L/s]: 6.10\n"
            "\n"
            "OSCILLOMETRY post-bronchodilator\n"
            "Parameter [unit]: value (predicted|limit of normal|z-score|change from PRE)\n"
            "R5 [kPa*s/L]: 0.30 (0.30|0.45|0.10|-14.58)\n"
            "R20 [kPa*s/L]: 0.25 (0.25|0.38|0.20|-)\n"
            "R5-20 [kPa*s/L]: 0.05 (0.05|0.10|0.00|-)\n"
            "X5 [kPa*s/L]: -0.10 (-0.10|-0.20|-0.50|18.90)\n"
            "AX [kPa/L]: 0.40 (0.30|0.90|0.40|-28.00)\n"
            "Fres [1/s]: 13.20 (12.00|18.50|0.30|-)\n"
            "\n"
            "SPIROMETRY post-bronchodilator\n"
            "Parameter [unit]: value (predicted|limit of normal|z-score|change from PRE)\n"
            "FVC [L]: 3.90 (3.80|3.00|0.20|11.43%;400.00mL)\n"
            "FEV1 [L]: 3.00 (3.10|2.40|-0.20|-%|-mL)\n"
            "FEV1/FVC [%]: 76.92 (82.00|70.00|-0.60)\n"
            "\n"
            "Quality grade B: repeatable trials; the results are reliable.\n"
            "\n"
            "Reference equations:\n"
            "FOT model A (adults)\n"
            "Spirometry model B (3-95 years)");
}

// The language changes headings, legends and the date pattern, while parameter names, units and
// numbers stay: German prints 0.35 with a point, not a comma.
TEST(TextReportTest, GoldenReportsInGermanAndChinese) {
  struct Case {
    const char* locale;
    const char* text;
  };
  // FOT before the bronchodilator only, the patient texts without a BMI line, no
  // interpretation; the German block heading is upper-cased, the Chinese one has no case.
  const Case cases[] = {
      {"de-de",
       "Lungenfunktionsbefund PAT-0042 05.03.2024 09:05\n"
       "45.3, weiblich, 168 CM, 61.5 KG, Kaukasisch\n"
       "\n"
       "OSZILLOMETRIE\n"
       "Parameter [Einheit]: Wert (Soll|Normgrenze|Z-Score)\n"
       "R5 [kPa*s/L]: 0.35 (0.30|0.45|0.41)\n"
       "R20 [kPa*s/L]: 0.26 (0.25|0.38|-)\n"
       "R5-20 [kPa*s/L]: 0.09 (0.05|0.10|0.80)\n"
       "X5 [kPa*s/L]: -0.12 (-0.10|-0.20|-1.15)\n"
       "AX [kPa/L]: 0.56 (0.30|0.90|1.20)\n"
       "Keine verwertbaren Daten.\n"
       "\n"
       "Referenzgleichungen:\n"
       "FOT model A (adults)"},
      {"zh-cn",
       "肺功能报告 PAT-0042 2024年03月05日 09点05分\n"
       "45.3, 女, 168 CM, 61.5 KG, 白种人\n"
       "\n"
       "强迫振荡\n"
       "参数 [单位]：测量值 (预计值|正常值界限|Z评分)\n"
       "R5 [kPa*s/L]: 0.35 (0.30|0.45|0.41)\n"
       "R20 [kPa*s/L]: 0.26 (0.25|0.38|-)\n"
       "R5-20 [kPa*s/L]: 0.09 (0.05|0.10|0.80)\n"
       "X5 [kPa*s/L]: -0.12 (-0.10|-0.20|-1.15)\n"
       "AX [kPa/L]: 0.56 (0.30|0.90|1.20)\n"
       "无可用数据。\n"
       "\n"
       "参考方程：\n"
       "FOT model A (adults)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const report::TextCatalog catalog = report::Translate(report::ReportLocale(c.locale));
    report::FotReportParameters fot = fotParams(catalog);
    // The z-scores and changes after the bronchodilator stay in place: the block follows the
    // metrics, and is gone without them.
    fot.Metrics.Post.reset();
    const model::MeasurementOutput m = testing::measurement();
    summaryTexts texts;
    texts.ageText = "45.3";
    // Patient words are taken from the catalog here because GetClipboard prints the summary texts
    // as they are handed over.
    texts.genderText = T(catalog, "Patient.Genders.Female");
    texts.heightText = "168 CM";
    texts.weightText = "61.5 KG";
    texts.ethnicityText = T(catalog, "Patient.Ethnicities.CAUC");
    EXPECT_EQ(GetClipboard(fot, std::nullopt, &m, std::nullopt, T(catalog, "Quality.NoUsableData"),
                           catalog, texts, kCreated),
              c.text);
  }
}

// Takes records away and checks what disappears with each: a line, a parenthesis, a heading or a
// whole block.
TEST(TextReportTest, AbsentRecordsRemoveTheirLinesAndParentheses) {
  const report::TextCatalog c = report::Translate(report::ReportLocale("en-us"));
  const model::MeasurementOutput with_id = testing::measurement();
  model::MeasurementOutput without_id = testing::measurement();
  without_id.Patient.Id.clear();

  // No patient id: the marker stays; no patient texts: no patient line.
  std::string text =
      GetClipboard(std::nullopt, std::nullopt, &without_id, std::nullopt, "", c, {}, kCreated);
  EXPECT_EQ(text, "Lung Function Report {Pat-Id} 03/05/2024 09:05");
  text = GetClipboard(std::nullopt, std::nullopt, nullptr, std::nullopt, "", c, {}, kCreated);
  // 21 is the length of "Lung Function Report " with its blank, so a missing measurement gives the
  // same marker in the same place as an empty patient id.
  EXPECT_EQ(text.find("{Pat-Id}"), 21u);

  // Only the BMI set, which the line does not print: no empty patient line.
  summaryTexts bmi_only;
  bmi_only.bmiText = "21.8";
  text =
      GetClipboard(std::nullopt, std::nullopt, &with_id, std::nullopt, "", c, bmi_only, kCreated);
  EXPECT_EQ(text, "Lung Function Report PAT-0042 03/05/2024 09:05");

  // References absent: no parenthesis anywhere, and no models heading with nothing under it.
  report::FotReportParameters fot = fotParams(c);
  // The z-scores and changes are still there, so this shows that a parenthesis needs the
  // references. The model names live in the same record and go with it.
  fot.References.reset();
  text = GetClipboard(fot, std::nullopt, &with_id, std::nullopt, "", c, {}, kCreated);
  EXPECT_NE(text.find("R5 [kPa*s/L]: 0.35\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '('), 2) << text;  // the two legends' own
  EXPECT_EQ(text.find("Reference equations"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\nFres [1/s]: 13.20")) << text;

  // Parameters without any phase: no block and no models heading.
  report::SpiroReportParameters empty = report::newSpiroReportParameters(c);
  text = GetClipboard(std::nullopt, empty, &with_id, std::nullopt, "", c, {}, kCreated);
  EXPECT_EQ(text.find("Reference equations"), std::string::npos);
  EXPECT_EQ(text.find("SPIROMETRY"), std::string::npos);

  // Metrics without z-scores: no block.
  report::FotReportParameters no_z = fotParams(c);
  // A whole z-score record missing removes the block, whereas one missing z-score, as for PEF in
  // spiroParams, costs just that line's parenthesis. The models are listed all the same, since the
  // references are still there.
  no_z.Zscores.Pre.reset();
  no_z.Zscores.Post.reset();
  text = GetClipboard(no_z, std::nullopt, &with_id, std::nullopt, "", c, {}, kCreated);
  EXPECT_EQ(text.find("OSCILLOMETRY"), std::string::npos);
  EXPECT_NE(text.find("FOT model A (adults)"), std::string::npos);
}

// Calls the section functions directly with an empty change record. The change column then stays,
// filled with "-", whereas the lines before the bronchodilator in the golden text have no such
// column. FEV1/FVC has none in either phase.
TEST(TextReportTest, PostLinesWithoutAChangeRecord) {
  const report::TextCatalog c = report::Translate(report::ReportLocale("en-us"));
  report::FotReportParameters fot = fotParams(c);
  fot.Diff.PrePost.reset();
  const std::string fot_block = composeFotMetricsClipboardSection(
      *fot.Metrics.Post, fot.Zscores.Post, fot, report::FotPrePost{});
  EXPECT_EQ(fot_block,
            "R5 [kPa*s/L]: 0.30 (0.30|0.45|0.10|-)\n"
            "R20 [kPa*s/L]: 0.25 (0.25|0.38|0.20|-)\n"
            "R5-20 [kPa*s/L]: 0.05 (0.05|0.10|0.00|-)\n"
            "X5 [kPa*s/L]: -0.10 (-0.10|-0.20|-0.50|-)\n"
            "AX [kPa/L]: 0.40 (0.30|0.90|0.40|-)\n"
            "Fres [1/s]: 13.20 (12.00|18.50|0.30|-)");
  report::SpiroReportParameters spiro = spiroParams(c);
  const std::string spiro_block = composeSpiroMetricsClipboardSection(
      *spiro.Metrics.Post, spiro.Zscores.Post, spiro, report::SpiroPrePost{});
  EXPECT_EQ(spiro_block,
            "FVC [L]: 3.90 (3.80|3.00|0.20|-%|-mL)\n"
            "FEV1 [L]: 3.00 (3.10|2.40|-0.20|-%|-mL)\n"
            "FEV1/FVC [%]: 76.92 (82.00|70.00|-0.60)");
  // A block without lines is empty.
  EXPECT_EQ(composeSpiroMetricsClipboardSection(report::SpiroMetrics{}, std::nullopt, spiro,
                                                std::nullopt),
            "");
}

// A value that is not finite never prints as "inf" or "nan": an infinite z-score prints the
// tag its record holds, as the PDF does, or "-" without one; such a change prints as absent.
TEST(TextReportTest, NumbersThatAreNotFinitePrintAsTagOrAbsent) {
  const report::TextCatalog c = report::Translate(report::ReportLocale("en-us"));
  const double inf = std::numeric_limits<double>::infinity();
  report::FotReportParameters fot = fotParams(c);
  fot.Zscores.Post->R5 = report::Zscore{inf, ">6"};  // a predicted R5 of 0
  // An infinite value without a tag; R5 above has one and prints it. In fotParams R20 has a tag
  // but no value and prints "-", so a tag stands in for an infinite value, not for an absent one.
  fot.Zscores.Post->X5 = z(-inf);
  fot.Diff.PrePost->R5 = inf;  // PRE values below 0.005 keep such changes
  fot.Diff.PrePost->X5 = std::nan("");
  const std::string block =
      composeFotMetricsClipboardSection(*fot.Metrics.Post, fot.Zscores.Post, fot, fot.Diff.PrePost);
  EXPECT_NE(block.find("R5 [kPa*s/L]: 0.30 (0.30|0.45|>6|-)\n"), std::string::npos) << block;
  EXPECT_NE(block.find("X5 [kPa*s/L]: -0.10 (-0.10|-0.20|-|-)\n"), std::string::npos) << block;

  report::SpiroReportParameters spiro = spiroParams(c);
  spiro.Zscores.Post->Fvc = z(inf);
  spiro.Diff.PrePost->FvcPercent = -inf;
  spiro.Diff.PrePost->FvcMilliliter = std::nan("");
  // The 30 characters end just after the semicolon. Changes that are set, finite or not, keep that
  // separator between percent and volume; unset ones print as "-%|-mL".
  EXPECT_EQ(composeSpiroMetricsClipboardSection(*spiro.Metrics.Post, spiro.Zscores.Post, spiro,
                                                spiro.Diff.PrePost)
                .substr(0, 30),
            "FVC [L]: 3.90 (3.80|3.00|-|-%;");
}

}  // namespace
}  // namespace pyra::render
