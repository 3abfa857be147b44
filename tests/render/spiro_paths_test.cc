// The curve paths of a spirometry manoeuvre against hand-worked examples: decimation, the
// corner points of the forced expiration, BTPS scaling about the reference sample, the
// volume/time window, and curves whose indices reach past their lists.
#include "render/spiro/paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pyra::render::spiro {
namespace {

report::SpiroCurve curve(std::vector<int64_t> x, std::vector<int64_t> y,
                         model::SpiroTransformedDataIndices fvc = {},
                         model::SpiroTransformedDataIndices ivcb = {}) {
  report::SpiroCurve c;
  c.Plot = report::PlotXYInt{std::move(x), std::move(y)};
  c.FvcIndices = fvc;
  c.IvcbIndices = ivcb;
  return c;
}

// {End, Start}, the order of the record's fields.
model::SpiroTransformedDataIndices range(int64_t start, int64_t end) { return {end, start}; }

TEST(SpiroPathsTest, ForcedExpiration) {
  struct Case {
    const char* name;
    std::vector<int64_t> x, y;
    int64_t start, end;
    const char* want;
  };
  const Case cases[] = {
      // maxX 5000. Every flow step but the one of exactly +50 gets a corner point halfway
      // along the volume, beyond the new flow by half the step; -3075 / 10 truncates to
      // -307; the end sample is not drawn.
      {"corners",
       {5000, 4990, 4900, 4800, 4700, 4655, 4600},
       {0, -100, -2000, -3000, -3050, -3400, -3500},
       1,
       6,
       "M 1,-10 5,-295 10,-200 15,-350 20,-300 25,-307 30,-305 32,-357 34,-340"},
      // A flow step of exactly +50 has no corner point; a volume step of exactly 40 is
      // skipped, 41 is not; -79 / 10 truncates toward zero.
      {"plus fifty and forty",
       {1000, 1041, 1081, 1200},
       {-500, -450, -400, -600},
       0,
       4,
       "M 20,-50 15,-45 7,-67 0,-60"},
      // The decimation starts from 0: a first volume within 40 mL of it is skipped.
      {"first within forty", {40, -40, 41}, {-10, -20, -30}, 0, 3, "M 0,-3"},
      {"all within forty", {10, 20, -30, 40}, {-1, -2, -3, -4}, 0, 4, "M"},
      {"start at end", {5000, 4000}, {0, -100}, 1, 1, "M"},
      {"start after end", {5000, 4000}, {0, -100}, 2, 1, "M"},
      // A range past the lists is cut to them; a negative start begins at 0.
      {"range past the end", {1000, 500}, {-10, -20}, -3, 9, "M 0,-1 25,-2 50,-2"},
      // No volume positive: maxX is 0.
      {"negative volumes", {-100, -200}, {-10, -20}, 0, 2, "M 10,-1 15,-2 20,-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(getFVCurveEX(curve(c.x, c.y, range(c.start, c.end))), c.want);
  }
}

TEST(SpiroPathsTest, ForcedExpirationOfExtremeValuesIsExact) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // maxX - x spans 2^64 - 1, which no 64-bit integer holds; the path still reads it exactly.
  EXPECT_EQ(getFVCurveEX(curve({kMin, kMax}, {0, 0}, range(0, 2))),
            "M 1844674407370955161,0 922337203685477580,0 0,0");
}

// Inspiration up to the top at sample 6, then the start of an expiration; maxX 3020.
const std::vector<int64_t> kInX = {100, 200, 300, 1000, 2000, 2600, 3000, 3020, 2900, 2500};
const std::vector<int64_t> kInY = {0, 10, 20, 500, 800, 400, 100, 0, -500, -3000};

TEST(SpiroPathsTest, PointsAreTheNumbersOfThePathText) {
  // What the trials page strokes must be what the text says, the extremes included.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const report::SpiroCurve wide = curve({kMin, kMax}, {0, 0}, range(0, 2));
  EXPECT_EQ(fvCurveEXPoints(wide),
            (PathPoints{1844674407370955161.0, 0, 922337203685477580.0, 0, 0, 0}));
  const report::SpiroCurve c = curve(kInX, kInY, range(0, 6), range(2, 6));
  EXPECT_EQ(PathText(fvCurveInBPoints(c, 110)), getFVCurveInB(c, 110));
  EXPECT_EQ(PathText(fvCurveInAPoints(c, 110)), getFVCurveInA(c, 110));
  EXPECT_EQ(PathText(fvCurveEXPoints(c)), getFVCurveEX(c));
  EXPECT_EQ(PathText({}), "M");
  // Text that reads back as the same doubles, however large.
  EXPECT_EQ(PathText({1, -2, 123456789012, 0.5}), "M 1,-2 123456789012,0.5");
}

TEST(SpiroPathsTest, BtpsScaledPaths) {
  // BTPS 1.10 about the reference X = 3000: h = X * 110 / 100 - 300.
  const report::SpiroCurve c = curve(kInX, kInY, range(0, 6), range(2, 6));
  // Samples 3 to 10; sample 7 (h 3022) lies within 40 mL of 3000, and there is no sample 10.
  EXPECT_EQ(getFVCurveInB(c, 110), "M 222,50 112,80 46,40 2,10 13,-50 57,-300");
  // Samples 1 and 2: h -80, then 30 (more than 40 from -80).
  EXPECT_EQ(getFVCurveResting(c, 110), "M 310,1 299,2");
  // After sample 6 up to the last but one: h 3022 gives (3020 - 3022) / 10 = 0.
  EXPECT_EQ(getFVCurveInA(c, 110), "M 0,0 13,-50");
  // At 100 the volumes are unscaled.
  EXPECT_EQ(getFVCurveInB(c, 100), "M 202,50 102,80 42,40 2,10 12,-50 52,-300");
}

TEST(SpiroPathsTest, PointsAreBlankSeparatedPairs) {
  // Resting breathing at BTPS 1.00 about the top (5000): samples 1 and 2.
  const report::SpiroCurve c =
      curve({5000, 4880, 4839, 5000}, {0, -3450, -4020, 0}, range(0, 3), range(2, 3));
  EXPECT_EQ(getFVCurveResting(c, 100), "M 12,-345 16,-402");
}

TEST(SpiroPathsTest, TheReferenceSampleKeepsItsVolume) {
  // Whatever the factor, the sample at the reference index maps to its own volume: x 2 for
  // X = 3000 below maxX 3020.
  for (int64_t f : {90, 100, 108, 125}) {
    const report::SpiroCurve c = curve(kInX, kInY, range(0, 6), range(5, 6));
    const std::string path = getFVCurveInB(c, f);
    EXPECT_NE(path.find(" 2,10"), std::string::npos) << f << ": " << path;
  }
}

TEST(SpiroPathsTest, InspirationAfterNeedsSamplesBeforeTheLast) {
  const report::SpiroCurve last = curve(kInX, kInY, range(0, 9));
  const report::SpiroCurve last_but_one = curve(kInX, kInY, range(0, 8));
  EXPECT_EQ(getFVCurveInA(last, 108), "M");
  EXPECT_EQ(getFVCurveInA(last_but_one, 108), "M");
}

TEST(SpiroPathsTest, MissingReferenceOrPlotGivesTheEmptyPath) {
  // The reference sample beyond the lists, or the lists cut short: "M", never an exception.
  const report::SpiroCurve past_end = curve(kInX, kInY, range(0, 10), range(2, 10));
  EXPECT_EQ(getFVCurveInB(past_end, 108), "M");
  EXPECT_EQ(getFVCurveResting(past_end, 108), "M");
  EXPECT_EQ(getFVCurveInA(past_end, 108), "M");
  const report::SpiroCurve negative = curve(kInX, kInY, range(0, -1), range(2, -1));
  EXPECT_EQ(getFVCurveInB(negative, 108), "M");
  EXPECT_EQ(getFVCurveInA(negative, 108), "M");

  // Y shorter than X: only the samples both lists have count, for the reference, the range
  // and the largest volume (2600 here).
  std::vector<int64_t> short_y(kInY.begin(), kInY.begin() + 6);
  EXPECT_EQ(getFVCurveInB(curve(kInX, short_y, range(0, 6), range(2, 6)), 110), "M");
  EXPECT_EQ(getFVCurveInB(curve(kInX, short_y, range(0, 6), range(2, 5)), 110),
            "M 176,50 66,80 0,40");

  report::SpiroCurve no_plot;
  no_plot.FvcIndices = range(0, 5);
  EXPECT_EQ(getFVCurveEX(no_plot), "M");
  EXPECT_EQ(getFVCurveInB(no_plot, 108), "M");
  EXPECT_EQ(getFVCurveInA(no_plot, 108), "M");
  EXPECT_EQ(getFVCurveResting(no_plot, 108), "M");
  EXPECT_EQ(getVTCurve(no_plot), "M");
  EXPECT_EQ(getFVCurveEX(curve({}, {}, range(0, 5))), "M");
}

TEST(SpiroPathsTest, VolumeTimeWindow) {
  // 199 samples at time 0 open the window (the forced expiration starts at sample 199): all
  // skipped, as their time equals the last written one, which starts at 0. maxY 4567.
  std::vector<int64_t> t(199, 0), v(199, 0);
  v[0] = 4567;
  for (int64_t s : {5, 5, 16999, 17000, 17005}) t.push_back(s);
  for (int64_t s : {4000, 3900, 1234, 1000, 900}) v.push_back(s);
  // Sample 200 repeats the time of 199; 16 999 ms after the window start is drawn, 17 000
  // is not; -567 / 20 truncates to -28.
  EXPECT_EQ(getVTCurve(curve(t, v, range(199, 204))), "M -99,-28 1599,-166");
  // The window starts 199 samples before the forced expiration: a sample before it, at
  // 7000 ms, neither opens the window nor is drawn.
  t.insert(t.begin(), 7000);
  v.insert(v.begin(), 0);
  EXPECT_EQ(getVTCurve(curve(t, v, range(200, 205))), "M -99,-28 1599,-166");
}

TEST(SpiroPathsTest, VolumeTimeWindowCutToTheRecording) {
  // A forced expiration less than 199 samples into the recording opens the window at its
  // first sample.
  EXPECT_EQ(getVTCurve(curve({100, 200, 300}, {3000, 2000, 1000}, range(1, 3))),
            "M -100,0 -90,-50 -80,-100");
  EXPECT_EQ(getVTCurve(curve({100, 200, 300}, {3000, 2000, 1000}, range(1, 0))), "M");
  // Window start beyond the lists, and an end beyond them.
  EXPECT_EQ(getVTCurve(curve({100, 200}, {3000, 2000}, range(400, 500))), "M");
  EXPECT_EQ(getVTCurve(curve({100, 200}, {3000, 2000}, range(0, 500))), "M -100,0 -90,-50");
}

}  // namespace
}  // namespace pyra::render::spiro
