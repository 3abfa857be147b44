// The BTPS factor for inspired volumes and its water-vapour table.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "report/spiro/btps.h"

#include "report/spiro/internal.h"

namespace pyra::report::spiro {
namespace {

using internal::correctBTPSIn;
using internal::getPH2OTable;
using internal::waterVapourKey;

// Pressure goes in as whole millibars. An empty humidity is passed on as it is, so that the
// default is chosen by the code under test and not here.
double Btps(double celsius, int64_t mbar, std::optional<double> humidity) {
  return correctBTPSIn({"CELCIUS", celsius}, {"mbar", false, mbar}, {"PERCENT", humidity});
}

// 310.15 / (273.15 + T) * (P - rh/100 * pT) / (P - p37), the saturation pressures read from
// the printed table.
double ByHand(double celsius, double pascal, double rh, double p_t) {
  // For 22.5 C, 1000 mbar and 40 %: 310.15 / 295.65 = 1.04904, (100000 - 0.4 * 2645.3) / 93717.7 =
  // 1.05574, together 1.10752. The caller passes pascals, a hundred times the millibars.
  return 310.15 / (273.15 + celsius) * (pascal - rh / 100 * p_t) / (pascal - 6282.3);
}

TEST(SpiroBtpsTest, Factor) {
  const struct {
    double celsius;
    int64_t mbar;
    std::optional<double> humidity;
    double want;
  } cases[] = {
      {22, 1000, 40, 1.109398},
      {22, 1000, std::nullopt, 1.109398},  // humidity 40 % when none was measured
      {25, 1013, 50, 1.091675},
      {22.5, 1000, 40, ByHand(22.5, 100000, 40, 2645.3)},  // the 22 C entry
      {23.5, 1000, 40, ByHand(23.5, 100000, 40, 2985.8)},  // the 24 C entry
      {-0.3, 1000, 40, ByHand(-0.3, 100000, 40, 611.15)},  // the 0 C entry
      {-0.5, 1000, 40, ByHand(-0.5, 100000, 40, 611.15)},
      {-10.5, 1000, 40, ByHand(-10.5, 100000, 40, 259.9)},
      {-10.6, 1000, 40, ByHand(-10.6, 100000, 40, 0)},  // beyond the table: 0 Pa
      {50.5, 1000, 40, ByHand(50.5, 100000, 40, 12352.0)},
      {50.6, 1000, 40, ByHand(50.6, 100000, 40, 0)},
      {37, 950, 100, 1.0},  // air already at body conditions
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.celsius);
    // The literal factors are given to six decimals, so half a unit of the last one is the
    // tolerance.
    EXPECT_NEAR(Btps(c.celsius, c.mbar, c.humidity), c.want, 5e-7);
  }
}

// Halves go to the even degree: 22.5 gives 22 but 23.5 gives 24. Small negatives round to minus
// zero, which must lose its sign, since a key of "-0.0" would match no entry and read as no vapour
// pressure at all.
TEST(SpiroBtpsTest, TableKey) {
  const struct {
    double celsius;
    const char* key;
  } cases[] = {{22, "22.0"},   {22.5, "22.0"}, {23.5, "24.0"}, {22.4, "22.0"}, {22.6, "23.0"},
               {0.5, "0.0"},   {-0.3, "0.0"},  {-0.5, "0.0"},  {-1.5, "-2.0"}, {-2.5, "-2.0"},
               {-10, "-10.0"}, {37, "37.0"},   {50.5, "50.0"}, {-0.0, "0.0"}};
  for (const auto& c : cases) EXPECT_EQ(waterVapourKey(c.celsius), c.key) << c.celsius;
}

TEST(SpiroBtpsTest, WaterVapourTable) {
  // The load has to succeed before the shared table is read, hence an assertion that ends the
  // test.
  ASSERT_TRUE(LoadWaterVapourTable().ok());
  const WaterVapourTable& table = getPH2OTable();
  std::set<std::string> want;
  for (int t = -10; t <= 50; ++t) want.insert(std::to_string(t) + ".0");
  std::set<std::string> keys;
  for (const auto& [key, value] : table) keys.insert(key);
  // Comparing whole sets catches an extra key as well as an absent one.
  EXPECT_EQ(keys, want);
  const struct {
    const char* key;
    double pascal;
  } samples[] = {{"-10.0", 259.9}, {"-1.0", 562.67}, {"0.0", 611.15},  {"1.0", 657.09},
                 {"22.0", 2645.3}, {"37.0", 6282.3}, {"45.0", 9595.0}, {"50.0", 12352.0}};
  for (const auto& s : samples) EXPECT_EQ(table.at(s.key), s.pascal) << s.key;
  // Rising with the temperature throughout.
  for (int t = -10; t < 50; ++t) {
    EXPECT_LT(table.at(std::to_string(t) + ".0"), table.at(std::to_string(t + 1) + ".0")) << t;
  }
}

// A table of every whole degree from -10 to 50 C at 1000 Pa + the degree, the member of `key`
// replaced by `member` (left out when empty), then `extra` members.
std::string tableJson(std::string_view key, std::string_view member, std::string_view extra) {
  std::string json = "{";
  for (int t = -10; t <= 50; ++t) {
    const std::string name = std::to_string(t) + ".0";
    std::string entry = "\"" + name + "\": " + std::to_string(1000 + t);
    // `member` is the full text of an entry, key included, so a case can swap in another key as
    // well as another value. An empty `key` equals no name and leaves the table whole.
    if (name == key) entry = std::string(member);
    if (entry.empty()) continue;
    // The length check, not the loop counter, decides on the comma: with -10.0 left out, -9.0
    // comes first and must not follow one.
    if (json.size() > 1) json += ", ";
    json += entry;
  }
  if (!extra.empty()) json += ", " + std::string(extra);
  return json + "}";
}

TEST(SpiroBtpsTest, DecodeWaterVapourTable) {
  const Result<WaterVapourTable> whole = DecodeWaterVapourTable(tableJson("", "", ""));
  ASSERT_TRUE(whole.ok()) << whole.message();
  // Ten degrees below zero, zero itself and fifty above make 61.
  EXPECT_EQ(whole->size(), 61u);
  EXPECT_EQ(whole->at("-10.0"), 990);
  EXPECT_EQ(whole->at("0.0"), 1000);
  EXPECT_EQ(whole->at("50.0"), 1050);

  // Each fault would otherwise read as 0 Pa, or as another degree's pressure.
  const struct {
    const char* name;
    std::string json;
    const char* error;
  } cases[] = {
      {"not an object", "[]", "not a JSON object"},
      {"37 C missing", tableJson("37.0", "", ""), "37.0: missing"},
      {"the first degree missing", tableJson("-10.0", "", ""), "-10.0: missing"},
      {"a key without its decimal", tableJson("22.0", R"("22": 1022)", ""),
       "22: not a whole degree from -10.0 to 50.0"},
      {"minus zero", tableJson("0.0", R"("-0.0": 1000)", ""),
       "-0.0: not a whole degree from -10.0 to 50.0"},
      {"a half degree", tableJson("", "", R"("22.5": 1022)"),
       "22.5: not a whole degree from -10.0 to 50.0"},
      {"beyond the range", tableJson("", "", R"("51.0": 1051)"),
       "51.0: not a whole degree from -10.0 to 50.0"},
      {"a key twice", tableJson("", "", R"("22.0": 1022)"), "22.0: key given twice"},
      {"a text", tableJson("22.0", R"("22.0": "2645.3")", ""), "22.0: not a number"},
      {"null", tableJson("22.0", R"("22.0": null)", ""), "22.0: not a number"},
      {"zero", tableJson("22.0", R"("22.0": 0)", ""), "22.0: not a positive pressure"},
      {"negative", tableJson("22.0", R"("22.0": -2645.3)", ""), "22.0: not a positive pressure"},
  };
  // Where 22.0 is replaced by "22", the table lacks a degree and also holds a bad key. The
  // expected message names the bad key, so that fault has to be reported ahead of the absent
  // degree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<WaterVapourTable> table = DecodeWaterVapourTable(c.json);
    ASSERT_FALSE(table.ok());
    EXPECT_EQ(table.message(), c.error);
  }
  EXPECT_FALSE(DecodeWaterVapourTable(R"({"22.0": 1022)").ok());  // cut short
}

}  // namespace
}  // namespace pyra::report::spiro
