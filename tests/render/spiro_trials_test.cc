// The trials page: which trials take the slots of each phase, in which colours, and where the
// two graphs of each phase stand on the page, the volume/time axis below its drawing's edge
// included, in the Latin and the Chinese layout.
#include "render/spiro/trials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "render/spiro/paths.h"
#include "render/spiro/spiro.h"
#include "render/spiro_fixture.h"

namespace pyra::render::spiro {
namespace {

using testing::drawnPage;
using testing::moduleInputs;
using testing::PdfFile;

std::map<std::string, std::string> asMap(const PlaceholderMap& values) {
  return std::map<std::string, std::string>(values.begin(), values.end());
}

// The points as the path data the curve functions write.
std::string text(const PathPoints& points) { return PathText(points); }

// n trials of FVC 4.0 + 0.05 i and PEF 7 + 0.1 i (the ±8 template).
report::SpiroMetrics phaseOf(int n) {
  std::vector<report::SpiroTrial> all;
  for (int i = 0; i < n; ++i) all.push_back(testing::trial(4.0 + 0.05 * i, 7 + 0.1 * i));
  return testing::phase(std::move(all));
}

TEST(SpiroTrialsTest, SevenTrialsWithOneBestTrialFillOneSlot) {
  report::SpiroMetrics m = phaseOf(7);
  m.BestFvcIndex = m.BestFev1Index = m.BestIvcIndex = m.BestPefIndex = m.BestFef2575Index =
      m.BestFef75Index = 3;
  const TrialsPhase p = trialMaps(m, "PRE_");
  EXPECT_EQ(p.numbers, std::vector<int64_t>{4});
  EXPECT_EQ(p.colors, std::vector<std::string>{"#0000FF"});
  const auto fv = asMap(p.flow_volume);
  const report::SpiroCurve& curve = *m.Trials.All[3].Curves.FV;
  EXPECT_EQ(text(p.curves.at("PRE_EX_0")), getFVCurveEX(curve));
  EXPECT_EQ(text(p.curves.at("PRE_IN_B_0")), getFVCurveInB(curve, 108));
  EXPECT_EQ(text(p.curves.at("PRE_IN_A_0")), getFVCurveInA(curve, 108));
  EXPECT_EQ(fv.at("PRE_COLOR_0"), "#0000FF");
  EXPECT_EQ(fv.at("STRONG_LINE"), "3");
  EXPECT_EQ(fv.at("SMALL_LINE"), "3");
  EXPECT_EQ(p.curves.count("PRE_RESTING_0"), 0u);  // the resting curve is left empty here
  EXPECT_EQ(p.curves.count("PRE_EX_1"), 0u);
  const auto vt = asMap(p.volume_time);
  EXPECT_EQ(text(p.curves.at("PRE_0")), getVTCurve(*m.Trials.All[3].Curves.VT));
  EXPECT_EQ(vt.at("PRE_COLOR_0"), "#0000FF");
  EXPECT_EQ(vt.size(), 1u);
  EXPECT_EQ(p.curves.size(), 4u);
}

TEST(SpiroTrialsTest, SlotsTakeTheDrawableTrialsInOrder) {
  // Seven trials, the six best values from six of them, the seventh beyond the volume range:
  // six slots. Then the same phase with trial 2 lacking its volume/time curve.
  report::SpiroMetrics m = phaseOf(7);
  m.BestFvcIndex = 0;
  m.BestFev1Index = 1;
  m.BestIvcIndex = 2;
  m.BestPefIndex = 3;
  m.BestFef2575Index = 4;
  m.BestFef75Index = 5;
  m.Trials.All[6].Acceptability.VolumeRange = false;
  const TrialsPhase six = trialMaps(m, "POST_");
  EXPECT_EQ(six.numbers, (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(six.colors, (std::vector<std::string>{"#0000FF", "#FF0000", "#DAA520", "#4B0082",
                                                  "#008000", "#FF1493"}));
  EXPECT_EQ(asMap(six.flow_volume).at("POST_COLOR_5"), "#FF1493");

  m.Trials.All[1].Curves.VT.reset();
  m.BtpsIn.reset();
  const TrialsPhase five = trialMaps(m, "POST_");
  EXPECT_EQ(five.numbers, (std::vector<int64_t>{1, 3, 4, 5, 6}));
  EXPECT_EQ(text(five.curves.at("POST_1")), getVTCurve(*m.Trials.All[2].Curves.VT));
  EXPECT_EQ(asMap(five.flow_volume).at("POST_COLOR_1"), "#FF0000");
  // Without a BTPS factor only the expiratory curves.
  for (const auto& [key, points] : five.curves) {
    EXPECT_EQ(key.find("IN_"), std::string::npos) << key;
  }
}

PdfFile trialsPage(const moduleInputs& in, const std::string& name) {
  return drawnPage(
      [&](Surface& page) {
        EXPECT_TRUE(RenderGraphs(Context::Module(page, 0, 47), in.Args()).ok());
      },
      name);
}

// Where the graphs of a phase stand: the flow/volume graph's left edge, and the page y of
// the volume/time graph's time axis and where that axis ends.
struct placement {
  double fv_left;
  double time_axis, time_left, time_right;
};

void expectGraphs(const PdfFile::Raster& r, const placement& p) {
  // ±8 template: the zero-flow axis at placement 142 + 0.255 x 226.77 = 199.83, from -1 L
  // at the drawing's left edge to 6 L, 67.5 mm on.
  const double zero_flow = 297 - 199.83;
  EXPECT_TRUE(r.DarkNear(p.fv_left + 0.5, zero_flow, 0.25, 100));
  EXPECT_TRUE(r.DarkNear(p.fv_left + 67, zero_flow, 0.25, 100));
  EXPECT_FALSE(testing::anyPixel(r, p.fv_left + 68, p.fv_left + 69, zero_flow - 0.2,
                                 zero_flow + 0.2, testing::black));
  // The time axis lies 28.05 mm below its drawing's bottom edge, and shows.
  for (double x : {p.time_left + 0.5, (p.time_left + p.time_right) / 2, p.time_right - 0.5}) {
    EXPECT_TRUE(r.DarkNear(x, p.time_axis, 0.25, 100)) << x;
  }
  EXPECT_FALSE(testing::anyPixel(r, p.time_right + 0.8, p.time_right + 2, p.time_axis - 0.2,
                                 p.time_axis + 0.2, testing::black));
}

TEST(SpiroTrialsTest, BothPhasesSideBySide) {
  moduleInputs in;
  in.spiro = testing::spiroParameters(in.catalog);
  in.spiro->Metrics.Pre = phaseOf(3);
  in.spiro->Metrics.Post = phaseOf(2);
  const PdfFile pdf = trialsPage(in, "spiro-trials-both");
  const PdfFile::Raster r = pdf.raster(1);
  // PRE on the left with its volume/time graph above; POST on the right, its graph below.
  expectGraphs(r, {22, 297 - 89.95, 22, 22 + 167.7});
  expectGraphs(r, {122, 297 - 20.95, 22, 22 + 167.7});
  // Curves in the slot colours: the first trial blue, the second red, the third golden.
  auto colour = [](uint32_t want) {
    return [want](uint32_t c) {
      return std::abs(testing::red(c) - static_cast<int>(want >> 16)) < 40 &&
             std::abs(testing::green(c) - static_cast<int>((want >> 8) & 0xff)) < 40 &&
             std::abs(testing::blue(c) - static_cast<int>(want & 0xff)) < 40;
    };
  };
  for (uint32_t c : {0x0000ffu, 0xff0000u, 0xdaa520u}) {
    const auto is = colour(c);
    // Left graph (PRE, three trials) and its volume/time curves.
    EXPECT_TRUE(testing::anyPixel(r, 22, 90, 50, 145, is)) << std::hex << c;
    EXPECT_TRUE(testing::anyPixel(r, 22, 190, 150, 210, is)) << std::hex << c;
  }
  EXPECT_FALSE(testing::anyPixel(r, 122, 190, 50, 145, colour(0xdaa520))) << "POST has two";

  // The legends: on the flow/volume graphs right-aligned at 0.255 x (245, 376 - 24 j), on the
  // volume/time graphs at 0.261 x (620, 80 - 20 j).
  const std::vector<PdfFile::Word> words = pdf.words();
  std::vector<PdfFile::Word> numbers;
  int pre = 0, post = 0;
  for (const PdfFile::Word& w : words) {
    pre += w.text == "PRE";
    post += w.text == "POST";
    if (w.text == "3" && std::abs(w.x_max - (22 + 0.255 * 245)) < 0.5) numbers.push_back(w);
  }
  EXPECT_EQ(pre, 6);  // three trials, two legends
  EXPECT_EQ(post, 4);
  ASSERT_EQ(numbers.size(), 1u) << "PRE 3 on the flow/volume graph";
  EXPECT_NEAR(numbers[0].y_min, 297 - (142 + 0.255 * (376 - 48)), 0.6);
  bool volume_time_legend = false;
  for (const PdfFile::Word& w : words) {
    volume_time_legend =
        volume_time_legend || (w.text == "1" && std::abs(w.x_max - (22 + 0.261 * 620)) < 0.5 &&
                               std::abs(w.y_min - (297 - (118 + 0.261 * 80))) < 0.6);
  }
  EXPECT_TRUE(volume_time_legend) << "PRE 1 on the volume/time graph";
}

TEST(SpiroTrialsTest, APhaseAloneOrBesideAnUndrawablePhase) {
  {
    // POST alone: its flow/volume graph in the middle, its volume/time graph on top.
    moduleInputs in;
    in.spiro = testing::spiroParameters(in.catalog);
    in.spiro->Metrics.Post = phaseOf(2);
    const PdfFile::Raster r = trialsPage(in, "spiro-trials-post").raster(1);
    expectGraphs(r, {72, 297 - 89.95, 22, 22 + 167.7});
    EXPECT_FALSE(testing::anyPixel(r, 10, 200, 240, 287, testing::inked));
  }
  {
    // POST beside a PRE that cannot be drawn: the places of a pair, the left ones empty.
    moduleInputs in;
    in.spiro = testing::spiroParameters(in.catalog);
    in.spiro->Metrics.Pre = phaseOf(2);
    in.spiro->Metrics.Pre->Processable = false;
    in.spiro->Metrics.Post = phaseOf(2);
    const PdfFile::Raster r = trialsPage(in, "spiro-trials-post-beside").raster(1);
    expectGraphs(r, {122, 297 - 20.95, 22, 22 + 167.7});
    EXPECT_FALSE(testing::anyPixel(r, 10, 100, 40, 150, testing::inked));
    EXPECT_FALSE(testing::anyPixel(r, 10, 200, 150, 215, testing::inked));
  }
  {
    moduleInputs in;
    in.spiro = testing::spiroParameters(in.catalog);
    in.spiro->Metrics.Pre = phaseOf(2);
    in.spiro->Metrics.Pre->Processable = false;
    const PdfFile pdf = trialsPage(in, "spiro-trials-none");
    EXPECT_FALSE(testing::anyPixel(pdf.raster(1), 10, 200, 40, 287, testing::inked));
  }
}

TEST(SpiroTrialsTest, ChineseVolumeTimeGraphIsHalfAsWide) {
  moduleInputs in("zh-cn");
  in.spiro = testing::spiroParameters(in.catalog);
  in.spiro->Metrics.Pre = phaseOf(1);
  const PdfFile pdf = trialsPage(in, "spiro-trials-zh");
  const PdfFile::Raster r = pdf.raster(1);
  // 40 mm further right and half as long; the grid has a line every litre (0.5 L from the
  // axis is 0.261 x 0.376 x 50 = 4.9 mm above it).
  expectGraphs(r, {72, 297 - 89.95, 62, 62 + 83.9});
  EXPECT_TRUE(testing::anyPixel(r, 70, 140, 297 - 89.95 - 5.2, 297 - 89.95 - 4.6, testing::grey));
  // The time labels: -1, 0 and the even seconds only.
  std::vector<PdfFile::Word> row;
  for (const PdfFile::Word& w : pdf.words()) {
    if (std::abs(w.y_min - (297 - (118 - 0.261 * 106))) < 0.6) row.push_back(w);
  }
  std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.x_min < b.x_min; });
  std::vector<std::string> labels;
  for (const PdfFile::Word& w : row) labels.push_back(w.text);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"-1", "0", "2", "4", "6", "8", "10", "12", "14", "16"}));
}

