// The spirometry details table read back from the page: which trials each phase shows and
// where, the best values in blue, the display limits of the best columns, the cell formats,
// dates in the language's layout, and the footnotes with the reduced-list and left-out
// notes.
#include <gtest/gtest.h>

#include <algorithm>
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

// Module origin (0, 125), as on page 1 of a spirometry-only report.
constexpr double kOriginY = 125;
const double kRows[] = {-8, -4, 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64};
const double kColumns[] = {13,  28,  36,  46,  56,  65,  75,  85,  95,
                           105, 115, 127, 136, 146, 156, 166, 176, 186};
double bottomOf(int row) { return kOriginY + kRows[row] + 20; }

PdfFile detailsPage(const moduleInputs& in, bool noTitle, const std::string& name) {
  return drawnPage(
      [&](Surface& page) {
        EXPECT_TRUE(RenderDetails(Context::Module(page, 0, kOriginY), in.Args(), noTitle).ok());
      },
      name);
}

// The words of the header band (row 0) between two page x, left to right.
std::vector<std::string> headerRow(const std::vector<PdfFile::Word>& words, double x0, double x1) {
  std::vector<PdfFile::Word> row;
  for (const PdfFile::Word& w : words) {
    if (w.x_min >= x0 && w.x_max <= x1 && std::abs(w.y_max - bottomOf(0)) < 0.8) row.push_back(w);
  }
  std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.x_min < b.x_min; });
  std::vector<std::string> out;
  for (const PdfFile::Word& w : row) out.push_back(w.text);
  return out;
}

// n trials of FVC 3.0 + 0.1 i, PEF 6 + 0.1 i; the phase's best indices all at `best`.
report::SpiroMetrics trials(int n, int64_t best = 0) {
  std::vector<report::SpiroTrial> all;
  for (int i = 0; i < n; ++i) all.push_back(testing::trial(3.0 + 0.1 * i, 6 + 0.1 * i));
  report::SpiroMetrics m = testing::phase(std::move(all));
  m.BestFvcIndex = m.BestFev1Index = m.BestIvcIndex = m.BestPefIndex = m.BestFef2575Index =
      m.BestFef75Index = best;
  return m;
}

TEST(SpiroDetailsTest, SevenTrialsShowTheSixBestAndCountOneLeftOut) {
  moduleInputs in;
  in.spiro = testing::spiroParameters(in.catalog);
  report::SpiroMetrics m = trials(7);
  // Every best value from another trial; the seventh trial was measured beyond the range.
  m.BestFvcIndex = 0;
  m.BestFev1Index = 1;
  m.BestIvcIndex = 2;
  m.BestPefIndex = 3;
  m.BestFef2575Index = 4;
  m.BestFef75Index = 5;
  m.Trials.All[6].Acceptability.VolumeRange = false;
  in.spiro->Metrics.Pre = m;
  const PdfFile pdf = detailsPage(in, true, "spiro-details-seven");
  const auto words = pdf.words();
  EXPECT_EQ(headerRow(words, 60, 126),
            (std::vector<std::string>{"1*", "2*", "3*", "4*", "5*", "6*"}));
  for (int k = 0; k < 6; ++k) {
    const auto found = WordsReading(words, std::to_string(k + 1) + "*");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR((found[0].x_min + found[0].x_max) / 2, kColumns[5 + k] + 5, 0.4);
  }
  // The reduced-list note, then the warning of the left-out trial below it.
  const std::string text = pdf.text(1);
  const auto reduced = WordsReading(words, "More");
  const auto warning = WordsReading(words, "Trials");
  ASSERT_EQ(reduced.size(), 1u);
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_NEAR(reduced[0].y_max, kOriginY + 85 + 7, 0.6);
  EXPECT_NEAR(warning[0].y_max, kOriginY + 87 + 7, 0.6);
  EXPECT_NE(text.find("outside the measuring range"), std::string::npos) << text;
}

TEST(SpiroDetailsTest, TrialsOutOfRangeAreLeftOutAndCounted) {
  moduleInputs in;
  in.spiro = testing::spiroParameters(in.catalog);
  in.spiro->Metrics.Pre = trials(5);
  in.spiro->Metrics.Pre->Trials.All[2].Acceptability.VolumeRange = false;
  const PdfFile pdf = detailsPage(in, true, "spiro-details-five");
  const auto words = pdf.words();
  EXPECT_EQ(headerRow(words, 60, 126), (std::vector<std::string>{"1", "2", "4", "5"}));
  const auto four = WordsReading(words, "4");
  ASSERT_FALSE(four.empty());
  EXPECT_NEAR((four[0].x_min + four[0].x_max) / 2, kColumns[7] + 5, 0.4);
  // No reduced list: the warning takes the third footnote's place.
  EXPECT_TRUE(WordsReading(words, "More").empty());
  const auto warning = WordsReading(words, "Trials");
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_NEAR(warning[0].y_max, kOriginY + 85 + 7, 0.6);
}

