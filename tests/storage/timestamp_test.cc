/*
 * Runs a table of strings through GetFilenameSafeTimestamp and pins the exact text that comes
 * back, for full timestamps as well as arbitrary names.
 */
#include "storage/timestamp.h"

#include <gtest/gtest.h>

namespace pyra::storage {
namespace {

TEST(GetFilenameSafeTimestampTest, Cases) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"2025-07-25T14:31:37Z", "2025-07-25T14-31-37Z"},
      {"2025-07-25T14:31:37.5+02:00", "2025-07-25T14-31-37.5+02-00"},
      {"2025-07-25T14:31:37.123456789-05:30", "2025-07-25T14-31-37.123456789-05-30"},
      {"a/b\\c:d", "a-b-c-d"},
      {"name. .", "name"},
      {"name . x", "name . x"},  // only trailing ones go
      {". . ", ""},
      {"", ""},
      {"ä+Z_", "ä+Z_"},
  };
  // A failed row prints its input and the loop goes on.
  for (const auto& c : cases) EXPECT_EQ(GetFilenameSafeTimestamp(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace pyra::storage