// The templates' shared parts read once and the curves stroked straight onto the page draw
// the same pixels as each template filled whole and read: every template size, one to six
// trials a phase, either phase alone, both languages.
TEST(SpiroTrialsTest, CurvesStrokedOnTheSharedGridMatchTheWholeTemplate) {
  struct Case {
    const char* locale;
    double fvc, pef;  // of the first trial, which picks the template
    int pre, post;    // trials; 0: the phase is absent
  };
  const Case cases[] = {
      {"en-us", 2.5, 3.5, 1, 0}, {"en-us", 2.8, 5.5, 3, 2},  {"zh-cn", 4.0, 7.0, 6, 6},
      {"en-us", 5.5, 9.5, 0, 4}, {"de-de", 6.5, 11.5, 2, 5}, {"zh-cn", 8.5, 13.5, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " PEF " + std::to_string(c.pef));
    moduleInputs in(c.locale);
    in.spiro = testing::spiroParameters(in.catalog);
    auto phaseWith = [&](int n, double shift) {
      std::vector<report::SpiroTrial> all;
      for (int i = 0; i < n; ++i) {
        all.push_back(testing::trial(c.fvc - 0.1 * i + shift, c.pef - 0.2 * i + shift));
      }
      return testing::phase(std::move(all));
    };
    if (c.pre) in.spiro->Metrics.Pre = phaseWith(c.pre, 0);
    if (c.post) in.spiro->Metrics.Post = phaseWith(c.post, 0.05);
    auto page = [&](TemplateDrawing how, const char* name) {
      return drawnPage(
          [&](Surface& s) {
            EXPECT_TRUE(renderTrialsPage(Context::Module(s, 0, 47), in.Args(), how).ok());
          },
          name);
    };
    // The split drawing twice: a thread's second report reads the shared parts it kept.
    (void)page(TemplateDrawing::kSplit, "spiro-trials-split-first");
    const PdfFile::Raster split = page(TemplateDrawing::kSplit, "spiro-trials-split").raster(1);
    const PdfFile::Raster whole =
        page(TemplateDrawing::kParsedWhole, "spiro-trials-whole").raster(1);
    ASSERT_EQ(split.width, whole.width);
    ASSERT_EQ(split.height, whole.height);
    size_t differing = 0, coloured = 0;
    for (size_t i = 0; i < whole.rgb.size(); ++i) {
      differing += split.rgb[i] != whole.rgb[i];
      coloured += testing::red(whole.rgb[i]) != testing::blue(whole.rgb[i]);
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(coloured, 1000u) << "the curves show";
  }
}

}  // namespace
}  // namespace pyra::render::spiro