TEST(SpiroDetailsTest, EightPostTrialsShowTheBestOnesStarred) {
  moduleInputs in;
  in.spiro = testing::spiroParameters(in.catalog);
  report::SpiroMetrics m = trials(8, 2);
  m.BestPefIndex = 5;
  m.BestFef75Index = 7;
  m.Trials.All[5].Acceptability.Sres = false;  // a best trial out of range is not shown
  in.spiro->Metrics.Post = m;
  const PdfFile pdf = detailsPage(in, false, "spiro-details-eight");
  const auto words = pdf.words();
  EXPECT_EQ(headerRow(words, 126, 200), (std::vector<std::string>{"POST", "3*", "8*"}));
  // Only POST: the PRE columns stay empty, the reference columns and footnotes are drawn.
  EXPECT_TRUE(headerRow(words, 60, 126).empty());
  EXPECT_EQ(WordsReading(words, "PRE").size(), 0u);
  EXPECT_EQ(WordsReading(words, "Pred.").size(), 1u);
  const auto reduced = WordsReading(words, "More");
  ASSERT_EQ(reduced.size(), 1u);
  EXPECT_NEAR(reduced[0].y_max, kOriginY + 85 + 7, 0.6);
  EXPECT_EQ(WordsReading(words, "Trials").size(), 1u);  // trial 6 is left out
  // The title, without noTitle.
  const auto title = WordsReading(words, "Spirometry:");
  ASSERT_EQ(title.size(), 1u);
  EXPECT_NEAR(title[0].x_min, 15, 0.4);
  EXPECT_NEAR(title[0].y_min, kOriginY - 2, 0.6);
}

// Whether a pixel of the word's glyphs satisfies `is`: the upper part of its box, above the
// rule that its text stands on.
bool inkOf(const PdfFile::Raster& r, const PdfFile::Word& w, bool (*is)(uint32_t)) {
  return testing::anyPixel(r, w.x_min, w.x_max, w.y_min, w.y_min + 0.6 * (w.y_max - w.y_min), is);
}

bool isBlue(uint32_t c) {
  return testing::blue(c) > 200 && testing::red(c) < 90 && testing::green(c) < 90;
}

