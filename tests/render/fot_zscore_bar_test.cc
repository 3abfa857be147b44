// The z-score bar shared by the FOT and spirometry summaries: its placeholder values, its
// change figure, and a bar placed on a page read back with poppler, where its bands, markers
// and texts must stand at the page positions the geometry gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "base/embedded.h"
#include "render/bars/zscore_bar.h"
#include "render/core/document.h"
#include "render/core/drawing.h"
#include "render/core/fonts.h"
#include "render/poppler.h"

namespace pyra::render::bars {
namespace {

using report::Zscore;
using testing::PdfFile;

constexpr double kTolerance = 0.4;  // mm

// Page position of a z-score on a bar placed at (x, 185): view-box x 635.5 is z = 0, 100
// units a z-unit, 0.129584 drawing mm a unit, placed at 0.93.
double pageX(double bar_x, double group_x) {
  return bar_x + 0.93 * (635.5 + group_x) * (30 * 96 / 25.4) / 875;
}
// Page y of a view-box y (downward from the template's top) on a bar placed at y.
double pageY(double bar_y, double viewbox_y) {
  const double height = 4.0 * 96 / 25.4;
  return 297 - (bar_y + 0.93 * (height - viewbox_y * height / 90));
}

std::map<std::string, std::string> valuesOf(ZscoreBarKind kind, std::optional<Zscore> pre,
                                            std::optional<Zscore> post,
                                            std::optional<double> change) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : zscoreBarValues(kind, pre, post, change)) out[k] = v;
  return out;
}

Zscore value(double z) { return Zscore{z, std::nullopt}; }
Zscore tag(const char* t, std::optional<double> z = std::nullopt) { return Zscore{z, t}; }

TEST(ZscoreBarTest, PlaceholdersAreTheThirteenInTheirOrder) {
  const auto values = zscoreBarValues(ZscoreBarKind::kNormal, value(1), std::nullopt, 3.0);
  const char* names[] = {"PRE_TRANS",     "PRE_SCALE",     "PRE_SCALE_MAX",  "PRE_SCALE_MIN",
                         "POST_TRANS",    "POST_SCALE",    "POST_SCALE_MAX", "POST_SCALE_MIN",
                         "TREND_1_SCALE", "TREND_1_COLOR", "TREND_2_SCALE",  "TREND_2_COLOR",
                         "TREND_3_SCALE"};
  ASSERT_EQ(values.size(), 13u);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i].first, names[i]);
  // The template holds exactly these, and filling leaves none behind.
  auto svg = EmbeddedFile("render/templates/zscore_bar.svg");
  ASSERT_TRUE(svg.has_value());
  std::vector<std::string> in_template = Placeholders(*svg);
  std::sort(in_template.begin(), in_template.end());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(in_template, expected);
  EXPECT_TRUE(Placeholders(configureZscoreBar(value(1), tag(">6"), 3.0)).empty());
  EXPECT_TRUE(
      Placeholders(configureInverseZscoreBar(std::nullopt, std::nullopt, std::nullopt)).empty());
}

