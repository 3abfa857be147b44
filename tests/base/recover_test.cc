// What a recovery point makes of an exception: the entry names the kind, carries the text
// and the stack where the exception was thrown.
#include "base/recover.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/abort.h"
#include "base/check.h"

namespace pyra {
namespace {

[[gnu::noinline]] void calibrationLookupThatAborts() { Panic("no calibration data found"); }

[[gnu::noinline]] void fitOfUnpairedPoints(size_t xs, size_t ys) {
  PYRA_CHECK(xs == ys, "fit: mismatch length");
}

[[gnu::noinline]] void analysisThatIndexesOutOfRange() {
  std::vector<int> samples(3);
  (void)samples.at(7);
}

[[gnu::noinline]] void somethingThatThrowsAnInt() { throw 42; }

// The catch happens after the throwing function has unwound. The cases run one after the
// other, so the runtime may place each exception where the previous one was.
Recovered recoverFrom(const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    return Recover();
  }
  return {};
}

TEST(RecoverTest, NamesTheKindAndKeepsTheTextAndTheStackOfTheThrow) {
  struct Case {
    std::function<void()> work;
    std::string message_prefix;
    std::string error_prefix;
    const char* thrower;  // a function the logged stack must name; null: no stack
  };
  const Case cases[] = {
      {calibrationLookupThatAborts,
       "recovered from panic with message(no calibration data found) and stack : ",
       "no calibration data found", "calibrationLookupThatAborts"},
      // A broken invariant is answered as any abort.
      {[] { fitOfUnpairedPoints(3, 2); },
       "recovered from panic with message(fit: mismatch length) and stack : ",
       "fit: mismatch length", "fitOfUnpairedPoints"},
      {analysisThatIndexesOutOfRange, "recovered from panic with error(vector::_M_range_check",
       "vector::_M_range_check", "analysisThatIndexesOutOfRange"},
      {somethingThatThrowsAnInt, "unknown error type", "unknown error type", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message_prefix);
    Recovered r = recoverFrom(c.work);
    EXPECT_EQ(r.message.rfind(c.message_prefix, 0), 0u) << r.message;
    EXPECT_EQ(r.error.rfind(c.error_prefix, 0), 0u) << r.error;
    if (c.thrower != nullptr) {
      EXPECT_NE(r.message.find(c.thrower), std::string::npos) << r.message;
      EXPECT_NE(r.message.find(") and stack : "), std::string::npos);
    } else {
      EXPECT_EQ(r.message, "unknown error type");
    }
  }
}

}  // namespace
}  // namespace pyra
