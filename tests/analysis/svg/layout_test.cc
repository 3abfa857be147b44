/*
 * Checks the two steps that place plots on a page: splitRects cuts the page into one rectangle per
 * leaf of a Split tree, and computeLayout divides one such cell into plot area, legend and label
 * positions. The builders leaf, node and ticks keep the case tables short, and the expected
 * coordinates are written out as numbers.
 */
#include "analysis/svg/layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace pyra::svg {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Split leaf(double weight) { return Split{false, weight, {}}; }
// With vertical true the children are stacked from top to bottom, with false they stand side by
// side; weight is this node's share within its own parent.
Split node(bool vertical, double weight, std::vector<Split> children) {
  return Split{vertical, weight, std::move(children)};
}

// Each level divides its length by weight over the sum of weights. In the three-plot case the
// width 2304 splits 1 to 2 into 768 and 1536, then the height 1296 splits 1 to 3 into 324 and 972.
// A leaf of weight 0 beside a positive one still yields a rectangle, of zero width, so positions
// in the result keep matching the leaves.
TEST(SplitRectsTest, WeightedSlicesDepthFirst) {
  const struct {
    const char* name;
    Split root;
    std::vector<std::vector<double>> want;  // left, top, right, bottom
  } cases[] = {
      {"2x2 grid",
       node(true, 1, {node(false, 1, {leaf(1), leaf(1)}), node(false, 1, {leaf(1), leaf(1)})}),
       {{0, 0, 1152, 648}, {1152, 0, 2304, 648}, {0, 648, 1152, 1296}, {1152, 648, 2304, 1296}}},
      {"three plots: one column, then two rows of weight 1 and 3",
       node(false, 1, {leaf(1), node(true, 2, {leaf(1), leaf(3)})}),
       {{0, 0, 768, 1296}, {768, 0, 2304, 324}, {768, 324, 2304, 1296}}},
      {"two thirds and one third per row; the root's own weight is unused",
       node(true, 0, {node(false, 1, {leaf(2), leaf(1)}), node(false, 1, {leaf(2), leaf(1)})}),
       {{0, 0, 1536, 648}, {1536, 0, 2304, 648}, {0, 648, 1536, 1296}, {1536, 648, 2304, 1296}}},
      {"two columns of two and three",
       node(false, 1,
            {node(true, 1, {leaf(1), leaf(1)}), node(true, 1, {leaf(1), leaf(1), leaf(1)})}),
       {{0, 0, 1152, 648},
        {0, 648, 1152, 1296},
        {1152, 0, 2304, 432},
        {1152, 432, 2304, 864},
        {1152, 864, 2304, 1296}}},
      {"a single leaf covers the page", leaf(5), {{0, 0, 2304, 1296}}},
      {"weights summing to 0 share equally",
       node(false, 1, {leaf(0), leaf(0)}),
       {{0, 0, 1152, 1296}, {1152, 0, 2304, 1296}}},
      {"negative and NaN weights count as 0",
       node(false, 1, {leaf(kNaN), leaf(-1), leaf(1)}),
       {{0, 0, 0, 1296}, {0, 0, 0, 1296}, {0, 0, 2304, 1296}}},
  };
  for (const auto& c : cases) {
    const std::vector<rect> got = splitRects(c.root, {{0, 0}, {2304, 1296}});
    // Must hold before the loop, which indexes want by the size of got.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_DOUBLE_EQ(got[i].upperLeft.x, c.want[i][0]) << c.name << " leaf " << i;
      EXPECT_DOUBLE_EQ(got[i].upperLeft.y, c.want[i][1]) << c.name << " leaf " << i;
      EXPECT_DOUBLE_EQ(got[i].lowerRight.x, c.want[i][2]) << c.name << " leaf " << i;
      EXPECT_DOUBLE_EQ(got[i].lowerRight.y, c.want[i][3]) << c.name << " leaf " << i;
    }
  }
}

std::vector<axisTick> ticks(std::vector<std::string> labels) {
  std::vector<axisTick> out;
  for (auto& l : labels) out.push_back({0, l});
  return out;
}

// The plot bottom is the legend bottom 464 less the tick height 37.576 and a further 16, which
// gives 410.424. The axis labels are centred on the plot: x at (82.376 + 910.4) / 2 = 496.388 and
// y at (16 + 410.424) / 2 = 213.212. With hide set, the plot grows to the right edge 944 and the x
// label moves with its centre.
TEST(ComputeLayoutTest, HandWorkedPlot) {
  // 100 x 50 cells, one series labelled "a", x ticks 0..10, y ticks 0..100. The x-tick
  // height is 2 x 9.6 / sqrt(2) + 16 + 8 = 37.576450198781714, also the y-tick width.
  Series s;
  s.label = "a";
  const std::vector<Series> series{s};
  const auto x = ticks({"0", "2", "4", "6", "8", "10"});
  const auto y = ticks({"0", "20", "40", "60", "80", "100"});
  const struct {
    bool hide;
    plotLayout want;
  } cases[] = {
      {false,
       {82.37645019878171, 16, 910.4, 410.4235498012183, 915.2, 16, 944, 464, 496.38822509939087,
        464, 24, 213.21177490060916}},
      {true,
       {69.57645019878171, 16, 944, 410.4235498012183, 915.2, 16, 944, 464,
        (69.57645019878171 + 944) / 2, 464, 24, 213.21177490060916}},
  };
  for (const auto& c : cases) {
    const plotLayout l = computeLayout(960, 480, series, x, y, c.hide);
    // Both arrays must list the members in the same order, since the index alone pairs them and
    // names the field in a failure.
    const double got[] = {l.plotLeft,   l.plotTop,   l.plotRight,   l.plotBottom,
                          l.legendLeft, l.legendTop, l.legendRight, l.legendBottom,
                          l.xLabelX,    l.xLabelY,   l.yLabelX,     l.yLabelY};
    const double want[] = {c.want.plotLeft,    c.want.plotTop,      c.want.plotRight,
                           c.want.plotBottom,  c.want.legendLeft,   c.want.legendTop,
                           c.want.legendRight, c.want.legendBottom, c.want.xLabelX,
                           c.want.xLabelY,     c.want.yLabelX,      c.want.yLabelY};
    for (size_t i = 0; i < std::size(got); ++i) {
      EXPECT_NEAR(got[i], want[i], 1e-9) << "hide " << c.hide << " field " << i;
    }
  }
}

// A label of 200 characters cannot fit a cell 100 wide. Equal edges are accepted, so the plot may
// become empty, but its width and height must not turn negative.
TEST(ComputeLayoutTest, TooSmallForItsLabelsCollapsesInsteadOfInverting) {
  Series s;
  s.label = std::string(200, 'x');
  const std::vector<Series> series{s};
  const auto x = ticks({"0"});
  for (bool hide : {false, true}) {
    const plotLayout l = computeLayout(100, 40, series, x, x, hide);
    EXPECT_GE(l.plotRight, l.plotLeft) << hide;
    EXPECT_GE(l.plotBottom, l.plotTop) << hide;
  }
}

}  // namespace
}  // namespace pyra::svg