TEST(ZscoreBarTest, EachPhaseShowsAMarkerAnArrowOrNothing) {
  struct Case {
    const char* name;
    ZscoreBarKind kind;
    std::optional<Zscore> z;
    const char *trans, *scale, *max, *min;
  };
  const auto normal = ZscoreBarKind::kNormal, inverse = ZscoreBarKind::kInverse;
  const Case cases[] = {
      {"absent", normal, std::nullopt, "0", "0", "0", "0"},
      {"neither value nor tag", normal, Zscore{}, "0", "0", "0", "0"},
      {"neither value nor tag, inverse", inverse, Zscore{}, "0", "0", "0", "0"},
      {"value, normal: left of zero", normal, value(1.234), "-123.4", "1.5", "0", "0"},
      {"value, inverse: right of zero", inverse, value(1.234), "123.4", "1.4", "0", "0"},
      {"negative value, normal", normal, value(-1.5), "150.0", "1.5", "0", "0"},
      {"zero", inverse, value(0), "0.0", "1.4", "0", "0"},
      {"below the normal scale: right arrow", normal, tag("<-2"), "0", "0", "1.5", "0"},
      {"above the normal scale: left arrow", normal, tag(">6"), "0", "0", "0", "1.5"},
      {"above the inverse scale: right arrow", inverse, tag(">2"), "0", "0", "1.4", "0"},
      {"below the inverse scale: left arrow", inverse, tag("<-6"), "0", "0", "0", "1.4"},
      {"a tag hides the value", normal, tag(">6", 7.5), "0", "0", "0", "1.5"},
      {"a tag of the other kind shows nothing", normal, tag("<-6"), "0", "0", "0", "0"},
      {"an empty tag shows nothing", inverse, tag("", 1.0), "0", "0", "0", "0"},
      {"a value that is not finite shows nothing", normal, value(std::nan("")), "0", "0", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same rules for either phase.
    auto pre = valuesOf(c.kind, c.z, std::nullopt, std::nullopt);
    EXPECT_EQ(pre["PRE_TRANS"], c.trans);
    EXPECT_EQ(pre["PRE_SCALE"], c.scale);
    EXPECT_EQ(pre["PRE_SCALE_MAX"], c.max);
    EXPECT_EQ(pre["PRE_SCALE_MIN"], c.min);
    auto post = valuesOf(c.kind, std::nullopt, c.z, std::nullopt);
    EXPECT_EQ(post["POST_TRANS"], c.trans);
    EXPECT_EQ(post["POST_SCALE"], c.scale);
    EXPECT_EQ(post["POST_SCALE_MAX"], c.max);
    EXPECT_EQ(post["POST_SCALE_MIN"], c.min);
    EXPECT_EQ(post["PRE_SCALE"], "0");
  }
}

TEST(ZscoreBarTest, TrendShapeFollowsTheRoundedChangeInBothKinds) {
  struct Case {
    std::optional<double> change;
    const char *down, *up, *flat;
  };
  const Case cases[] = {
      {std::nullopt, "0", "0", "0"}, {0.4, "0", "0", "1"},
      {-0.4, "0", "0", "1"},         {0.5, "0", "1", "0"},  // halves away from zero
      {-0.5, "1", "0", "0"},         {12.7, "0", "1", "0"},
      {-250, "1", "0", "0"},         {report::missingValue, "0", "0", "0"},
      {std::nan(""), "0", "0", "0"},
  };
  for (auto kind : {ZscoreBarKind::kNormal, ZscoreBarKind::kInverse}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.change ? std::to_string(*c.change) : "absent");
      auto v = valuesOf(kind, std::nullopt, std::nullopt, c.change);
      EXPECT_EQ(v["TREND_1_SCALE"], c.down);
      EXPECT_EQ(v["TREND_2_SCALE"], c.up);
      EXPECT_EQ(v["TREND_3_SCALE"], c.flat);
      // A decrease is red and an increase green, whatever the parameter.
      EXPECT_EQ(v["TREND_1_COLOR"], "#FA1E25");
      EXPECT_EQ(v["TREND_2_COLOR"], "#3EB812");
    }
  }
}

TEST(ZscoreBarTest, ChangeFigureIsTheRoundedDownSizeWithoutSign) {
  const std::pair<double, const char*> cases[] = {
      {12.7, "12%"},  {-12.3, "13%"},   {-0.4, "1%"},      {0.4, "0%"},
      {0.5, "0%"},    {-0.5, "1%"},     {0, "0%"},         {100, "100%"},
      {-100, "100%"}, {100.2, ">100%"}, {-100.2, ">100%"}, {-100.01, ">100%"},
  };
  for (const auto& [change, text] : cases) EXPECT_EQ(zscoreBarDiffText(change), text) << change;
}

class ZscoreBarPage : public ::testing::Test {
 protected:
  // One bar at (79, 185) read back.
  PdfFile Render(const std::string& filled, std::optional<double> change,
                 std::optional<std::string> limit, int step, const std::string& name,
                 BarDrawing how = BarDrawing::kSplit) {
    PdfDocument doc;
    // The page context's own origin must not move the bar.
    const Context module = Context::Module(doc.Page(), 10, 47);
    EXPECT_TRUE(renderZscorBarsAs(how, module, filled, *getFont(report::ReportLocale("en-us")),
                                  "R5", change, limit, step, 79, 185)
                    .ok());
    doc.EmitPage();
    auto bytes = doc.Close();
    EXPECT_TRUE(bytes.ok());
    return PdfFile(bytes.ok() ? *bytes : "", name);
  }
};

