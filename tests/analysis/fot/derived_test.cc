#include "analysis/fot/derived.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace pyra::fot {
namespace {

using model::InExMean;
using F = std::vector<int64_t>;
using std::nullopt;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Values of a measured frequency: resistance r, reactance x (alike for in, ex and mean),
// rates and cycle counts tagged with the frequency so that copies can be traced.
void measured(model::FotValues& v, int64_t f, double r, double x) {
  v.Resistances[f] = {r, r, r};
  v.Reactances[f] = {x, x, x};
  v.BlockingRate[f] = f / 1000.0;
  v.BreathingFreq[f] = f / 100.0;
  v.CoughingRate[f] = f / 10000.0;
  v.ExhaleCycles[f] = f;
  v.InhaleCycles[f] = f + 1;
}

// A linear resistance and reactance over frequency, so every fill-in lies on known lines.
double lineR(double f) { return 0.3 + 0.01 * f; }
double lineX(double f) { return -0.2 + 0.02 * f; }

model::FotValues linearItem(const F& l) {
  model::FotValues v;
  for (int64_t f : l) measured(v, f, lineR(f), lineX(f));
  return v;
}

TEST(DerivedValuesTest, FillsTheTargetsFromTheirNeighbours) {
  const struct {
    const char* what;
    F l;
    // The frequency each target copies its rates from; 0 where it was measured.
    int64_t from5, from10, from20;
  } cases[] = {
      {"measured at every target", {5, 10, 20}, 0, 0, 0},
      {"pseudo-random noise", {5, 7, 11, 13, 17, 19, 23, 29, 31, 37}, 0, 11, 19},
      {"halfway: the earlier neighbour", {5, 7, 13, 17, 20}, 0, 7, 0},
      {"extrapolated below and above", {7, 11, 13}, 7, 11, 13},
      {"unordered segments", {20, 5, 7, 11}, 0, 11, 0},
  };
  for (const auto& c : cases) {
    model::FotValues v = linearItem(c.l);
    ASSERT_TRUE(calculateDerivesValues(c.l, v).ok()) << c.what;
    const int64_t targets[] = {5, 10, 20};
    const int64_t from[] = {c.from5, c.from10, c.from20};
    for (int t = 0; t < 3; ++t) {
      const int64_t f = targets[t];
      ASSERT_TRUE(v.Resistances.contains(f)) << c.what << " " << f;
      for (auto comp : {&InExMean::In, &InExMean::Ex, &InExMean::Mean}) {
        EXPECT_NEAR(*(v.Resistances[f].*comp), lineR(f), 1e-12) << c.what << " " << f;
        EXPECT_NEAR(*(v.Reactances[f].*comp), lineX(f), 1e-12) << c.what << " " << f;
      }
      const int64_t src = from[t] == 0 ? f : from[t];
      EXPECT_EQ(v.BlockingRate[f], src / 1000.0) << c.what << " " << f;
      EXPECT_EQ(v.BreathingFreq[f], src / 100.0) << c.what << " " << f;
      EXPECT_EQ(v.CoughingRate[f], src / 10000.0) << c.what << " " << f;
      EXPECT_EQ(v.ExhaleCycles[f], src) << c.what << " " << f;
      EXPECT_EQ(v.InhaleCycles[f], src + 1) << c.what << " " << f;
    }
  }
}

TEST(DerivedValuesTest, ReactanceAreaAndResonance) {
  const struct {
    const char* what;
    F l;
    std::vector<double> x;
    double ax;
    std::optional<double> fres;
  } cases[] = {
      // -0.2 at 5 Hz to +0.2 at 10 Hz: zero at 7.5 Hz, area -0.2 * 2.5 / 2.
      {"crossing", {5, 10}, {-0.2, 0.2}, 0.25, 7.5},
      // 5 -> 10: area -1.5 (trapezoid of -0.4 and -0.2); 10 -> 20: zero at 15 Hz,
      // area -0.2 * 5 / 2.
      {"second segment", {5, 10, 20}, {-0.4, -0.2, 0.2}, 2.0, 15},
      // Never crossing: the whole area; Fres keeps what it held.
      {"all negative", {5, 10, 20}, {-0.4, -0.2, -0.1}, 1.5 + 1.5, nullopt},
      // A flat stretch adds nothing and cannot hold the crossing.
      {"flat", {5, 10, 20}, {-0.2, -0.2, 0.2}, 0 + 0.5, 15},
      // A frequency repeated by two segments: the zero-width step adds nothing.
      {"repeated", {5, 10, 10, 20}, {-0.4, -0.2, -0.2, 0.2}, 1.5 + 0.5, 15},
  };
  for (const auto& c : cases) {
    model::FotValues v;
    v.Fres = {true, 3};
    for (size_t i = 0; i < c.l.size(); ++i) measured(v, c.l[i], 0.3, c.x[i]);
    ASSERT_TRUE(calculateDerivesValues(c.l, v).ok()) << c.what;
    for (const auto& ax : {v.Ax.In, v.Ax.Ex, v.Ax.Mean}) {
      ASSERT_TRUE(ax.has_value()) << c.what;
      EXPECT_NEAR(*ax, c.ax, 1e-12) << c.what;
    }
    if (c.fres) {
      EXPECT_EQ(v.Fres.InflectionPoint, false) << c.what;
      EXPECT_NEAR(v.Fres.Value, *c.fres, 1e-12) << c.what;
    } else {
      EXPECT_EQ(v.Fres, (model::Fres{true, 3})) << c.what;
    }
  }
}

TEST(DerivedValuesTest, TooFewFrequenciesAndAbsentComponents) {
  // One measured frequency: nothing to draw a line through, the targets stay out.
  model::FotValues one = linearItem({7});
  ASSERT_TRUE(calculateDerivesValues(F{7}, one).ok());
  EXPECT_EQ(one.Resistances.size(), 1u);
  EXPECT_EQ(one.Ax, (InExMean{-0.0, -0.0, -0.0}));

  // The same frequency twice gives no line either.
  model::FotValues twice = linearItem({7});
  ASSERT_TRUE(calculateDerivesValues(F{7, 7}, twice).ok());
  EXPECT_EQ(twice.Resistances.size(), 1u);

  // No inspiratory value at 7 Hz: the 10 Hz fill-in and the inspiratory AX stay absent, the
  // rest is computed.
  model::FotValues partial = linearItem({5, 7, 11, 20});
  partial.Resistances[7].In = nullopt;
  partial.Reactances[7].In = nullopt;
  ASSERT_TRUE(calculateDerivesValues(F{5, 7, 11, 20}, partial).ok());
  EXPECT_EQ(partial.Resistances[10].In, nullopt);
  EXPECT_EQ(partial.Reactances[10].In, nullopt);
  EXPECT_NEAR(*partial.Resistances[10].Ex, lineR(10), 1e-12);
  EXPECT_NEAR(*partial.Reactances[10].Mean, lineX(10), 1e-12);
  EXPECT_EQ(partial.Ax.In, nullopt);
  // lineX crosses at 10 Hz: area of -0.1 .. 0 over 5 .. 10 Hz.
  EXPECT_NEAR(*partial.Ax.Mean, 0.25, 1e-12);
  EXPECT_NEAR(partial.Fres.Value, 10, 1e-12);
}

TEST(DerivedValuesTest, LineParametersAndMeans) {
  const LineParameters l = getLineParameters(-0.2, 0.2, 5, 10);
  EXPECT_NEAR(l.root, 7.5, 1e-12);
  EXPECT_NEAR(l.area, 0, 1e-12);
  EXPECT_NEAR(l.partialArea, -0.25, 1e-12);
  // Flat, zero width: nothing.
  for (const LineParameters& p :
       {getLineParameters(0.1, 0.1, 5, 10), getLineParameters(0.1, 0.3, 5, 5)}) {
    EXPECT_EQ(p.root, 0);
    EXPECT_EQ(p.area, 0);
    EXPECT_EQ(p.partialArea, 0);
  }

  EXPECT_EQ(getMeanOrNone(std::vector<double>{1, kNaN, 3}), 2);
  EXPECT_EQ(getMeanOrNone(std::vector<double>{kInf, 4, -kInf}), 4);
  EXPECT_EQ(getMeanOrNone(std::vector<double>{kNaN}), nullopt);
  EXPECT_EQ(getMeanOrNone({}), nullopt);
}

}  // namespace
}  // namespace pyra::fot
