// A visit id as given, in lower and in upper case, and the names of the same visit.
#include "visit/visit_id.h"

#include <gtest/gtest.h>

namespace pyra::visit {
namespace {

// Checks VisitId, which takes a UUID in any letter case, keeps the text as sent and derives the
// lower and upper case forms from it. Parse refuses other text with one fixed message. As, called
// on a parsed id, accepts a name only if it is the same UUID. Two ids can therefore name one visit
// and still compare unequal, because equality follows the sent text.
TEST(VisitIdTest, AnIdKeepsItsTextAndNamesItsVisitInLowerCase) {
  const struct {
    const char* text;
    const char* lower;
    const char* upper;
    bool is_lower;
  } cases[] = {
      {"3b1b2ef6-ab50-473f-b295-d3d366954c44", "3b1b2ef6-ab50-473f-b295-d3d366954c44",
       "3B1B2EF6-AB50-473F-B295-D3D366954C44", true},
      {"3B1B2EF6-AB50-473F-B295-D3D366954C44", "3b1b2ef6-ab50-473f-b295-d3d366954c44",
       "3B1B2EF6-AB50-473F-B295-D3D366954C44", false},
      {"3b1B2ef6-Ab50-473f-b295-D3d366954c44", "3b1b2ef6-ab50-473f-b295-d3d366954c44",
       "3B1B2EF6-AB50-473F-B295-D3D366954C44", false},
      {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000",
       "00000000-0000-0000-0000-000000000000", true},
  };
  // The id of zeros has no letters, so both its forms are the same and it counts as lower case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto id = VisitId::Parse(c.text);
    ASSERT_TRUE(id.ok()) << id.message();
    EXPECT_EQ(id->sent(), c.text);
    EXPECT_EQ(id->lower(), c.lower);
    EXPECT_EQ(id->upper(), c.upper);
    EXPECT_EQ(id->isLower(), c.is_lower);
    // Unlike lower(), inLowerCase() gives a new id whose sent text is itself the lower-case form.
    EXPECT_EQ(id->inLowerCase().sent(), c.lower);
    EXPECT_EQ(id->inUpperCase().sent(), c.upper);
    EXPECT_EQ(id->inUpperCase().lower(), c.lower);
  }
}

TEST(VisitIdTest, OnlyAUuidIsAVisitId) {
  const char* const refused[] = {
      "",
      "3b1b2ef6-ab50-473f-b295-d3d366954c4",     // a digit short
      "3b1b2ef6-ab50-473f-b295-d3d366954c445",   // a digit over
      "3b1b2ef6ab50473fb295d3d366954c44",        // no dashes
      "3b1b2ef6-ab50-473f-b295-d3d366954c4g",    // not hexadecimal
      "{3b1b2ef6-ab50-473f-b295-d3d366954c44}",  // braced
      " 3b1b2ef6-ab50-473f-b295-d3d366954c44",   // spaced
      "../visits/3b1b2ef6-ab50-473f-b295-d3d36",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    auto id = VisitId::Parse(text);
    ASSERT_FALSE(id.ok());
    // The message is the same whatever is wrong with the text.
    EXPECT_EQ(id.message(), "the visit id is not a UUID");
  }
}

TEST(VisitIdTest, ANameOfTheSameUuidInAnyCaseNamesTheSameVisit) {
  auto id = VisitId::Parse("3b1b2ef6-ab50-473f-b295-d3d366954c44");
  ASSERT_TRUE(id.ok());
  const struct {
    const char* name;
    bool of_this_visit;
  } cases[] = {
      {"3b1b2ef6-ab50-473f-b295-d3d366954c44", true},
      {"3B1B2EF6-AB50-473F-B295-D3D366954C44", true},
      {"3b1b2EF6-ab50-473f-b295-d3d366954c44", true},
      {"3b1b2ef6-ab50-473f-b295-d3d366954c45", false},
      {"3b1b2ef6-ab50-473f-b295-d3d366954c4", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto named = id->As(c.name);
    ASSERT_EQ(named.ok(), c.of_this_visit);
    // A refused name holds no id, so the checks on its value must be skipped.
    if (!c.of_this_visit) {
      EXPECT_EQ(named.message(), "the name is not of this visit");
      continue;
    }
    EXPECT_EQ(named->sent(), c.name);
    EXPECT_EQ(named->lower(), "3b1b2ef6-ab50-473f-b295-d3d366954c44");
    // The first name equals the sent text and gives true; the second differs only in case and
    // gives false, though both name the visit.
    EXPECT_EQ(*named == *id, std::string(c.name) == id->sent());
  }
}

}  // namespace
}  // namespace pyra::visit