TEST_F(ZscoreBarPage, BandsInTheirExactColoursAtTheirPagePositions) {
  PdfFile pdf = Render(configureZscoreBar(std::nullopt, std::nullopt, std::nullopt), std::nullopt,
                       std::nullopt, 1, "zscore-bands");
  const auto page = pdf.raster(1);
  // Below the scale figures, inside the band: view-box y 26 of the band's 1 to 31.
  const double y = pageY(185, 26);
  const std::pair<double, uint32_t> probes[] = {
      {4.5, 0xFA1E25}, {5.5, 0xFA1E25}, {3.25, 0xFFA500}, {2.1, 0xFFFF00},
      {1.8, 0xFFFF00}, {1.2, 0x3EB812}, {0.5, 0x3EB812},  {-1.5, 0x3EB812},
  };
  for (const auto& [z, colour] : probes) {
    EXPECT_EQ(page.At(pageX(79, -100 * z), y), colour) << "z " << z;
  }
  // The bands span 83.28 to 179.69 mm and 98.10 to 102.78 mm from the page's top-left.
  EXPECT_NEAR(pageX(79, -600), 83.28, 0.01);
  EXPECT_NEAR(pageX(79, 200), 179.69, 0.01);
  EXPECT_EQ(page.At(83.0, y), 0xFFFFFFu);
  EXPECT_EQ(page.At(83.6, y), 0xFA1E25u);
  EXPECT_EQ(page.At(179.4, y), 0x3EB812u);
  EXPECT_EQ(page.At(180.0, y), 0xFFFFFFu);
  EXPECT_EQ(page.At(165, 97.8), 0xFFFFFFu);
  EXPECT_EQ(page.At(165, 98.4), 0x3EB812u);
  EXPECT_EQ(page.At(165, 102.5), 0x3EB812u);
  EXPECT_EQ(page.At(165, 103.1), 0xFFFFFFu);
  // The limit line at z = 1.64 runs from above to below the band.
  EXPECT_TRUE(page.DarkNear(pageX(79, -164), pageY(185, -10), 0.15));
  EXPECT_TRUE(page.DarkNear(pageX(79, -164), pageY(185, 40), 0.15));
  // No marker, arrow or trend without inputs.
  EXPECT_FALSE(page.DarkNear(pageX(79, 0), pageY(185, -8), 0.4));
  EXPECT_FALSE(page.DarkNear(pageX(79, 0), pageY(185, 42), 0.4));
  EXPECT_FALSE(page.DarkNear(pageX(79, 224), pageY(185, 16), 0.4));
}

// The centre of the dark pixels along a row between two x positions.
double darkCentre(const PdfFile::Raster& page, double x0, double x1, double y) {
  double sum = 0;
  int n = 0;
  for (double x = x0; x < x1; x += 0.1) {
    const uint32_t c = page.At(x, y);
    if (((c >> 16) & 0xff) < 128 && ((c >> 8) & 0xff) < 128 && (c & 0xff) < 128) {
      sum += x + 0.05;
      ++n;
    }
  }
  return n ? sum / n : -1;
}

TEST_F(ZscoreBarPage, MarkersStandAtTheirZScoresAndArrowsAtTheEnds) {
  // PRE z = 1 on a normal bar: one z-unit left of the zero position; POST z = 1 as well.
  PdfFile pdf = Render(configureZscoreBar(value(1), std::nullopt, std::nullopt), std::nullopt,
                       std::nullopt, 1, "zscore-markers");
  const auto page = pdf.raster(1);
  const double tip_x = pageX(79, -100);
  EXPECT_NEAR(tip_x, 143.54, 0.01);
  // The white PRE triangle above the band: its black outline on both sides of the position,
  // its inside white, and its tip reaching into the band at view-box y 15.
  EXPECT_NEAR(darkCentre(page, tip_x - 3, tip_x + 3, pageY(185, -6)), tip_x, 0.1);
  EXPECT_EQ(page.At(tip_x, pageY(185, -6)), 0xFFFFFFu);
  // (A band's outline runs down the z = 1 position itself, so look beside it.)
  EXPECT_TRUE(page.DarkNear(tip_x + 0.2, pageY(185, 15), 0.05));
  EXPECT_FALSE(page.DarkNear(tip_x + 0.4, pageY(185, 20), 0.1));
  EXPECT_FALSE(page.DarkNear(tip_x, pageY(185, 40), 0.2));  // no POST marker
  // The black POST triangle below the band, pointing up: its middle at the z position.
  PdfFile post = Render(configureZscoreBar(std::nullopt, value(1), std::nullopt), std::nullopt,
                        std::nullopt, 1, "zscore-post");
  const auto p = post.raster(1);
  EXPECT_NEAR(darkCentre(p, tip_x - 3, tip_x + 3, pageY(185, 40)), tip_x, 0.1);
  EXPECT_EQ(p.At(tip_x, pageY(185, 40)), 0x000000u);
  EXPECT_FALSE(p.DarkNear(tip_x, pageY(185, -6), 0.2));
  // Tags put the arrows at the ends instead of the markers.
  PdfFile arrows = Render(configureZscoreBar(tag("<-2"), tag(">6"), std::nullopt), std::nullopt,
                          std::nullopt, 1, "zscore-arrows");
  const auto a = arrows.raster(1);
  EXPECT_EQ(a.At(pageX(79, 200), pageY(185, 6)), 0xFFFFFFu);    // PRE right arrow, white
  EXPECT_TRUE(a.DarkNear(pageX(79, 185), pageY(185, 6), 0.2));  // with its outline
  EXPECT_TRUE(
      a.DarkNear(pageX(79, -600), pageY(185, 16 + 30 - 14), 0.3));  // POST left arrow, filled
  EXPECT_FALSE(a.DarkNear(pageX(79, 0), pageY(185, -8), 0.5));
}

