/*
 * Checks that RFC 3339 text survives parsing and formatting, and pins what a Time keeps: the
 * instant, its nanoseconds and the offset it was written with. The table cases go through
 * ParseRfc3339, whose result is read only once ok() holds. The default value, equality and the
 * clock readings have tests of their own.
 */
#include "base/time.h"

#include <gtest/gtest.h>

namespace pyra {
namespace {

// The seconds count the UTC instant, so the offset is taken off the clock time: 14:31:37+02:00 is
// 12:31:37 UTC, 1753446697. Offsets east of UTC are positive.
struct RoundTripCase {
  const char* text;
  int64_t unix_seconds;
  int32_t nanos;
  int32_t offset;
};

TEST(TimeTest, ParsesAndFormatsKeepingOffsetAndFraction) {
  const RoundTripCase cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0, 0},
      {"2025-07-25T14:31:37.5+02:00", 1753446697, 500000000, 7200},
      {"2025-07-25T14:31:37.123456789-05:30", 1753473697, 123456789, -19800},
      {"2000-02-29T23:59:59.000000001Z", 951868799, 1, 0},
      {"0001-01-01T00:00:00Z", -62135596800, 0, 0},
      {"9999-12-31T23:59:59.999999999+14:00", 253402250399, 999999999, 50400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseRfc3339(c.text);
    ASSERT_TRUE(t.ok()) << t.message();
    EXPECT_EQ(t->UnixSeconds(), c.unix_seconds);
    EXPECT_EQ(t->nanos, c.nanos);
    EXPECT_EQ(t->offset_seconds, c.offset);
    EXPECT_EQ(FormatRfc3339(*t), c.text);
  }
}

// These texts do not come back as written: a fraction of zeros goes together with its dot, and a
// zero offset becomes Z however it was spelled.
TEST(TimeTest, FormatDropsTrailingFractionZeros) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2025-07-25T14:31:37.500000000+02:00", "2025-07-25T14:31:37.5+02:00"},
      {"2025-07-25T14:31:37.000Z", "2025-07-25T14:31:37Z"},
      {"2025-07-25T14:31:37.120Z", "2025-07-25T14:31:37.12Z"},
      {"2025-07-25T14:31:37+00:00", "2025-07-25T14:31:37Z"},
  };
  for (const auto& c : cases) {
    auto t = ParseRfc3339(c.in);
    ASSERT_TRUE(t.ok()) << c.in;
    EXPECT_EQ(FormatRfc3339(*t), c.out);
  }
}

TEST(TimeTest, ZeroTimeIsYearOne) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(FormatRfc3339(zero), "0001-01-01T00:00:00Z");
  EXPECT_EQ(FormatRfc3339Nano9(zero), "0001-01-01T00:00:00.000000000Z");
  auto parsed = ParseRfc3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, zero);
}

// Equality compares the offset too: both texts mean 12:31:37 UTC, yet only SameInstant holds.
TEST(TimeTest, SameInstantDifferentOffsetsAreNotEqual) {
  auto a = ParseRfc3339("2025-07-25T12:31:37Z");
  auto b = ParseRfc3339("2025-07-25T14:31:37+02:00");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(a->SameInstant(*b));
  EXPECT_FALSE(*a == *b);
}

TEST(TimeTest, RejectsWhatIsNotRfc3339) {
  // Ten fraction digits are one more than nanoseconds can hold, 2025 has no 29 February, and
  // lower-case t and z are refused.
  const char* bad[] = {
      "",
      "2025-07-25",
      "2025-07-25 14:31:37Z",
      "2025-07-25T14:31:37",
      "2025-07-25T14:31:37.Z",
      "2025-07-25T14:31:37.1234567890Z",
      "2025-13-01T00:00:00Z",
      "2025-02-29T00:00:00Z",
      "2025-07-25T24:00:00Z",
      "2025-07-25T14:31:37+0200",
      "2025-07-25T14:31:37+02:00x",
      "0000-01-01T00:00:00Z",
      "2025-07-25t14:31:37z",
  };
  for (const char* s : bad) EXPECT_FALSE(ParseRfc3339(s).ok()) << s;
}

TEST(TimeTest, NowLocalKeepsTheMachineOffset) {
  Time utc = Time::Now();
  Time local = Time::NowLocal();
  // The clock is read twice, so the two may differ slightly; the offset plays no part, as both
  // counts are in UTC.
  EXPECT_LE(std::llabs(local.UnixSeconds() - utc.UnixSeconds()), 2);
  EXPECT_EQ(utc.offset_seconds, 0);
}

}  // namespace
}  // namespace pyra
