#include "analysis/fot/impedance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/numeric/fft.h"

namespace pyra::fot {
namespace {

using C = std::complex<double>;
constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NearestBinTest, ClosestBinLowerOnTies) {
  const struct {
    size_t n;
    int64_t f;
    size_t bin;
  } cases[] = {
      {80, 5, 2},    // bins 2.5 Hz apart: exactly 5 Hz
      {86, 7, 3},    // bins 200/86 Hz apart: 6.98 Hz
      {82, 37, 15},  // 36.59 Hz against 39.02 Hz
      {50, 6, 1},    // bins 4 Hz apart: 6 Hz lies halfway between 4 and 8
      {50, 10, 2},   // halfway between 8 and 12
      {4, 90, 2},    // above the last bin
      {1, 5, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(nearestBin(c.n, c.f, 200), c.bin) << c.n << " " << c.f;
}

TEST(AnalyzeSegmentTest, IsTheHannWindowedTransformAtThatBin) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise;
  for (const auto& [n, f] : {std::pair<size_t, int64_t>{80, 5}, {86, 7}, {601, 11}, {1200, 19}}) {
    std::vector<double> x(n);
    for (double& v : x) v = noise(rng);
    std::vector<double> windowed = x;
    for (size_t i = 0; i < n; ++i) {
      windowed[i] *= 0.5 * (1 - std::cos(2 * kPi * static_cast<double>(i) / (n - 1.0)));
    }
    const C want = numeric::RealFft(windowed)[nearestBin(n, f, 200)];
    const C got = analyzeSegment(x, f, 200);
    EXPECT_NEAR(got.real(), want.real(), 1e-12 * std::abs(want)) << n;
    EXPECT_NEAR(got.imag(), want.imag(), 1e-12 * std::abs(want)) << n;
  }
}

void expectImpedance(const CorrectedImpedance& got, C want, const char* what) {
  EXPECT_NEAR(got.real, want.real(), 1e-12) << what;
  EXPECT_NEAR(got.imag, want.imag(), 1e-12) << what;
  EXPECT_NEAR(got.magnitude, std::abs(want), 1e-12) << what;
}

TEST(CorrectionTest, TwoPortAndPhaseCorrections) {
  const C z{0.3, -0.4};
  // The two-port correction with A = 1, B = 0 is 1 / (1 / Z): Z itself.
  expectImpedance(correctComplexDes(z, 1, 0), z, "identity two-port");
  expectImpedance(correctComplexDes(z, 2, 0), 2.0 * z, "A scales");
  // Z = 1 + i, B = 0.1: 1 / Z = 0.5 - 0.5i, less B is 0.4 - 0.5i, whose inverse is
  // (0.4 + 0.5i) / 0.41.
  expectImpedance(correctComplexDes({1, 1}, 1, 0.1), C{0.4, 0.5} / 0.41, "offset B");

  expectImpedance(correctComplex(z, 1, 0), z, "identity phase");
  expectImpedance(correctComplex(z, 0.5, 0), 0.5 * z, "magnitude factor");
  // A negative resistance comes back turned by pi.
  expectImpedance(correctComplex({-0.3, 0.4}, 1, 0), C{0.3, -0.4}, "turned");
  // phi = pi / 4 and b = 0.2: the phase becomes pi / 4 + 0.2 sin(pi / 4).
  expectImpedance(correctComplex({1, 1}, 0.9, 0.2),
                  std::polar(0.9 * std::sqrt(2.0), kPi / 4 + 0.2 * std::sin(kPi / 4)),
                  "sine-shaped phase");
}

// A segment whose pressure is Z times its flow: a 5 Hz sine through a known impedance.
numeric::TimeSeries throughLoad(C z, size_t n, double f = 5) {
  numeric::TimeSeries s;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 200;
    s.Time.push_back(5.0 * static_cast<double>(i));
    s.Flow.push_back(0.2 * std::sin(2 * kPi * f * t));
    s.Pressure.push_back(std::abs(z) * 0.2 * std::sin(2 * kPi * f * t + std::arg(z)));
  }
  return s;
}

TEST(AnalyzeCyclesTest, ChoosesTheCorrectionByItsOwnMagnitude) {
  const C z{0.3, -0.4};  // |Z| = 0.5
  const numeric::TimeSeries s = throughLoad(z, 600);
  const std::vector<Range> one = {{100, 300}};
  Corrections c;
  c.corrA = 2;  // Desager doubles, Basano leaves Z as it is
  const struct {
    double minAbsImp;
    const char* name;
    double factor;
  } cases[] = {
      {0, "Desager", 2}, {0.499, "Desager", 2}, {0.5001, "Basano", 1}, {kInf, "Basano", 1}};
  for (const auto& k : cases) {
    c.minAbsImp = k.minAbsImp;
    const CycleImpedances r = analyzeCycles(s, one, 5, 200, 80, c);
    EXPECT_EQ(r.name, k.name) << k.minAbsImp;
    ASSERT_EQ(r.resistances.size(), 1u);
    EXPECT_NEAR(r.resistances[0], k.factor * 0.3, 1e-4) << k.minAbsImp;
    EXPECT_NEAR(r.reactances[0], k.factor * -0.4, 1e-4) << k.minAbsImp;
    EXPECT_NEAR(r.magnitudes[0], k.factor * 0.5, 1e-4) << k.minAbsImp;
  }

  // |Z| equal to the threshold keeps "Basano": the comparison is strict.
  c.minAbsImp = std::abs(analyzeSegment(std::span(s.Pressure).subspan(60, 280), 5, 200) /
                         analyzeSegment(std::span(s.Flow).subspan(60, 280), 5, 200));
  EXPECT_EQ(analyzeCycles(s, one, 5, 200, 80, c).name, "Basano");

  // Each range chooses alone; the name is that of the last one.
  const numeric::TimeSeries mixed = [&] {
    numeric::TimeSeries m = throughLoad(z, 600);
    for (size_t i = 300; i < 600; ++i) m.Pressure[i] *= 0.1;  // |Z| = 0.05 there
    return m;
  }();
  c.minAbsImp = 0.2;
  const std::vector<Range> two = {{100, 200}, {400, 500}};
  CycleImpedances r = analyzeCycles(mixed, two, 5, 200, 80, c);
  EXPECT_EQ(r.name, "Basano");
  ASSERT_EQ(r.magnitudes.size(), 2u);
  EXPECT_NEAR(r.magnitudes[0], 1.0, 1e-3);   // doubled by "Desager"
  EXPECT_NEAR(r.magnitudes[1], 0.05, 1e-4);  // kept by "Basano"
  r = analyzeCycles(mixed, std::vector<Range>{two[1], two[0]}, 5, 200, 80, c);
  EXPECT_EQ(r.name, "Desager");
}

TEST(AnalyzeCyclesTest, EdgesOfTheSegment) {
  const numeric::TimeSeries s = throughLoad({0.3, 0}, 400);
  // No ranges: nothing, and no name.
  const CycleImpedances none = analyzeCycles(s, {}, 5, 200, 80, Corrections{});
  EXPECT_TRUE(none.resistances.empty());
  EXPECT_EQ(none.name, "");
  // A single-point range takes the window's K samples; ranges reaching outside the segment
  // give values that are not numbers instead of reading past it.
  const std::vector<Range> ranges = {{40, 40}, {39, 39}, {361, 361}, {360, 360}};
  const CycleImpedances r = analyzeCycles(s, ranges, 5, 200, 80, Corrections{});
  ASSERT_EQ(r.resistances.size(), 4u);
  EXPECT_NEAR(r.resistances[0], 0.3, 1e-3);
  EXPECT_TRUE(std::isnan(r.resistances[1]));
  EXPECT_TRUE(std::isnan(r.resistances[2]));
  EXPECT_NEAR(r.resistances[3], 0.3, 1e-3);
  // No oscillation in the flow: Z = 0 / 0 is not a number, never a crash.
  numeric::TimeSeries still = s;
  std::fill(still.Flow.begin(), still.Flow.end(), 0.0);
  std::fill(still.Pressure.begin(), still.Pressure.end(), 0.0);
  const CycleImpedances q0 = analyzeCycles(still, ranges, 5, 200, 80, Corrections{});
  EXPECT_FALSE(std::isfinite(q0.resistances[0]));
}

}  // namespace
}  // namespace pyra::fot