TEST(SpiroDetailsTest, CellFormatsLimitsAndTheBestInBlue) {
  moduleInputs in;
  in.spiro = testing::spiroParameters(in.catalog);
  report::SpiroMetrics m = trials(3);
  report::SpiroTrial& t0 = m.Trials.All[0];
  t0.Fvc->Value = 3.4567;
  t0.RFev1Fvc->Value = 81.5;
  t0.Bev->Value = 95.26;
  t0.Fev3->Value = report::missingValue;
  t0.Fet->Value = report::missingValue;
  t0.Acceptability.Fvc = false;  // +|- : FEV1 acceptable, FVC not
  t0.Acceptability.Eofe = false;
  m.Trials.All[1].Datetime = Time::FromUnix(0);  // the epoch: no date or time
  m.BestPefIndex = 1;
  m.Fvc = 8.0;
  m.Pef = 14.2;
  m.Ivc = 8.5;
  in.spiro->Metrics.Pre = m;
  report::SpiroMetrics post = trials(1);
  post.Fvc = 8.01;
  post.Pef = 14.0;
  in.spiro->Metrics.Post = post;
  const PdfFile pdf = detailsPage(in, true, "spiro-details-cells");
  const auto words = pdf.words();
  const PdfFile::Raster raster = pdf.raster(1);

  struct Cell {
    const char* text;
    int col, row;
    bool right;  // right-aligned at x + width, else centred
    double width;
  };
  const Cell cells[] = {
      {"3.457", 5, 2, true, 9},    // trial FVC, three decimals
      {"81.50", 5, 6, true, 9},    // trial FEV1/FVC, two
      {"-", 5, 4, false, 9},       // FEV3 missing
      {"95.3", 5, 15, true, 9},    // BEV, one decimal
      {"+|-", 5, 14, false, 8},    // marks, centred with a -1 mm indent
      {"8.00", 4, 2, true, 10},    // best FVC of 8.0 L is shown, right-aligned after 2 mm
      {"14.00", 11, 8, true, 10},  // best PEF 14.0 of POST shown
      {"81.2", 2, 6, true, 10},    // predicted FEV1/FVC 0.812 as percent
      {"70.0", 3, 6, true, 10},    // its LLN
      {"03/05", 5, 12, false, 9},  // date and time in US English, 0.3 mm higher
      {"09:07", 5, 13, false, 9},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.text);
    const auto found = WordsReading(words, c.text);
    ASSERT_FALSE(found.empty());
    const PdfFile::Word& w = found[0];
    if (c.right) {
      EXPECT_NEAR(w.x_max, kColumns[c.col] + c.width, 0.4);
    } else {
      EXPECT_NEAR((w.x_min + w.x_max) / 2, kColumns[c.col] + c.width / 2, 0.4);
    }
    const double lift = c.row == 12 || c.row == 13 ? 0.3 : 0;
    EXPECT_NEAR(w.y_max, bottomOf(c.row) - lift, 0.8);
  }
  // Best values beyond the display limits leave their cells empty: PRE PEF 14.2, IVC 8.5
  // and POST FVC 8.01.
  for (const char* hidden : {"14.20", "8.50", "8.01"}) {
    EXPECT_TRUE(WordsReading(words, hidden).empty()) << hidden;
  }
  // A missing FET prints nothing; the epoch leaves the second trial's date out.
  EXPECT_EQ(WordsReading(words, "6.0").size(), 3u);    // the FETs of the other three trials
  EXPECT_EQ(WordsReading(words, "03/05").size(), 3u);  // two PRE trials and the POST one
  // Blue: the best trial's FVC, FEV1 and IVC (trial 1) and PEF (trial 2); black otherwise.
  const auto fvc = WordsReading(words, "3.457");
  EXPECT_TRUE(inkOf(raster, fvc[0], isBlue));
  const auto pef = WordsReading(words, "6.100");
  ASSERT_FALSE(pef.empty());
  EXPECT_TRUE(inkOf(raster, pef[0], isBlue));
  const auto other_pef = WordsReading(words, "6.200");
  ASSERT_FALSE(other_pef.empty());
  EXPECT_TRUE(inkOf(raster, other_pef[0], testing::black));
  EXPECT_FALSE(inkOf(raster, other_pef[0], isBlue));
  const auto ratio = WordsReading(words, "81.50");
  EXPECT_FALSE(inkOf(raster, ratio[0], isBlue)) << "ratios are never blue";
  // The EOFE mark of the first trial.
  const auto marks = WordsReading(words, "-");
  bool eofe = false;
  for (const PdfFile::Word& w : marks) {
    eofe = eofe || (std::abs(w.y_max - bottomOf(17)) < 0.8 &&
                    std::abs((w.x_min + w.x_max) / 2 - (kColumns[5] + 4)) < 0.5);
  }
  EXPECT_TRUE(eofe);
}

TEST(SpiroDetailsTest, DatesInTheLanguagesLayout) {
  for (const auto& [locale, date] : {std::pair{"en-us", "03/05"}, std::pair{"de-de", "05.03."}}) {
    SCOPED_TRACE(locale);
    moduleInputs in(locale);
    in.spiro = testing::spiroParameters(in.catalog);
    in.spiro->Metrics.Pre = report::SpiroMetrics(trials(1));
    in.spiro->Metrics.Pre->Trials.All[0].Datetime = *ParseRfc3339("2024-03-05T14:07:00+01:00");
    const auto words = detailsPage(in, true, std::string("spiro-details-date-") + locale).words();
    EXPECT_EQ(WordsReading(words, date).size(), 1u);
    EXPECT_EQ(WordsReading(words, "14:07").size(), 1u);
  }
}

