#include "analysis/fot/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pyra::fot {
namespace {

using V = std::vector<double>;

TEST(ResampleTest, GridFromTheRoundedLargestTime) {
  const struct {
    V time;
    size_t points;
  } cases[] = {
      // 1234.5 ms after the start rounds (half to even) to 1234, down to 1230: 246 points.
      {{1000, 1500, 2234.5}, 246},
      {{1000, 1500, 2235.5}, 247},  // 1235.5 rounds to 1236, down to 1235
      {{0, 9.9}, 2},                // 10 ms: 0 and 5
      {{0, 4.4}, 0},                // below one step
      {{7}, 0},
      {{}, 0},
  };
  for (const auto& c : cases) {
    const V zeros(c.time.size(), 0.0);
    auto s = resample(c.time, zeros, zeros);
    ASSERT_TRUE(s.ok()) << s.message();
    ASSERT_EQ(s->Time.size(), c.points) << ::testing::PrintToString(c.time);
    EXPECT_EQ(s->Pressure.size(), c.points);
    EXPECT_EQ(s->Flow.size(), c.points);
    for (size_t i = 0; i < c.points; ++i) EXPECT_EQ(s->Time[i], 5.0 * static_cast<double>(i));
  }
}

TEST(ResampleTest, InterpolatesBetweenTheNeighbouringSamples) {
  // Worked by hand: at 5 ms the samples at 4 and 8 ms give 4 + (0 - 4) / 4 = 3; at 10 ms
  // the samples at 8 and 11 ms give 0 + 6 * 2 / 3 = 4; a sample on a grid time is taken as
  // it is. Pressure in Pa comes out in kPa, flow as it is.
  const V time = {100, 104, 108, 111, 116};
  const V pressure = {1000, 4000, 0, 6000, 9000};
  const V flow = {1, 4, 0, 6, 9};
  auto s = resample(time, pressure, flow);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->Time, (V{0, 5, 10}));
  EXPECT_EQ(s->Flow, (V{1, 3, 4}));
  EXPECT_EQ(s->Pressure, (V{1, 3, 4}));
}

TEST(ResampleTest, SearchLooksAtMostTenSamplesAhead) {
  // Samples every 0.25 ms: twenty per grid step, but the search moves at most eight samples
  // per grid point (the bisection never settles on the window's last sample unless it
  // equals the grid time), so the values fall behind the grid: at 5 ms the sample of
  // 2.25 ms, at 10 ms that of 4.25 ms.
  V time, pressure, flow;
  for (int i = 0; i <= 80; ++i) {
    time.push_back(0.25 * i);
    pressure.push_back(1000 * 0.25 * i);
    flow.push_back(0.25 * i);
  }
  auto s = resample(time, pressure, flow);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->Flow, (V{0, 2.25, 4.25, 6.25}));
}

TEST(ResampleTest, RepeatedTimesAndTheEnds) {
  // A grid time between two equal raw times takes the later sample; past the last sample
  // the last value holds.
  const V x = {0, 5, 5, 12};
  const V y = {0, 1, 2, 3};
  const V got = resampleArray(y, x, V{0, 5, 10, 15, 20}, 1, 0);
  const V want = {0, 2, 2 + 5.0 / 7, 3, 3};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-15) << i;
  // Two equal times with the grid time just below them: interpolation from the sample
  // before them, never a division by zero.
  EXPECT_EQ(resampleArray(V{0, 1, 2}, V{0, 6, 6}, V{0, 3}, 1, 0), (V{0, 0.5}));
}

TEST(ResampleTest, RefusesBadSegments) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    V time, pressure, flow;
    const char* error;
  } cases[] = {
      {{0, 5, 10},
       {0, 0},
       {0, 0, 0},
       "length of time(3), flow(3) and pressure(2) of a segment must be equal"},
      {{0, 5, 10},
       {0, 0, 0},
       {0, nan, 0},
       "time, flow and pressure of a segment must be finite numbers"},
      {{0, inf}, {0, 0}, {0, 0}, "time, flow and pressure of a segment must be finite numbers"},
      {{0, 1e9}, {0, 0}, {0, 0}, "a segment may span at most 600000 ms (spans 1000000000 ms)"},
  };
  for (const auto& c : cases) {
    auto s = resample(c.time, c.pressure, c.flow);
    ASSERT_FALSE(s.ok()) << c.error;
    EXPECT_EQ(s.message(), c.error);
  }
}

}  // namespace
}  // namespace pyra::fot