TEST_F(ZscoreBarPage, TextsStandBesideTheBar) {
  PdfFile pdf = Render(configureInverseZscoreBar(value(-1), std::nullopt, -12.3), -12.3,
                       std::string("LN"), -1, "zscore-texts");
  std::map<std::string, PdfFile::Word> words;
  for (const auto& w : pdf.words()) words[w.text] = w;
  ASSERT_TRUE(words.count("R5"));
  // The label centred on drawing x -2.5, its top at drawing y 16.
  EXPECT_NEAR((words["R5"].x_min + words["R5"].x_max) / 2, 79 - 0.93 * 2.5, kTolerance);
  EXPECT_NEAR(words["R5"].y_min, 297 - (185 + 0.93 * 16), kTolerance);
  ASSERT_TRUE(words.count("LN"));
  EXPECT_NEAR((words["LN"].x_min + words["LN"].x_max) / 2, 79 + 0.93 * 62, kTolerance);
  EXPECT_NEAR(words["LN"].y_min, 297 - (185 + 0.93 * 22), kTolerance);
  ASSERT_TRUE(words.count("13%"));
  EXPECT_NEAR((words["13%"].x_min + words["13%"].x_max) / 2, 79 + 0.93 * 121, kTolerance);
  // Scale step -1: -5 ... 2 from left to right, each ending at its x.
  const std::pair<const char*, double> figures[] = {{"-5", 17}, {"-4", 30}, {"-3", 43}, {"-2", 56},
                                                    {"-1", 69}, {"0", 82},  {"1", 95},  {"2", 108}};
  for (const auto& [text, right] : figures) {
    ASSERT_TRUE(words.count(text)) << text;
    EXPECT_NEAR(words[text].x_max, 79 + 0.93 * right, kTolerance) << text;
    EXPECT_NEAR(words[text].y_min, 297 - (185 + 0.93 * 14.6), kTolerance) << text;
  }
  // A decrease: the red triangle at the trend place.
  const auto page = pdf.raster(1);
  EXPECT_EQ(page.At(pageX(79, 224.5), pageY(185, 10)), 0xFA1E25u);
}

TEST_F(ZscoreBarPage, MarkersDrawnOnTheSharedScaleMatchTheWholeBar) {
  // Every marker and arrow, each trend, both kinds, and markers over each other's places.
  struct Case {
    bool inverse;
    std::optional<Zscore> pre, post;
    std::optional<double> change;
  };
  const Case cases[] = {
      {false, std::nullopt, std::nullopt, std::nullopt},
      {false, value(1.234), value(-0.5), 12.6},
      {false, value(-2), tag("<-2"), -0.4},
      {false, tag(">6"), value(6), -37.5},
      {true, value(-1.5), value(0.25), 3},
      {true, tag("<-6"), tag(">2"), std::nullopt},
      {true, value(2), tag("<-6", -7), 0.0},
      {false, value(5.999), value(-1.999), 150},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(++n);
    const std::string filled = c.inverse ? configureInverseZscoreBar(c.pre, c.post, c.change)
                                         : configureZscoreBar(c.pre, c.post, c.change);
    const int step = c.inverse ? -1 : 1;
    // Split twice: a thread's second bar of the kind reads the scale it kept.
    (void)Render(filled, c.change, std::string("LLN"), step, "zscore-split-first");
    const auto split = Render(filled, c.change, std::string("LLN"), step, "zscore-split").raster(1);
    const auto whole =
        Render(filled, c.change, std::string("LLN"), step, "zscore-whole", BarDrawing::kParsedWhole)
            .raster(1);
    ASSERT_EQ(split.rgb.size(), whole.rgb.size());
    size_t differing = 0;
    for (size_t i = 0; i < whole.rgb.size(); ++i) differing += split.rgb[i] != whole.rgb[i];
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
}  // namespace pyra::render::bars
