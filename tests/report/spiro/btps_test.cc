// The BTPS factor for inspired volumes and its water-vapour table.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "report/spiro/internal.h"

namespace pyra::report::spiro {
namespace {

double Btps(double celsius, int64_t mbar, std::optional<double> humidity) {
  return correctBTPSIn({"CELCIUS", celsius}, {"mbar", false, mbar}, {"PERCENT", humidity});
}

// 310.15 / (273.15 + T) * (P - rh/100 * pT) / (P - p37), the saturation pressures read from
// the printed table.
double ByHand(double celsius, double pascal, double rh, double p_t) {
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
    EXPECT_NEAR(Btps(c.celsius, c.mbar, c.humidity), c.want, 5e-7);
  }
}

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
  const std::map<std::string, double> table = getPH2OTable();
  std::set<std::string> want;
  for (int t = -10; t <= 50; ++t) want.insert(std::to_string(t) + ".0");
  std::set<std::string> keys;
  for (const auto& [key, value] : table) keys.insert(key);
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

}  // namespace
}  // namespace pyra::report::spiro
