/*
 * Checks how SeriesFromXYs pairs two lists into points and applies its options from first to last,
 * and how GenerateColors spreads n hues over the circle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/svg/svg.h"

namespace pyra::svg {
namespace {

TEST(SeriesFromXYsTest, ShorterListWinsThenOptionsInOrder) {
  const std::vector<double> x{1, 2, 3, 4, 5}, y{10, 20, 30};
  const Series plain = SeriesFromXYs(x, y);
  EXPECT_EQ(plain.points, (std::vector<Point>{{1, 10}, {2, 20}, {3, 30}}));
  EXPECT_EQ(plain.label, "");
  EXPECT_EQ(plain.color, "");
  EXPECT_EQ(plain.thickness, 1);
  EXPECT_FALSE(plain.drawAsPoints);
  EXPECT_EQ(SeriesFromXYs(y, x).points.size(), 3u);
  EXPECT_TRUE(SeriesFromXYs({}, y).points.empty());

  // Repeated scales multiply while a repeated colour replaces the earlier one: the third x becomes
  // 3 x 0.001 x 0.001 = 3e-6 and the third y becomes 30 x -2 = -60.
  const Series s =
      SeriesFromXYs(x, y,
                    {WithScaleX(0.001), WithScaleX(0.001), WithScaleY(-2), WithColor("blue"),
                     WithLabel("a<b"), WithThickness(3), WithDrawAsPoints(true), WithColor("red")});
  ASSERT_EQ(s.points.size(), 3u);
  EXPECT_DOUBLE_EQ(s.points[2].x, 3e-6);
  EXPECT_DOUBLE_EQ(s.points[2].y, -60);
  EXPECT_EQ(s.color, "red");  // the later option wins
  EXPECT_EQ(s.label, "a<b");
  EXPECT_EQ(s.thickness, 3);
  EXPECT_TRUE(s.drawAsPoints);
}

TEST(GenerateColorsTest, EvenHues) {
  const struct {
    int n;
    std::vector<std::string> want;
  } cases[] = {
      {3, {"hsl(0.000000, 100%, 30%)", "hsl(120.000000, 100%, 30%)", "hsl(240.000000, 100%, 30%)"}},
      {1, {"hsl(0.000000, 100%, 30%)"}},
      {0, {}},
      {-2, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(GenerateColors(c.n), c.want) << c.n;
  // Hue i is 360 x i / n, printed with six decimals: 360 / 7 = 51.428571. A count of 0 or less
  // gives an empty list.
  EXPECT_EQ(GenerateColors(7)[1], "hsl(51.428571, 100%, 30%)");
}

}  // namespace
}  // namespace pyra::svg
