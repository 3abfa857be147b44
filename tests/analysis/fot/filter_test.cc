#include "analysis/fot/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace pyra::fot {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(LowPassTest, WeightsAreTheHammingWindowedSinc) {
  const auto& h = lowPassWeights();
  // Worked by hand: w[0] = 0.54 - 0.46 = 0.08 and sin(2 pi 0.015 (-150)) = sin(-4.5 pi) = -1.
  EXPECT_NEAR(h[0], 0.08 / (150 * kPi), 1e-15);
  // The centre: 2 * 0.015 * w[150], w[150] = 0.54 + 0.46.
  EXPECT_NEAR(h[150], 0.03, 1e-15);
  // x = -50: sin(-1.5 pi) = 1 over -50 pi, w[100] = 0.54 - 0.46 cos(2 pi / 3) = 0.77.
  EXPECT_NEAR(h[100], -0.77 / (50 * kPi), 1e-15);
  for (int i = 0; i <= kFilterTaps; ++i) EXPECT_EQ(h[i], h[kFilterTaps - i]) << i;
}

TEST(LowPassTest, ImpulseResponses) {
  const auto& h = lowPassWeights();
  // An impulse at the first sample: the start-up sums leave the current sample out, so the
  // first output is 0 and the response is the weights from h[1]; past the start-up the
  // impulse has left the filter.
  std::vector<double> first(400, 0.0);
  first[0] = 1;
  auto y = lowPass(first);
  ASSERT_TRUE(y.ok()) << y.message();
  EXPECT_EQ((*y)[0], 0);
  for (int i = 1; i <= kFilterTaps; ++i) EXPECT_DOUBLE_EQ((*y)[i], h[i]) << i;
  for (size_t i = kFilterTaps + 1; i < y->size(); ++i) EXPECT_EQ((*y)[i], 0) << i;

  // An impulse past the start-up comes out whole, h[0] at its own sample, centred 150 later.
  std::vector<double> late(700, 0.0);
  late[350] = 2;
  y = lowPass(late);
  ASSERT_TRUE(y.ok());
  for (int k = 0; k <= kFilterTaps; ++k) EXPECT_DOUBLE_EQ((*y)[350 + k], 2 * h[k]) << k;
  EXPECT_EQ((*y)[349], 0);
}

TEST(LowPassTest, StartUpOfAConstant) {
  const auto& h = lowPassWeights();
  std::vector<double> ones(320, 1.0);
  auto y = lowPass(ones);
  ASSERT_TRUE(y.ok());
  double partial = 0;  // h[1] + ... + h[i]
  for (int i = 0; i <= kFilterTaps; ++i) {
    if (i > 0) partial += h[i];
    EXPECT_NEAR((*y)[i], partial, 1e-13) << i;
  }
  // Not normalised: the steady state is the sum of all weights, not 1.
  double gain = 0;
  for (double w : h) gain += w;
  EXPECT_NEAR((*y)[310], gain, 1e-13);
  EXPECT_NEAR(gain, 1.0001366, 1e-7);
}

TEST(LowPassTest, PassesBreathingAndStopsTheOscillation) {
  // 0.25 Hz breathing and a 5 Hz oscillation on the 200 Hz grid.
  std::vector<double> x(4000);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / 200;
    x[i] = std::sin(2 * kPi * 0.25 * t) + std::sin(2 * kPi * 5 * t);
  }
  auto y = lowPass(x);
  ASSERT_TRUE(y.ok());
  // Past the start-up the output is the breathing alone, 150 samples late.
  double worst = 0;
  for (size_t i = 400; i < x.size(); ++i) {
    const double t = static_cast<double>(i - kFilterDelay) / 200;
    worst = std::max(worst, std::abs((*y)[i] - std::sin(2 * kPi * 0.25 * t)));
  }
  EXPECT_LT(worst, 0.01);
}

TEST(LowPassTest, RefusesSegmentsNoLongerThanTheWeights) {
  for (size_t n : {0, 1, 300, 301}) {
    auto y = lowPass(std::vector<double>(n, 1.0));
    ASSERT_FALSE(y.ok()) << n;
    EXPECT_EQ(y.message(), "provided data set is not greater than the filter weights");
  }
  EXPECT_TRUE(lowPass(std::vector<double>(302, 1.0)).ok());
}

}  // namespace
}  // namespace pyra::fot
