/*
 * Checks the arithmetic behind a plot's axes, from raw points to tick labels. Points become a
 * widened data range, the width of that range gives a tick step, the step gives the tick
 * positions, and each position is rounded to a short text. The tests are mostly tables of worked
 * rows that run one stage at a time, so a failure points at its stage. NaN, infinity and empty
 * input sit in the tables beside ordinary values.
 */
#include "analysis/svg/axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pyra::svg {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Series line(std::vector<Point> points) {
  Series s;
  s.points = std::move(points);
  return s;
}

// The limits are stretched to include 0 before 5% of the span is added at each end: y from -10 to
// -2 becomes -10 to 0, span 10, and so -10.5 to 0.5. A span of zero would gain nothing from 5%,
// hence the fixed -1 to 1 in those rows.
TEST(ValueRangeTest, HoldsZeroAndWidensByFivePercent) {
  const struct {
    const char* name;
    std::vector<Series> series;
    dataRange want;
  } cases[] = {
      {"ramp", {line({{0, 0}, {10, 100}})}, {-0.5, 10.5, -5, 105}},
      {"all negative y", {line({{1, -10}, {2, -2}})}, {-0.1, 2.1, -10.5, 0.5}},
      {"over all series", {line({{-4, 1}}), line({{6, -3}})}, {-4.5, 6.5, -3.2, 1.2}},
      {"points that cannot be placed change nothing",
       {line({{kNaN, 50}, {1, kInf}, {2, 3}, {-kInf, -kInf}, {1e301, 1}})},
       {-0.1, 2.1, -0.15, 3.15}},
      {"no points: both axes -1 to 1", {}, {-1, 1, -1, 1}},
      {"every value 0", {line({{0, 0}, {0, 0}})}, {-1, 1, -1, 1}},
      {"x spread, y flat", {line({{0, 0}, {20, 0}})}, {-1, 21, -1, 1}},
  };
  for (const auto& c : cases) {
    const dataRange r = valueRange(c.series);
    EXPECT_DOUBLE_EQ(r.xmin, c.want.xmin) << c.name;
    EXPECT_DOUBLE_EQ(r.xmax, c.want.xmax) << c.name;
    EXPECT_DOUBLE_EQ(r.ymin, c.want.ymin) << c.name;
    EXPECT_DOUBLE_EQ(r.ymax, c.want.ymax) << c.name;
  }
}

// A width of 100 over 7 is about 14.3, nearer to 10 than to 20. Later means further from 1, so a
// tie goes to the larger step above 1 and to the smaller one below it.
TEST(TickStepTest, NearestWidthBySevenTiesToLater) {
  const struct {
    double width;
    double want;
  } cases[] = {
      {100, 10},
      {3.5, 0.5},
      {7, 1},
      {10.5, 2},    // 1.5 lies halfway between 1 and 2
      {105, 20},    // 15 between 10 and 20
      {5.25, 0.5},  // 0.75 between 1 and 1/2
      {0.7, 0.1},
      {2, 0.25},
      {1.1, 0.2},
      {7000, 1000},
      {6.99, 1},
      // no positive finite width: no step, and no endless walk
      {0, 0},
      {-5, 0},
      {kNaN, 0},
      {kInf, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(tickStep(c.width), c.want) << c.width;
}

// The exact steps are left open here. 1e-320 is subnormal and 1.7e308 is close to the largest
// double, where repeated scaling can reach 0 or infinity.
TEST(TickStepTest, ExtremeWidthsEndTheWalk) {
  for (double w : {1e-320, 1e-300, 1e-30, 1e30, 1e300, 1.7e308}) {
    const double step = tickStep(w);
    EXPECT_GT(step, 0) << w;
    EXPECT_TRUE(std::isfinite(step)) << w;
  }
}

std::vector<std::string> labels(const std::vector<axisTick>& ticks) {
  std::vector<std::string> out;
  for (const auto& t : ticks) out.push_back(t.label);
  return out;
}

TEST(AxisTicksTest, MultiplesOfTheStepWithShortLabels) {
  const struct {
    double min, max;
    std::vector<std::string> want;
  } cases[] = {
      {-0.5, 10.5, {"0", "2", "4", "6", "8", "10"}},
      {-5, 105, {"0", "20", "40", "60", "80", "100"}},
      // 0.2 added three times is 0.6000000000000001
      {-0.05, 1.05, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {-0.1, 2.1, {"0", "0.25", "0.5", "0.75", "1", "1.25", "1.5", "1.75", "2"}},
      {-10.5, 0.5, {"-10", "-8", "-6", "-4", "-2", "0"}},
      {-1, 1, {"-1", "-0.75", "-0.5", "-0.25", "0", "0.25", "0.5", "0.75", "1"}},
      {0, 0, {}},
      {kNaN, 1, {}},
      {-kInf, kInf, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(labels(axisTicks(c.min, c.max)), c.want) << c.min << " " << c.max;
  }
  // The tick values themselves are the accumulated multiples; only the labels are rounded.
  const auto ticks = axisTicks(-0.05, 1.05);
  // Must be an ASSERT, since the indexing below would run past the end of a shorter list.
  ASSERT_EQ(ticks.size(), 6u);
  // Compared exactly on purpose: a value rounded to 0.6 would differ in its last bit.
  EXPECT_EQ(ticks[3].value, 0.2 + 0.2 + 0.2);
  // -0.0 equals 0 in a comparison, so only the sign bit reveals it.
  EXPECT_FALSE(std::signbit(ticks[0].value));
}

TEST(AxisTicksTest, HugeRangesStayBounded) {
  const auto ticks = axisTicks(-1e300, 1e300);
  EXPECT_FALSE(ticks.empty());
  EXPECT_LE(ticks.size(), size_t(kMaxTicks));
}

// A step drops one decimal, with halves going away from zero, and then removes trailing zeros:
// 9.95 becomes 10.0 and so 10. Text without a digit after the point comes back as it is, and a
// zero result loses its minus sign.
TEST(LabelRoundingTest, OneStep) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"1000", "1000"}, {"12.", "12."},   {"0.34", "0.3"},   {"10.04", "10"}, {"-0.3", "0"},
      {"-0.6", "-1"},   {"0.6", "1"},     {"0.35", "0.4"},   {"9.95", "10"},  {"-9.96", "-10"},
      {"1.295", "1.3"}, {"99.97", "100"}, {"-0.06", "-0.1"}, {"2.5", "3"},    {"-2.5", "-3"},
  };
  for (const auto& c : cases) EXPECT_EQ(roundLabelOnce(c.in), c.want) << c.in;
}

TEST(LabelRoundingTest, RepeatsWhileWithinTolerance) {
  const struct {
    double value, tolerance;
    const char* want;
  } cases[] = {
      {0.30000000000000004, 0.07, "0.3"},
      {1.25, 0.0175, "1.25"},
      {1000, 10, "1000"},
      {0.6000000000000001, 0.011, "0.6"},
      {1e-7, 0, "0.0000001"},  // plain notation, never an exponent
      {123456.789, 0.1, "123456.8"},
      {123456.789, 2, "123457"},
      {-0.30000000000000004, 0.07, "-0.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(tickLabel(c.value, c.tolerance), c.want) << c.value;
}

TEST(FormatNumberTest, ShortestPlainDecimal) {
  const struct {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},
      {1152, "1152"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {kNaN, "0"},
      {kInf, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.v), c.want) << c.v;
}

}  // namespace
}  // namespace pyra::svg
