/*
 * Checks the conversion of a gender letter to a number and the reading of JSON text into a list or
 * a map of lists. Each test is a table whose rows give either the wanted value or the wanted
 * error. A result is asked for ok() before its value is dereferenced, and an ASSERT ends the test
 * if that fails.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analysis/numeric/gender.h"
#include "analysis/numeric/json_numbers.h"

namespace pyra::numeric {
namespace {

// The whole text has to be the one letter: a space before or after it is an error, not trimmed,
// and so is a full word.
TEST(GenderToIntegerTest, OneLetterEitherCase) {
  const struct {
    const char* text;
    int want;  // -1: the error
  } cases[] = {
      {"F", 0},   {"f", 0},     {"M", 1},   {"m", 1},   {"", -1},  {"X", -1},
      {"MM", -1}, {"Male", -1}, {"F ", -1}, {" M", -1}, {"W", -1},
  };
  for (const auto& c : cases) {
    auto r = GenderToInteger(c.text);
    if (c.want < 0) {
      ASSERT_FALSE(r.ok()) << '"' << c.text << '"';
      EXPECT_EQ(r.message(), "Unknown gender");
    } else {
      ASSERT_TRUE(r.ok()) << '"' << c.text << '"';
      EXPECT_EQ(*r, c.want) << '"' << c.text << '"';
    }
  }
}

// A null document reads as an empty list, but a null element reads as 0 and keeps its place. The
// largest integer in the table, 2^64 - 1, has no exact double and is compared after rounding to
// 2^64.
TEST(ParseJsonIntoListTest, NumbersOrError) {
  const struct {
    const char* json;
    std::vector<double> want;
    const char* error;  // nullptr: success
  } cases[] = {
      {"[1, 2.5, -3e2, 0.000001, 18446744073709551615]",
       {1, 2.5, -300, 1e-6, 18446744073709551615.0},
       nullptr},
      {"[]", {}, nullptr},
      {"null", {}, nullptr},
      {"[1, null, 2]", {1, 0, 2}, nullptr},
      {"[1, \"2\"]", {}, "cannot read (document)[1]: expected a number, got a text"},
      {"[[1]]", {}, "cannot read (document)[0]: expected a number, got a list"},
      {"{\"a\": [1]}", {}, "cannot read (document): expected a list, got an object"},
      {"[1, 2", {}, "invalid JSON"},
      {"", {}, "invalid JSON"},
  };
  for (const auto& c : cases) {
    auto r = ParseJsonIntoList(c.json);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.json;
      // rfind with position 0 can match only at the start, so this is a prefix test and the
      // message may go on with further detail.
      EXPECT_EQ(r.message().rfind(c.error, 0), 0u) << c.json << " -> " << r.message();
    } else {
      ASSERT_TRUE(r.ok()) << c.json << " -> " << r.message();
      EXPECT_EQ(*r, c.want) << c.json;
    }
  }
}

// A repeated key replaces the earlier list and does not extend it: [1] then [2, 3] gives {2, 3}.
// Keys differ by case, and a null value keeps its key with an empty list. Errors name the key and,
// inside a list, the index, as in a[1].
TEST(ParseJsonIntoMapTest, ListsByKeyOrError) {
  using M = std::map<std::string, std::vector<double>>;
  const struct {
    const char* json;
    M want;
    const char* error;
  } cases[] = {
      {R"({"fev1": [0.1, -2], "fvc": [], "Fvc": [3]})",
       {{"fev1", {0.1, -2}}, {"fvc", {}}, {"Fvc", {3}}},
       nullptr},
      {R"({"a": [1], "a": [2, 3]})", {{"a", {2, 3}}}, nullptr},
      {R"({"a": null})", {{"a", {}}}, nullptr},
      {"{}", {}, nullptr},
      {"null", {}, nullptr},
      {R"({"a": [1], "b": 2})", {}, "cannot read b: expected a list, got an integer"},
      {R"({"a": [1, true]})", {}, "cannot read a[1]: expected a number, got a flag"},
      {"[[1]]", {}, "cannot read (document): expected an object, got a list"},
      {R"({"a": [1])", {}, "invalid JSON"},
  };
  for (const auto& c : cases) {
    auto r = ParseJsonIntoMap(c.json);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_EQ(r.message().rfind(c.error, 0), 0u) << c.json << " -> " << r.message();
    } else {
      ASSERT_TRUE(r.ok()) << c.json << " -> " << r.message();
      EXPECT_EQ(*r, c.want) << c.json;
    }
  }
}

}  // namespace
}  // namespace pyra::numeric
