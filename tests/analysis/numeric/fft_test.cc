#include "analysis/numeric/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace pyra::numeric {
namespace {

using C = std::complex<double>;

// The DFT by its definition, in long double.
std::vector<C> directDft(const std::vector<double>& x) {
  const size_t n = x.size();
  std::vector<C> out;
  for (size_t k = 0; k <= n / 2; ++k) {
    std::complex<long double> sum = 0;
    for (size_t t = 0; t < n; ++t) {
      const long double phase = -2.0L * std::numbers::pi_v<long double> *
                                static_cast<long double>((k * t) % n) / static_cast<long double>(n);
      sum += static_cast<long double>(x[t]) *
             std::complex<long double>(std::cos(phase), std::sin(phase));
    }
    out.emplace_back(static_cast<double>(sum.real()), static_cast<double>(sum.imag()));
  }
  return out;
}

void expectBins(const std::vector<C>& got, const std::vector<C>& want, double tolerance,
                const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(got[k].real(), want[k].real(), tolerance) << what << " bin " << k;
    EXPECT_NEAR(got[k].imag(), want[k].imag(), tolerance) << what << " bin " << k;
  }
}

TEST(RealFftTest, SmallLengthsByHand) {
  const struct {
    std::vector<double> x;
    std::vector<C> want;
  } cases[] = {
      {{}, {}},
      {{2.5}, {2.5}},
      {{3, 1}, {4, 2}},
      {{1, 2, 3}, {6, {-1.5, std::sqrt(3.0) / 2}}},
      {{1, 2, 3, 4}, {10, {-2, 2}, -2}},
      {{1, 0, 0, 0, 0}, {1, 1, 1}},
      {{0, 1, 0, 0, 0, 0, 0, 0},
       {1,
        std::polar(1.0, -std::numbers::pi / 4),
        {0, -1},
        std::polar(1.0, -3 * std::numbers::pi / 4),
        -1}},
  };
  for (const auto& c : cases) {
    expectBins(RealFft(c.x), c.want, 1e-14, ::testing::PrintToString(c.x).c_str());
  }
}

TEST(RealFftTest, MatchesTheDefinition) {
  for (size_t n : {1, 2, 3, 5, 7, 8, 12, 30, 97, 128, 200, 1000}) {
    std::vector<double> x;
    for (size_t t = 0; t < n; ++t) x.push_back(std::sin(0.7 * t * t + 1.3) + 0.25 * (t % 3));
    expectBins(RealFft(x), directDft(x), 1e-12 * static_cast<double>(n),
               ("n=" + std::to_string(n)).c_str());
  }
}

TEST(RealFftTest, PureToneLandsInItsBin) {
  // amplitude a at k cycles per window: a sine gives -i a n/2, a cosine a n/2, nothing else
  const struct {
    size_t n, k;
    double a;
    bool cosine;
  } cases[] = {{64, 5, 1.0, false}, {45, 3, 0.8, false}, {1000, 40, 2.5, true}, {12, 6, 1.0, true}};
  for (const auto& c : cases) {
    std::vector<double> x;
    for (size_t t = 0; t < c.n; ++t) {
      const double phase =
          2 * std::numbers::pi * static_cast<double>(c.k * t) / static_cast<double>(c.n);
      x.push_back(c.a * (c.cosine ? std::cos(phase) : std::sin(phase)));
    }
    std::vector<C> want(c.n / 2 + 1);
    // at the Nyquist bin a cosine is not split between +k and -k
    const double half = (2 * c.k == c.n) ? 1.0 : 0.5;
    want[c.k] = c.cosine ? C(c.a * c.n * half, 0) : C(0, -c.a * c.n * half);
    expectBins(RealFft(x), want, 1e-10, ("n=" + std::to_string(c.n)).c_str());
  }
}

}  // namespace
}  // namespace pyra::numeric
