/*
 * Checks the numeric helpers for sampled signals: the RMS, sign changes, local extrema, the index
 * of a smallest mapped value, and sorting without repeats. Most cases pin down the edges, namely
 * empty lists, ties, NaN and the two ends of a list. The callbacks passed in matter as much as the
 * data, so one test records the calls themselves, and others use a mapping or comparison that
 * differs from the plain element order.
 */
#include "analysis/numeric/signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace pyra::numeric {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// For {3, 4} the mean square is (9 + 16) / 2 = 12.5. An empty list gives NaN, which needs isnan
// because NaN compares unequal even to itself.
TEST(RmsTest, MeanOfSquares) {
  EXPECT_DOUBLE_EQ(RMS(std::vector<double>{3, 4}), std::sqrt(12.5));
  EXPECT_DOUBLE_EQ(RMS(std::vector<double>{-2}), 2.0);
  EXPECT_DOUBLE_EQ(RMS(std::vector<double>{1, -1, 1, -1}), 1.0);
  EXPECT_TRUE(std::isnan(RMS({})));
}

// In the first row the signs run + - - + + -, with 0 counted as positive, so the changes come
// after indices 0, 2 and 4.
TEST(ZeroCrossingsTest, LastSampleBeforeEachSignChange) {
  const struct {
    std::vector<double> list;
    std::vector<size_t> want;
  } cases[] = {
      {{1, -1, -2, 3, 0, -0.5}, {0, 2, 4}},
      {{}, {}},
      {{-1}, {}},
      {{-1, -2, -3}, {}},
      // zero, negative zero and NaN all count as not negative
      {{0, -0.0, kNaN, 1, -1}, {3}},
      {{-1, kNaN, -1}, {0, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetZeroCrossings(c.list), c.want) << ::testing::PrintToString(c.list);
  }
}

TEST(ArgRelExtremaTest, PaddedWindow) {
  using Cmp = std::function<bool(double, double)>;
  const Cmp gt = std::greater<double>();
  const Cmp ge = std::greater_equal<double>();
  const Cmp lt = std::less<double>();
  const Cmp le = std::less_equal<double>();
  // A sample is kept if cmp holds against each neighbour up to order places away, with the end
  // samples repeated beyond the list. In {1, 3, 2, 5, 4} with ">", the 3 at index 1 wins at order
  // 1 but loses at order 2, where the 5 comes within reach. A strict comparison can never keep an
  // end sample, since it meets its own copy.
  const struct {
    std::vector<double> list;
    const char* name;
    Cmp cmp;
    int order;
    std::vector<size_t> want;
  } cases[] = {
      {{1, 3, 2, 5, 4}, ">", gt, 1, {1, 3}},
      {{1, 3, 2, 5, 4}, ">", gt, 2, {3}},
      {{1, 3, 2, 5, 4}, "<", lt, 1, {2}},
      // non-strict: an end sample compared with its own copy can qualify
      {{1, 3, 2, 5, 4}, "<=", le, 1, {0, 2, 4}},
      {{2, 2, 2}, ">=", ge, 1, {0, 1, 2}},
      {{2, 2, 2}, ">", gt, 1, {}},
      // a flat top: strict finds none of it, non-strict every sample of it
      {{0, 4, 4, 0}, ">", gt, 1, {}},
      {{0, 4, 4, 0}, ">=", ge, 1, {1, 2}},
      // the window is cut at the ends; order past the length compares with everything
      {{5, 1, 2, 3, 4}, ">=", ge, 10, {0}},
      {{1, 2, 9, 2, 1, 8}, ">", gt, 3, {2}},
      {{}, ">", gt, 1, {}},
      {{7}, ">=", ge, 1, {0}},
      {{7}, ">", gt, 1, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArgRelExtrema(c.list, c.cmp, c.order), c.want)
        << ::testing::PrintToString(c.list) << " " << c.name << " order " << c.order;
  }
}

TEST(ArgRelExtremaTest, ComparesCandidateFirstAndStopsAtFirstFalse) {
  std::vector<double> list = {1, 5, 2, 0};
  std::vector<std::pair<double, double>> calls;
  auto recording = [&](double a, double b) {
    calls.emplace_back(a, b);
    return a > b;
  };
  // The returned indices are ignored; the test is about the recorded argument pairs, which fix the
  // order for comparisons that are not symmetric.
  ArgRelExtrema(list, recording, 1);
  const std::vector<std::pair<double, double>> want = {
      {1, 1},          // k=0: its own copy on the left, false
      {5, 1}, {5, 2},  // k=1: left then right
      {2, 5},          // k=2: left neighbour, false
      {0, 2},          // k=3
  };
  EXPECT_EQ(calls, want);
}

// In the case with 2.4 the distances are 2.4, 0.6, 0.1, 0.05 and 0.1, so index 3 wins although 0
// is the smallest element.
TEST(MinIdxMapTest, FirstOfTiesWins) {
  auto id = [](double x) { return x; };
  EXPECT_EQ(MinIdxMap(std::vector<double>{3, 1, 1, 2}, id), 1u);
  EXPECT_EQ(MinIdxMap(std::vector<double>{4}, id), 0u);
  EXPECT_EQ(MinIdxMap(std::vector<double>{2, 2, 2}, id), 0u);
  // f decides, not the element: the sample nearest to 2.4
  EXPECT_EQ(MinIdxMap(std::vector<double>{0, 3, 2.5, 2.45, 2.5},
                      [](double x) { return std::abs(x - 2.4); }),
            3u);
  EXPECT_EQ(MinIdxMap(std::vector<int>{5, -3, 7, -3}, [](int x) { return x; }), 1u);
}

// A leading NaN needs its own handling: a search using only "<" would start from it and keep it,
// as x < NaN is false for every x. With nothing but NaN the answer is index 0.
TEST(MinIdxMapTest, NaNNeverBeatsANumber) {
  auto id = [](double x) { return x; };
  EXPECT_EQ(MinIdxMap(std::vector<double>{kNaN, 2, 1, kNaN}, id), 2u);
  EXPECT_EQ(MinIdxMap(std::vector<double>{3, kNaN, 4}, id), 0u);
  EXPECT_EQ(MinIdxMap(std::vector<double>{kNaN, kNaN}, id), 0u);
}

TEST(MinIdxMapTest, EmptyListAborts) {
  try {
    MinIdxMap(std::vector<double>{}, [](double x) { return x; });
    // Reached only if nothing was thrown; an exception of another type passes the catch and gtest
    // reports it as a failure.
    FAIL() << "no abort";
  } catch (const Abort& e) {
    EXPECT_STREQ(e.what(), "Cannot find minimum of empty array");
  }
}

TEST(SortedAndUniqueTest, SortsAndDropsRepeats) {
  auto cmp_int = [](int a, int b) { return a - b; };
  // Returns a sign and not a - b: converted to an int, a difference such as 0.5 would become 0 and
  // make two distinct values count as equal.
  auto cmp_double = [](double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); };
  EXPECT_EQ(SortedAndUnique(std::vector<double>{3, 1, 3, 2, 1}, cmp_double),
            (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(SortedAndUnique(std::vector<int>{5}, cmp_int), (std::vector<int>{5}));
  EXPECT_EQ(SortedAndUnique(std::vector<int>{9, -4, 9, 0, -4, 12}, cmp_int),
            (std::vector<int>{-4, 0, 9, 12}));
  EXPECT_EQ(SortedAndUnique(std::vector<int>{}, cmp_int), (std::vector<int>{}));
}

TEST(SortedAndUniqueTest, StableKeepsFirstInListOrderAndLeavesInputAlone) {
  struct Tagged {
    int key;
    char tag;
    bool operator==(const Tagged&) const = default;
  };
  const std::vector<Tagged> list = {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {0, 'e'}, {1, 'f'}};
  const std::vector<Tagged> copy = list;
  // Ignores the tag, so the tag shows which of several equal items survived: a before c for key 2,
  // and b before d and f for key 1. The equality operator compares both fields, so keeping the
  // wrong one fails the test.
  auto by_key = [](const Tagged& x, const Tagged& y) { return x.key - y.key; };
  const std::vector<Tagged> want = {{0, 'e'}, {1, 'b'}, {2, 'a'}};
  EXPECT_EQ(SortedAndUnique(list, by_key), want);
  EXPECT_EQ(list, copy);
}

}  // namespace
}  // namespace pyra::numeric
