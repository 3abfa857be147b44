// The two ways an abort starts: PYRA_CHECK for a broken invariant, Panic for a failure the
// service's contract says aborts. Both carry their text alone, so that a recovery point
// answers them alike; only the invariant's is a BrokenInvariant.
#include "base/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/abort.h"

namespace pyra {
namespace {

TEST(CheckTest, AConditionThatHoldsThrowsNothingAndMakesNoText) {
  int texts = 0;
  auto what = [&texts] {
    ++texts;
    return std::string("fit: mismatch length");
  };
  const size_t xs = 3, ys = 3;
  PYRA_CHECK(xs == ys, what());
  EXPECT_EQ(texts, 0);
  EXPECT_THROW(PYRA_CHECK(xs == ys + 1, what()), BrokenInvariant);
  EXPECT_EQ(texts, 1);

  // One statement: an else after it belongs to the caller's if.
  bool other_branch = false;
  if (xs != ys) PYRA_CHECK(false, what());
  else other_branch = true;
  EXPECT_TRUE(other_branch);
  EXPECT_EQ(texts, 1);
}

TEST(CheckTest, EachWayThrowsAnAbortThatCarriesItsTextAlone) {
  const struct {
    const char* name;
    std::function<void()> abort;
    const char* text;
    bool invariant;
  } cases[] = {
      {"check", [] { PYRA_CHECK(1 + 1 == 3, "fit: mismatch length"); }, "fit: mismatch length",
       true},
      {"check with a text made on failure",
       [] {
         const std::string table = "interpretation tables";
         PYRA_CHECK(table.empty(), table + ": broken");
       },
       "interpretation tables: broken", true},
      {"branch no program takes", [] { PYRA_CHECK_FAIL("PlotCurve: too many samples"); },
       "PlotCurve: too many samples", true},
      {"panic", [] { Panic("no calibration data found for device VUB-1"); },
       "no calibration data found for device VUB-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.abort();
      ADD_FAILURE() << "nothing thrown";
    } catch (const Abort& e) {
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_EQ(dynamic_cast<const BrokenInvariant*>(&e) != nullptr, c.invariant);
    }
  }
}

}  // namespace
}  // namespace pyra
