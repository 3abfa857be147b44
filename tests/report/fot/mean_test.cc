// The averaging of one FOT row, against hand-worked medians and standard deviations. The
// fixtures are doubles: distances that look like decimal ties usually are not ties.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "report/fot/internal.h"

namespace pyra::report::fot {
namespace {

using internal::calculateMean;
using internal::MeanOfThreeNearestToMedian;
using V = std::vector<double>;
using I = std::vector<int64_t>;
constexpr double M = missingValue;

TEST(MeanOfThreeNearestToMedianTest, ChoosesTheValuesNearestTheMedian) {
  const struct {
    const char* what;
    V values;
    double median;
    V nearest;
    I indices;
  } cases[] = {
      // Two exact ties at 0.0625 and at 0.1875: the smaller value goes first each time.
      {"even count, exact ties",
       {0.25, 0.375, 0.125, 0.5},
       0.3125,
       {0.25, 0.375, 0.125},
       {0, 1, 2}},
      // |0.34 - 0.28| is 0.06, |0.22 - 0.28| 0.060000000000000026; |0.36 - 0.28| is
      // 0.07999999999999996, |0.20 - 0.28| 0.08000000000000002.
      {"decimal near-ties", {0.20, 0.22, 0.34, 0.36}, 0.28, {0.34, 0.22, 0.36}, {1, 2, 3}},
      {"all equal: the earliest trials", {0.3, 0.3, 0.3, 0.3}, 0.3, {0.3, 0.3, 0.3}, {0, 1, 2}},
      {"odd count", {0.4, 0.2, 0.3}, 0.3, {0.3, 0.2, 0.4}, {0, 1, 2}},
      {"a missing trial in between keeps its position",
       {0.3, M, 0.32, 0.28},
       0.3,
       {0.3, 0.28, 0.32},
       {0, 2, 3}},
      {"a repeated value claims the earliest trials",
       {0.35, 0.3, 0.9, 0.3, 0.1},
       0.3,
       {0.3, 0.3, 0.35},
       {0, 1, 3}},
      // 0.3 and 0.31 are both 0.0050000000000000044 from 0.305: a real tie.
      {"more than three: the far ones are left out",
       {1.0, 0.31, 0.1, 0.3, 0.29, 0.6},
       0.305,
       {0.3, 0.31, 0.29},
       {1, 3, 4}},
      {"one value", {M, 0.42}, 0.42, {0.42}, {1}},
      // 0.5 is 0.09999999999999998 from 0.4, 0.3 is 0.10000000000000003.
      {"two values", {0.5, 0.3}, 0.4, {0.5, 0.3}, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto m = MeanOfThreeNearestToMedian(c.values, nullptr);
    ASSERT_TRUE(m.has_value());
    ASSERT_TRUE(m->Median.has_value());
    EXPECT_DOUBLE_EQ(*m->Median, c.median);
    ASSERT_TRUE(m->Nearest.has_value());
    EXPECT_EQ(*m->Nearest, c.nearest);
    EXPECT_EQ(m->Indices, c.indices);
    double sum = 0;
    for (double v : c.nearest) sum += v;
    EXPECT_DOUBLE_EQ(m->Mean, sum / static_cast<double>(c.nearest.size()));
  }
}

TEST(MeanOfThreeNearestToMedianTest, NothingToAverageIsAbsent) {
  EXPECT_FALSE(MeanOfThreeNearestToMedian(V{}, nullptr).has_value());
  EXPECT_FALSE(MeanOfThreeNearestToMedian(V{M, M}, nullptr).has_value());
  const I given = {0, 1};
  EXPECT_FALSE(MeanOfThreeNearestToMedian(V{}, &given).has_value());
}

TEST(MeanOfThreeNearestToMedianTest, GivenIndicesGiveThePlainMean) {
  const I given = {4, 0, 2};
  const auto m = MeanOfThreeNearestToMedian(V{0.1, 0.2, 0.6, 0.7}, &given);
  ASSERT_TRUE(m.has_value());
  EXPECT_DOUBLE_EQ(m->Mean, 0.4);
  EXPECT_FALSE(m->Median.has_value());
  EXPECT_EQ(*m->Nearest, (V{0.1, 0.2, 0.6, 0.7}));
  EXPECT_EQ(m->Indices, given);
}

TEST(CalculateMeanTest, TheHandWorkedR5Row) {
  // (0.22 + 0.34 + 0.36) / 3; Sd with divisor 2; Cov a fraction.
  const auto m = calculateMean(V{0.20, 0.22, 0.34, 0.36}, nullptr);
  ASSERT_TRUE(m.has_value());
  EXPECT_NEAR(m->Value, 0.30667, 5e-6);
  EXPECT_NEAR(m->Sd, 0.075719, 5e-7);
  EXPECT_NEAR(m->Cov, 0.24691, 5e-6);
  EXPECT_EQ(m->Indices, (I{1, 2, 3}));
  EXPECT_EQ(*m->Nearest, (V{0.34, 0.22, 0.36}));
  EXPECT_DOUBLE_EQ(*m->Median, 0.28);
}

TEST(CalculateMeanTest, OverGivenIndices) {
  const struct {
    const char* what;
    V values;
    I indices;
    std::optional<double> mean;
    double sd;
  } cases[] = {
      {"a missing pick is dropped", {0.3, M, 0.5, 0.4}, {0, 1, 2}, 0.4, std::sqrt(0.02)},
      {"every pick missing", {M, 0.3, M}, {0, 2}, std::nullopt, 0},
      // Indices outside the list pick nothing instead of reading past it.
      {"an index past the end", {0.3, 0.5}, {0, 7}, 0.3, 0},
      {"a negative index", {0.3, 0.5}, {-1, 1}, 0.5, 0},
      {"every index outside", {0.3, 0.5}, {2, 3}, std::nullopt, 0},
      // Only as many picks as there are values.
      {"more indices than values", {0.3}, {0, 0, 0}, 0.3, 0},
      {"empty values", {}, {0}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto m = calculateMean(c.values, &c.indices);
    ASSERT_EQ(m.has_value(), c.mean.has_value());
    if (!m) continue;
    EXPECT_DOUBLE_EQ(m->Value, *c.mean);
    EXPECT_NEAR(m->Sd, c.sd, 1e-15);
    EXPECT_FALSE(m->Median.has_value());
    // The metric names the trials it was asked to average over.
    EXPECT_EQ(m->Indices, c.indices);
  }
}

TEST(CalculateMeanTest, AnEmptyIndexListAveragesAroundTheMedian) {
  const I none;
  const auto m = calculateMean(V{0.3, M, M, M}, &none);
  ASSERT_TRUE(m.has_value());
  // A plain mean over every entry would have given 0.075.
  EXPECT_DOUBLE_EQ(m->Value, 0.3);
  EXPECT_EQ(m->Indices, (I{0}));
}

TEST(CalculateMeanTest, OneValueHasNoSpreadAndNoNaN) {
  const auto one = calculateMean(V{M, -0.12}, nullptr);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->Value, -0.12);
  EXPECT_EQ(one->Sd, 0);
  EXPECT_EQ(one->Cov, 0);

  // 0 / 0 would be NaN: an undefined COV is stored as the worst, +infinity.
  const auto zero = calculateMean(V{0.0, M}, nullptr);
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->Value, 0);
  EXPECT_EQ(zero->Sd, 0);
  EXPECT_TRUE(std::isinf(zero->Cov) && zero->Cov > 0);
}

TEST(CalculateMeanTest, ValuesThatAreNotFiniteAreNotAveraged) {
  const double nan = std::nan("");
  const auto m = calculateMean(V{nan, 0.3, INFINITY, 0.5}, nullptr);
  ASSERT_TRUE(m.has_value());
  EXPECT_DOUBLE_EQ(m->Value, 0.4);
  EXPECT_EQ(m->Indices, (I{1, 3}));
}

}  // namespace
}  // namespace pyra::report::fot
