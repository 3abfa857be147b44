/*
 * Checks that new UUIDs are random ones in lower case, and that the form checks and CanonicalUuid
 * agree on which texts are UUIDs and treat letter case as they should.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace pyra {
namespace {

TEST(UuidTest, NewUuidsAreVersion4LowerCaseAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = NewUuid();
    ASSERT_TRUE(IsLowerUuid(u)) << u;
    // Index 14 opens the third group and holds the version; index 19 opens the fourth, where the
    // variant bits 10 leave only 8, 9, a or b.
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// Length alone is not enough: the path-like text has the right 36 characters, but its hyphens and
// other characters are out of place.
TEST(UuidTest, FormCheck) {
  const struct {
    const char* text;
    bool any_case;
    bool lower;
  } cases[] = {
      {"123e4567-e89b-12d3-a456-426614174000", true, true},
      {"123E4567-E89B-12D3-A456-426614174000", true, false},
      {"123e4567e89b12d3a456426614174000", false, false},
      {"123e4567-e89b-12d3-a456-42661417400", false, false},
      {"123e4567-e89b-12d3-a456-4266141740000", false, false},
      {"g23e4567-e89b-12d3-a456-426614174000", false, false},
      {"../../etc/passwd-0000-0000-000000000", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUuid(c.text), c.any_case) << c.text;
    EXPECT_EQ(IsLowerUuid(c.text), c.lower) << c.text;
  }
}

// Text that is no UUID comes back unchanged and without an error, so the result still needs a form
// check.
TEST(UuidTest, CanonicalFormIsLowerCaseForAUuidOnly) {
  const struct {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"123E4567-E89B-12D3-A456-426614174ABC", "123e4567-e89b-12d3-a456-426614174abc"},
      {"123e4567-E89b-12D3-a456-426614174000", "123e4567-e89b-12d3-a456-426614174000"},
      {"123e4567-e89b-12d3-a456-426614174000", "123e4567-e89b-12d3-a456-426614174000"},
      {"NOT-A-UUID", "NOT-A-UUID"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalUuid(c.text), c.canonical) << c.text;
}

}  // namespace
}  // namespace pyra
