/*
 * Runs FormatDate over a table of RFC 3339 times, layouts and expected strings; at() turns each
 * time into a Time that still carries its written offset, which decides the clock that gets
 * printed.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/time.h"
#include "report/catalog/catalog.h"

namespace pyra::report {
namespace {

// A string that does not parse fails the test but still yields a default Time, so the remaining
// cases run and no failed result is dereferenced.
Time at(const char* rfc3339) {
  auto t = ParseRfc3339(rfc3339);
  EXPECT_TRUE(t.ok()) << rfc3339;
  return t.ok() ? *t : Time{};
}

struct FormatCase {
  const char* time;
  const char* layout;
  const char* expected;
};

TEST(FormatDateTest, PrintsTheDirectivesFromTheOwnWallClock) {
  const FormatCase cases[] = {
      {"2025-03-04T07:05:09+01:00", "%Y-%m-%d %H:%M:%S", "2025-03-04 07:05:09"},
      // No conversion: the wall clock of the offset the time carries.
      {"2024-12-31T23:30:00-05:00", "%m/%d/%Y %H:%M", "12/31/2024 23:30"},
      {"2024-12-31T23:30:00Z", "%d.%m.%Y %H:%M", "31.12.2024 23:30"},
      {"2025-01-01T04:30:00+05:30", "%d.%m. %H:%M", "01.01. 04:30"},
      {"0987-06-05T00:00:00Z", "%Y", "0987"},
      {"2025-03-04T07:05:09Z", "%Y年%m月%d日 %H点%M分", "2025年03月04日 07点05分"},
      // Not directives: copied as they stand.
      {"2025-03-04T07:05:09Z", "100%% %q %", "100% %q %"},
      {"2025-03-04T07:05:09Z", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDate(c.layout, at(c.time)), c.expected) << c.time << " " << c.layout;
  }
}

}  // namespace
}  // namespace pyra::report
