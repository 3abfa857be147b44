#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "json/codec.h"

namespace pyra::json {
namespace {

struct Num {
  double V = 0;
  static constexpr auto Fields() { return std::tuple{F("v", &Num::V)}; }
};

std::string Written(double v) {
  auto r = Write(Num{v});
  EXPECT_TRUE(r.ok());
  std::string s = *r;
  return s.substr(5, s.size() - 6);  // strip {"v": and }
}

TEST(NumberTest, ShortestFormsWithExponentOnlyAtTheEnds) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {3.0, "3"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e-6, "0.000001"},
      {1e-07, "1e-07"},
      {1.5e-300, "1.5e-300"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {0.30000000000000004, "0.30000000000000004"},
      {1013.0, "1013"},
  };
  for (const auto& c : cases) {
    std::string text = Written(c.value);
    EXPECT_EQ(text, c.text);
    auto back = Read<Num>(std::string(R"({"v":)") + text + "}");
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(std::memcmp(&back->V, &c.value, sizeof(double)), 0) << text;
  }
}

TEST(NumberTest, IntegersAreReadAsNumbers) {
  auto r = Read<Num>(R"({"v":-9007199254740993})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->V, -9007199254740992.0);
  auto u = Read<Num>(R"({"v":18446744073709551615})");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->V, 18446744073709551616.0);
}

// An integer is read as the double nearest to it as written (ties to the even one), at the
// ends of the double's exact integers and of the 64-bit integers alike, and "-0" keeps its
// sign. The wanted values are the compiler's reading of the same digits.
TEST(NumberTest, IntegersAreTheNearestDoubleAtTheEndsOfEachRange) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"-0", -0.0},
      {"0", 0.0},
      {"9007199254740992", 9007199254740992.0},
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"-9007199254740995", -9007199254740996.0},
      {"9223372036854775807", 9223372036854775808.0},
      {"-9223372036854775808", -9223372036854775808.0},
      {"9223372036854775808", 9223372036854775808.0},
      {"18446744073709551615", 18446744073709551616.0},
      {"18446744073709551617", 18446744073709551616.0},
      {"-18446744073709551617", -18446744073709551616.0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = Read<Num>(std::string(R"({"v":)") + c.text + "}");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(std::memcmp(&r->V, &c.value, sizeof(double)), 0) << r->V;
  }
}

}  // namespace
}  // namespace pyra::json
