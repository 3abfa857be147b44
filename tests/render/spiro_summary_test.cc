// The page-1 spirometry summary: the cell texts (the FVC and FEV1 changes in millilitres),
// and the table read back from the page: where each column puts its texts, which phases and
// columns appear, the rules and the models line.
#include "render/spiro/summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "render/spiro/spiro.h"
#include "render/spiro_fixture.h"

namespace pyra::render::spiro {
namespace {

using testing::drawnPage;
using testing::moduleInputs;
using testing::PdfFile;
using testing::WordsReading;

TEST(SpiroSummaryTest, ChangeTexts) {
  struct Case {
    double percent;
    const char* want;
  };
  for (const Case& c :
       {Case{7.8, "7"}, Case{-3.2, "-4"}, Case{150, ">100"}, Case{-100.4, "<-100"},
        Case{100, "100"}, Case{0, "0"}, Case{0.4, "0"}, Case{-0.4, "-1"}, Case{-12.3, "-13"}}) {
    EXPECT_EQ(changeText(c.percent), c.want) << c.percent;
  }
  EXPECT_EQ(pefChangeText(12.9), "/|12");
  EXPECT_EQ(pefChangeText(-250), "/|<-100");
  EXPECT_EQ(ratioChangeText(-1.55), "/|-1.6");
  EXPECT_EQ(ratioChangeText(2.25), "/|2.2");  // 2.25 is exact: %.1f rounds it to even
  EXPECT_EQ(ratioChangeText(0), "/|0");
  EXPECT_EQ(ratioChangeText(101), "/|>100");
  EXPECT_EQ(ratioChangeText(-101), "/|<-100");
}

TEST(SpiroSummaryTest, VolumeChangesInMillilitres) {
  // The difference arrives in litres: a gain of 0.25 L reads 250 mL.
  struct Case {
    std::optional<double> litres, percent;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {0.25, 7.8, "250|7"},        // the volume part, "|", the percent part
      {0.25, {}, "250|"},          // no percent: nothing after the bar
      {{}, 7.8, "|7"},             // no volume: nothing before it
      {{}, {}, {}},                // neither: no cell
      {-0.0424, -1.2, "-42|-2"},   // a loss
      {0.0005, 0.01, "1|0"},       // half a millilitre rounds away from zero
      {-0.0004, -0.01, "0|-1"},    // never "-0"
      {1.2345, 150, "1235|>100"},  // 1234.5 mL, away from zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(volumeChangeText(c.litres, c.percent), c.want);
  }
}

TEST(SpiroSummaryTest, ZscoreAndGradeTexts) {
  EXPECT_EQ(zscoreText({-1.234, {}}), "-1.23");
  EXPECT_EQ(zscoreText({-7.5, "<-6"}), "<-6");  // a tag wins over a value
  EXPECT_EQ(zscoreText({{}, ">2"}), ">2");
  EXPECT_EQ(zscoreText({}), "");
  EXPECT_EQ(gradesText(report::SpiroGrading{"A", "B"}), "A|B");
  EXPECT_EQ(gradesText(report::SpiroGrading{"A", {}}), std::nullopt);
  EXPECT_EQ(gradesText(std::nullopt), std::nullopt);
}

// A summary with both phases, references, z-scores, changes and grades.
moduleInputs summaryInputs(const std::string& locale = "en-us") {
  moduleInputs in(locale);
  in.spiro = testing::spiroParameters(in.catalog);
  report::SpiroReportParameters& p = *in.spiro;
  report::SpiroMetrics pre;
  pre.Processable = true;
  pre.NumberOfTrialsUsable = 2;
  pre.NumberOfTrialsAcceptable = 1;
  pre.Fvc = 9.5;  // printed whatever its size
  pre.Fev1 = 2.8123;
  pre.RFev1Fvc = 78.25;
  pre.Pef = 6.456;
  report::SpiroMetrics post = pre;
  post.NumberOfTrialsUsable = 0;
  post.NumberOfTrialsAcceptable = 3;
  post.Fvc = 3.75;
  post.Fev1 = report::missingValue;  // counts as absent
  p.Metrics.Pre = pre;
  p.Metrics.Post = post;
  p.Zscores.Pre = report::SpiroZScoresValues{};
  p.Zscores.Pre->Fvc = report::Zscore{-1.234, {}};
  p.Zscores.Pre->Pef = report::Zscore{{}, "<-6"};
  p.Zscores.Post = report::SpiroZScoresValues{};
  p.Zscores.Post->Fvc = report::Zscore{-1.234, {}};
  p.Zscores.Post->Fev1 = report::Zscore{};  // neither value nor tag: empty
  report::SpiroPrePost d;
  d.FvcMilliliter = 0.25;
  d.FvcPercent = 7.8;
  d.Fev1Milliliter = 0.1;
  d.RFev1FvcPercent = -1.55;
  d.PefPercent = 12.9;
  p.Diff.PrePost = d;
  report::SpiroGradings g;
  g.Pre = report::SpiroGrading{"A", "B"};
  g.Post = report::SpiroGrading{"A", "B"};
  p.Grading = g;
  return in;
}

PdfFile summaryPage(const moduleInputs& in, double shift, const std::string& name) {
  return drawnPage(
      [&](Surface& page) {
        EXPECT_TRUE(RenderSummary(Context::Module(page, 10, 140 - shift), in.Args(), shift).ok());
      },
      name);
}

TEST(SpiroSummaryTest, CellsStandWhereTheirColumnsPutThem) {
  const PdfFile pdf = summaryPage(summaryInputs(), 0, "spiro-summary");
  const std::vector<PdfFile::Word> words = pdf.words();
  // Module origin (10, 140): a cell of column x and row y ends its text at page y
  // 140 + y + 20; columns as page x: left edge 10 + x, right edge 20 + x, centre 15 + x.
  struct Cell {
    const char* text;
    int nth;  // which of the words reading `text`, in reading order
    std::optional<double> left, right, centre;
    double bottom;
  };
  const Cell cells[] = {
      {"FVC", 0, 73, {}, {}, 156},
      {"[L]", 0, 86, {}, {}, 155.7},
      {"FEV1/FVC", 0, 73, {}, {}, 164},
      {"(FEV1|FVC)", 0, 86, {}, {}, 171.7},
      {"Pred.", 0, {}, 109, {}, 148},
      {"3.60", 0, {}, 109, {}, 156},  // predicted FVC, right-aligned
      {"2.90", 0, {}, 123, {}, 156},  // its LLN, right-aligned with a 2 mm indent
      {"81.2", 0, {}, 109, {}, 164},  // the FEV1/FVC fraction as percent
      {"70.0", 0, {}, 123, {}, 164},
      {"LLN", 0, {}, {}, 118, 148},
      {"PRE", 0, {}, {}, 132, 148},
      {"(3)", 0, {}, {}, 132, 152},    // two usable and one acceptable
      {"9.50", 0, {}, 137, {}, 156},   // best FVC of 9.5 L, printed all the same
      {"78.2", 0, {}, 137, {}, 164},   // FEV1/FVC as it comes, one decimal
      {"A|B", 0, {}, {}, 132, 172},    // PRE grades centred
      {"-1.23", 0, {}, 151, {}, 156},  // PRE z-score right-aligned
      {"<-6", 0, {}, 151, {}, 168},
      {"POST", 0, {}, {}, 160, 148},
      {"3.75", 0, {}, 165, {}, 156},
      {"A|B", 1, {}, 165, {}, 172},    // POST grades right-aligned
      {"-1.23", 1, {}, {}, 175, 156},  // POST z-score centred
      {"Change", 0, {}, {}, 189, 148},
      {"[mL|%]", 0, {}, {}, 189, 152},
      {"250|7", 0, {}, {}, 189, 156},  // 0.25 L more FVC: 250 mL
      {"100|", 0, {}, {}, 189, 160},   // FEV1 without its percent part
      {"/|-1.6", 0, {}, {}, 189, 164},
      {"/|12", 0, {}, {}, 189, 168},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(std::string(c.text) + " #" + std::to_string(c.nth));
    const auto found = WordsReading(words, c.text);
    ASSERT_GT(found.size(), static_cast<size_t>(c.nth));
    const PdfFile::Word& w = found[static_cast<size_t>(c.nth)];
    if (c.left) {
      EXPECT_NEAR(w.x_min, *c.left, 0.4);
    }
    if (c.right) {
      EXPECT_NEAR(w.x_max, *c.right, 0.4);
    }
    if (c.centre) {
      EXPECT_NEAR((w.x_min + w.x_max) / 2, *c.centre, 0.4);
    }
    EXPECT_NEAR(w.y_max, c.bottom, 0.8);
  }
  // The POST FEV1 is missingValue and its z-score has neither value nor tag: there are two
  // FEV1 z-scores headers but only the PRE FEV1 value.
  EXPECT_EQ(WordsReading(words, "2.81").size(), 1u);
  EXPECT_EQ(WordsReading(words, "Z-").size(), 2u);
  // The longest row header ends before its unit begins.
  const auto ratio = WordsReading(words, "FEV1/FVC"), percent = WordsReading(words, "[%]");
  ASSERT_FALSE(ratio.empty());
  ASSERT_FALSE(percent.empty());
  EXPECT_LT(ratio[0].x_max, percent[0].x_min);
  // The models line under the quality row.
  const auto models = WordsReading(words, "Reference");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_NEAR(models[0].x_min, 73, 0.4);
  EXPECT_NEAR(models[0].y_min, 172, 0.6);
  EXPECT_NE(pdf.text(1).find("Reference equations: GLI-2012 (3-95 yrs)"), std::string::npos);

  // Rules at module y 12 to 28 from x 61 to 189: page y 152 to 168, x 71 to 199.
  const std::vector<double> rows = pdf.raster(1).DarkRows(72, 198);
  ASSERT_EQ(rows.size() > 0, true);
  for (double y : {152.0, 156.0, 160.0, 164.0, 168.0}) {
    bool found = false;
    for (double r : rows) found = found || std::abs(r - y) < 0.3;
    EXPECT_TRUE(found) << y;
  }
  for (double r : rows) EXPECT_LT(r, 168.5) << "no rule under the quality row";
}

TEST(SpiroSummaryTest, OnlyProcessablePhasesAndPresentChangesAreDrawn) {
  moduleInputs in = summaryInputs();
  in.spiro->Metrics.Post->Processable = false;
  in.spiro->Diff.PrePost.reset();
  const std::string text = summaryPage(in, 0, "spiro-summary-pre").text(1);
  EXPECT_NE(text.find("PRE (3)"), std::string::npos) << text;
  EXPECT_EQ(text.find("POST"), std::string::npos) << text;
  EXPECT_EQ(text.find("3.75"), std::string::npos) << text;
  EXPECT_EQ(text.find("Change"), std::string::npos) << text;
  EXPECT_EQ(text.find("250|7"), std::string::npos) << text;

  in.spiro->Metrics.Pre->Processable = false;
  const PdfFile none = summaryPage(in, 0, "spiro-summary-none");
  EXPECT_EQ(none.text(1), "");
  EXPECT_TRUE(none.raster(1).DarkRows(72, 198).empty()) << "not even the rules";
}

// Where a bar's texts land: a drawing point (u, v) of a bar placed at (79, y) lies at page
// (79 + 0.93 u, 297 - y - 0.93 v).
double barX(double u) { return 79 + 0.93 * u; }
double barTop(double y, double v) { return 297 - y - 0.93 * v; }

TEST(SpiroSummaryTest, ZscoreBarsBelowTheTable) {
  struct Word {
    const char* text;
    int nth;
    double centre, top;
  };
  {
    const std::vector<PdfFile::Word> words =
        summaryPage(summaryInputs(), 0, "spiro-summary-bars").words();
    // FVC, FEV1 and PEF have a z-score; FEV1/FVC has none and no change input: no bar.
    EXPECT_EQ(WordsReading(words, "FEV1/FVC").size(), 1u);
    for (const Word& w :
         {Word{"FVC", 1, barX(-2.5), barTop(101, 16)}, Word{"FEV1", 1, barX(-2.5), barTop(91, 16)},
          Word{"PEF", 1, barX(-2.5), barTop(81, 16)},
          // The caption over the first bar only, beside the table's header.
          Word{"LLN", 1, barX(62), barTop(101, 22)},
          // The FVC change, 7.8 %, beside its bar.
          Word{"7%", 0, barX(121), barTop(101, 16)}}) {
      SCOPED_TRACE(w.text);
      const auto found = WordsReading(words, w.text);
      ASSERT_EQ(found.size(), static_cast<size_t>(w.nth) + 1);
      const PdfFile::Word& f = found.back();
      EXPECT_NEAR((f.x_min + f.x_max) / 2, w.centre, 0.4);
      EXPECT_NEAR(f.y_min, w.top, 0.6);
    }
    // The PEF and FEV1/FVC bars take no change, whatever the table shows.
    EXPECT_TRUE(WordsReading(words, "12%").empty());
    // Inverse scales: -5 ... 2 in each of the three bars.
    EXPECT_EQ(WordsReading(words, "-5").size(), 3u);
  }
  {
    // Alone on page 1 (shift 90) the bars stand 90 mm higher; FEV1/FVC's label moves 5 mm
    // further left.
    moduleInputs in = summaryInputs();
    in.spiro->Zscores.Pre->RFev1Fvc = report::Zscore{0.5, {}};
    const PdfFile pdf = summaryPage(in, 90, "spiro-summary-bars-alone");
    const std::vector<PdfFile::Word> words = pdf.words();
    for (const Word& w : {Word{"FVC", 1, barX(-2.5), barTop(191, 16)},
                          Word{"FEV1/FVC", 1, barX(-7.5), barTop(161, 16)}}) {
      SCOPED_TRACE(w.text);
      const auto found = WordsReading(words, w.text);
      ASSERT_EQ(found.size(), static_cast<size_t>(w.nth) + 1);
      EXPECT_NEAR((found.back().x_min + found.back().x_max) / 2, w.centre, 0.4);
      EXPECT_NEAR(found.back().y_min, w.top, 0.6);
    }
    // The bands of the FVC bar: red at z = -5, green at z = 1 (0.93 x 14.06 mm tall).
    const PdfFile::Raster r = pdf.raster(1);
    const double band = 297 - 191 - 0.93 * 12.4;
    EXPECT_EQ(r.At(barX(17.559 + 1), band), 0xfa1e25u);
    EXPECT_EQ(r.At(barX(95.309 + 1), band), 0x3eb812u);
  }
}

TEST(SpiroSummaryTest, ChineseHeadersFitTheirCells) {
  // The longest catalogue texts of the header cells stay in one line of their column.
  const std::vector<PdfFile::Word> words =
      summaryPage(summaryInputs("zh-cn"), 90, "spiro-summary-zh").words();
  for (const char* header : {"预计值", "下限", "舒张前", "舒张后", "评分", "变化", "[mL|%]"}) {
    SCOPED_TRACE(header);
    const auto found = WordsReading(words, header);
    ASSERT_FALSE(found.empty());
    for (const PdfFile::Word& w : found) EXPECT_LT(w.x_max - w.x_min, 10.5);
  }
}

}  // namespace
}  // namespace pyra::render::spiro
