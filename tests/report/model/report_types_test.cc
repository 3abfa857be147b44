/*
 * Pins the plain value types the report passes around: the marker that stands for an absent
 * number, the alphabetical order of quality grades, the index order of the resistance rows, and
 * the two independent optionals of a z-score. The tests share no state and may run in any order.
 */
#include "report/model/report_types.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pyra::report {
namespace {

TEST(MissingValueTest, IsTheSmallestPositiveSubnormalAndSurvivesArithmetic) {
  // A build that flushes subnormals to zero (fast-math, -Ofast) would fail here at run time.
  volatile double v = missingValue;
  EXPECT_GT(v, 0.0);
  // `v` is volatile, so the product is computed at run time rather than folded by the compiler.
  EXPECT_EQ(v * 1.0, missingValue);
  EXPECT_EQ(std::nextafter(0.0, 1.0), missingValue);
  EXPECT_TRUE(IsMissing(4.9406564584124654e-324));
  EXPECT_FALSE(IsMissing(0.0));
  // Twice the marker is the next subnormal, so the check must be exact equality and not a
  // threshold.
  EXPECT_FALSE(IsMissing(2 * missingValue));
}

TEST(QualityGradeTest, GradesSortByTheirLetters) {
  std::vector<std::string> grades = {"U", "A", "F"};
  std::sort(grades.begin(), grades.end());
  EXPECT_EQ(grades, (std::vector<std::string>{"A", "F", "U"}));
  std::vector<std::string> all = {"U", "F", "E", "D", "C", "B", "A"};
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "U"}));
}

TEST(FotRowsTest, MembersAndNamesFollowTheTableOrder) {
  FotRows<double> rows{};
  // Written by index and read by member: a member inserted before Ax5 would move it off 11.
  for (size_t i = 0; i < FotRows<double>::kCount; ++i) rows[i] = static_cast<double>(i);
  EXPECT_EQ(rows.R5, 0);
  EXPECT_EQ(rows.DR5R20, 5);
  EXPECT_EQ(rows.Ax5, 11);
  EXPECT_EQ(rows.Fres, 16);
  EXPECT_STREQ(FotRows<double>::Names()[14], "Dx5");
}

TEST(ZscoreTest, ATagWithoutAValueAndAnEmptyTagAreBothSet) {
  Zscore tag_only{std::nullopt, std::string(">6")};
  Zscore empty_tag{0.5, std::string()};
  Zscore none{};
  EXPECT_FALSE(tag_only.Value.has_value());
  EXPECT_TRUE(tag_only.Tag.has_value());
  EXPECT_TRUE(empty_tag.Tag.has_value());
  EXPECT_FALSE(none.Tag.has_value());
}

}  // namespace
}  // namespace pyra::report