TEST(SpiroDetailsTest, GridAndFootnotes) {
  moduleInputs in;
  in.spiro = testing::spiroParameters(in.catalog);
  in.spiro->Metrics.Pre = trials(2);
  in.spiro->References->Models = json::List<model::ReferenceValuesModels>::Empty();
  const PdfFile pdf = detailsPage(in, true, "spiro-details-grid");
  const std::string text = pdf.text(1);
  // An empty model list still has its footnote.
  EXPECT_NE(text.find("Reference equations: ; Quality (FEV1|FVC), EOFE"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Values in blue are the best values of the phase."), std::string::npos);
  EXPECT_EQ(text.find("More than six"), std::string::npos);
  EXPECT_EQ(text.find("Trials outside"), std::string::npos);
  EXPECT_EQ(text.find("Spirometry:"), std::string::npos) << "noTitle";
  const PdfFile::Raster r = pdf.raster(1);
  // 17 rules from module y 16 to 80 across x 11 to 199; none at 8 or 84.
  const std::vector<double> rows = r.DarkRows(12, 198);
  ASSERT_EQ(rows.size() >= 17, true);
  for (int i = 0; i < 17; ++i) {
    const double y = kOriginY + 16 + 4 * i;
    bool found = false;
    for (double row : rows) found = found || std::abs(row - y) < 0.3;
    EXPECT_TRUE(found) << y;
  }
  for (double row : rows) {
    EXPECT_GT(row, kOriginY + 15.5);
    EXPECT_LT(row, kOriginY + 80.5);
  }
  // The two vertical rules from y 8 to 84.
  for (double x : {56.0, 127.0}) {
    EXPECT_TRUE(r.DarkNear(x, kOriginY + 9, 0.2));
    EXPECT_TRUE(r.DarkNear(x, kOriginY + 83, 0.2));
    EXPECT_FALSE(r.DarkNear(x, kOriginY + 85, 0.2));
  }

  // Without a model list there are no footnotes, not even the warning.
  in.spiro->References->Models = json::List<model::ReferenceValuesModels>();
  in.spiro->Metrics.Pre->Trials.All[0].Acceptability.FlowRange = false;
  const std::string bare = detailsPage(in, true, "spiro-details-no-models").text(1);
  EXPECT_EQ(bare.find("Reference equations"), std::string::npos) << bare;
  EXPECT_EQ(bare.find("Trials outside"), std::string::npos) << bare;
}

TEST(SpiroDetailsTest, LongFootnotesStayBelowTheTable) {
  moduleInputs in("de-de");
  in.spiro = testing::spiroParameters(in.catalog);
  in.spiro->Metrics.Pre = trials(2);
  model::ReferenceValuesModels a, b;
  a.Name = "PH Quanjer et al. 2012";
  a.Scope = "FEV1, FVC, FEV1/FVC, FEF2575, FEF75";
  b.Name = "PH Quanjer et al. 1993";
  b.Scope = "PEF";
  in.spiro->References->Models = {a, b};
  const double table_bottom = kOriginY + 84;
  {
    // A little too long for 185 mm at 5 pt: set smaller, on its one line.
    const auto words = detailsPage(in, true, "spiro-details-long-note").words();
    const auto first = WordsReading(words, "Referenzgleichungen:");
    const auto last = WordsReading(words, "erfüllt");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(last.size(), 1u);  // the text's last word; the other one reads "erfüllt,"
    EXPECT_NEAR(first[0].y_max, kOriginY + 88, 0.5);
    EXPECT_NEAR(last[0].y_max, kOriginY + 88, 0.5);
    EXPECT_GT(first[0].y_min, table_bottom);
    EXPECT_LT(last[0].x_max, 13 + 185);
    const auto blue = WordsReading(words, "Blaue");
    ASSERT_EQ(blue.size(), 1u);
    EXPECT_NEAR(blue[0].y_max, kOriginY + 90, 0.5);
  }
  {
    // Far too long: its first line where one line would stand, the rest below it, and the
    // next note pushed down as far.
    in.spiro->References->Models = {a, b, a, b, a, b};
    const auto words = detailsPage(in, true, "spiro-details-longer-note").words();
    const auto first = WordsReading(words, "Referenzgleichungen:");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NEAR(first[0].y_max, kOriginY + 88, 0.5);
    for (const PdfFile::Word& w : words) {
      if (w.y_min > table_bottom - 2 && w.y_min < table_bottom + 1) {
        ADD_FAILURE() << "a note runs into the table: " << w.text;
      }
    }
    const auto blue = WordsReading(words, "Blaue");
    ASSERT_EQ(blue.size(), 1u);
    EXPECT_GT(blue[0].y_max, kOriginY + 91);
  }
}

TEST(SpiroDetailsTest, NothingWithoutAProcessablePhase) {
  moduleInputs in;
  in.spiro = testing::spiroParameters(in.catalog);
  in.spiro->Metrics.Pre = trials(2);
  in.spiro->Metrics.Pre->Processable = false;
  const PdfFile pdf = detailsPage(in, false, "spiro-details-none");
  EXPECT_EQ(pdf.text(1), "");
  EXPECT_TRUE(pdf.raster(1).DarkRows(12, 198).empty());
}

}  // namespace
}  // namespace pyra::render::spiro
