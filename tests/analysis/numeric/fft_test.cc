#include "analysis/numeric/fft.h"

#include <gtest/gtest.h>
#include <kissfft/kissfft.hh>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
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

// A signal with a mean, a slow wave and noise, so that no bin is special.
std::vector<double> testSignal(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-1, 1);
  std::vector<double> x(n);
  for (size_t t = 0; t < n; ++t) {
    x[t] = 0.3 + std::sin(0.01 * static_cast<double>(t)) + noise(rng);
  }
  return x;
}

// The bins k of the DFT of x by its definition, in long double, from a table of the n-th
// roots of unity indexed by k * t modulo n. The samples t and n - t meet the same cosine
// and opposite sines, so they are taken in pairs; four bins share each pass over them.
std::vector<std::complex<long double>> longDoubleDft(const std::vector<double>& x,
                                                     const std::vector<size_t>& ks) {
  const size_t n = x.size();
  std::vector<long double> cosines(n), sines(n);
  for (size_t j = 0; j < n; ++j) {
    const long double phase = -2.0L * std::numbers::pi_v<long double> *
                              static_cast<long double>(j) / static_cast<long double>(n);
    cosines[j] = std::cos(phase);
    sines[j] = std::sin(phase);
  }
  const size_t pairs = (n - 1) / 2;  // t = 1 .. pairs with n - t; t = n/2 alone when n is even
  std::vector<long double> sum(pairs + 1), difference(pairs + 1);
  for (size_t t = 1; t <= pairs; ++t) {
    sum[t] = static_cast<long double>(x[t]) + x[n - t];
    difference[t] = static_cast<long double>(x[t]) - x[n - t];
  }
  constexpr size_t kLanes = 4;
  std::vector<std::complex<long double>> out(ks.size());
  for (size_t first = 0; first < ks.size(); first += kLanes) {
    const size_t lanes = std::min(kLanes, ks.size() - first);
    long double re[kLanes] = {}, im[kLanes] = {};
    size_t j[kLanes] = {}, k[kLanes] = {};
    for (size_t l = 0; l < lanes; ++l) k[l] = ks[first + l] % std::max<size_t>(n, 1);
    for (size_t t = 1; t <= pairs; ++t) {
      for (size_t l = 0; l < lanes; ++l) {
        j[l] += k[l];
        if (j[l] >= n) j[l] -= n;
        re[l] += sum[t] * cosines[j[l]];
        im[l] += difference[t] * sines[j[l]];
      }
    }
    for (size_t l = 0; l < lanes; ++l) {
      re[l] += x[0];
      // The middle sample of an even length: cos(pi k) = (-1)^k.
      if (n % 2 == 0) {
        re[l] += (ks[first + l] % 2 == 0 ? 1 : -1) * static_cast<long double>(x[n / 2]);
      }
      out[first + l] = {re[l], im[l]};
    }
  }
  return out;
}

// The largest distance of the chosen bins from the reference, relative to the spectrum's
// root-mean-square magnitude (which is the signal's 2-norm, by Parseval).
double relativeError(const std::vector<C>& got, const std::vector<double>& x,
                     const std::vector<size_t>& ks) {
  const std::vector<std::complex<long double>> want = longDoubleDft(x, ks);
  long double energy = 0;
  for (double v : x) energy += static_cast<long double>(v) * v;
  const double rms = static_cast<double>(std::sqrt(energy));
  double worst = 0;
  for (size_t i = 0; i < ks.size(); ++i) {
    const std::complex<long double> d = std::complex<long double>(got[ks[i]]) - want[i];
    worst = std::max(worst, static_cast<double>(std::abs(d)) / rms);
  }
  return worst;
}

std::vector<size_t> allBins(size_t n) {
  std::vector<size_t> ks(n / 2 + 1);
  for (size_t k = 0; k < ks.size(); ++k) ks[k] = k;
  return ks;
}

// Every length from 1 to 2048, in four blocks of about equal cost (so that ctest can run
// them side by side).
class EveryLengthTest : public ::testing::TestWithParam<std::pair<size_t, size_t>> {};

TEST_P(EveryLengthTest, MatchesTheLongDoubleDft) {
  double worst = 0;
  for (size_t n = GetParam().first; n <= GetParam().second; ++n) {
    const std::vector<double> x = testSignal(n, static_cast<uint32_t>(n));
    const std::vector<C> bins = RealFft(x);
    ASSERT_EQ(bins.size(), n / 2 + 1) << n;
    const double error = relativeError(bins, x, allBins(n));
    ASSERT_LE(error, 1e-12) << "n=" << n;
    worst = std::max(worst, error);
  }
  RecordProperty("worst_relative_error", ::testing::PrintToString(worst));
}

INSTANTIATE_TEST_SUITE_P(UpTo2048, EveryLengthTest,
                         ::testing::Values(std::pair<size_t, size_t>{1, 1290},
                                           std::pair<size_t, size_t>{1291, 1625},
                                           std::pair<size_t, size_t>{1626, 1860},
                                           std::pair<size_t, size_t>{1861, 2048}));

TEST(RealFftTest, LargePrimesAndTheirMultiplesMatchTheLongDoubleDft) {
  // Primes beyond any butterfly, even lengths whose half is such a prime (a 20-second FOT
  // segment gives 2 * 1999), and multiples by small factors. Sixty bins spread over the
  // spectrum, and its edges.
  for (size_t n : {2053, 3998, 4001, 4099, 5 * 1999, 6 * 2003, 8191, 2 * 4999, 10007, 4 * 3001,
                   2 * 32749, 65521, 131071, 2 * 131071}) {
    const std::vector<double> x = testSignal(n, static_cast<uint32_t>(n));
    const std::vector<C> bins = RealFft(x);
    ASSERT_EQ(bins.size(), n / 2 + 1) << n;
    std::vector<size_t> ks = {0, 1, 2, n / 4, n / 2 - 1, n / 2};
    for (size_t i = 1; i < 60; ++i) ks.push_back(i * (n / 2) / 60 + i % 7);
    EXPECT_LE(relativeError(bins, x, ks), 1e-12) << "n=" << n;
  }
}

TEST(RealFftTest, LengthsWithALargePrimeFactorGiveTheBinsOfTheMixedRadixTransform) {
  // The mixed-radix transform's generic butterfly gives these bins too, at O(n * p).
  for (size_t n : {size_t{1999}, size_t{3998}, size_t{2 * 53 * 7}, size_t{3 * 1021}}) {
    SCOPED_TRACE(n);
    const std::vector<double> x = testSignal(n, 7);
    const std::vector<C> in(x.begin(), x.end());
    std::vector<C> want(n);
    kissfft<double>(n, false).transform(in.data(), want.data());
    const std::vector<C> got = RealFft(x);
    double largest = 0, worst = 0;
    for (size_t k = 0; k <= n / 2; ++k) {
      largest = std::max(largest, std::abs(want[k]));
      worst = std::max(worst, std::abs(got[k] - want[k]));
    }
    EXPECT_LE(worst, 1e-12 * largest);
  }
}

TEST(RealFftTest, KeptPlansGiveTheSameBinsWhateverTheOrderAndThread) {
  // More lengths than a thread keeps plans for, of both kinds, asked for in turn.
  const std::vector<size_t> lengths = {3998, 4000, 1999, 1024, 2 * 1009, 97,  3 * 1021,
                                       60,   8191, 4096, 3998, 1999,     100, 2 * 1009};
  std::vector<std::vector<C>> first;
  for (size_t n : lengths) first.push_back(RealFft(testSignal(n, 3)));
  auto again = [&](std::vector<std::vector<C>>* out) {
    for (size_t i = lengths.size(); i-- > 0;) (*out)[i] = RealFft(testSignal(lengths[i], 3));
  };
  std::vector<std::vector<std::vector<C>>> results(4, std::vector<std::vector<C>>(lengths.size()));
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back(again, &r);
  for (std::thread& t : threads) t.join();
  for (const auto& r : results) {
    for (size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(r[i], first[i]) << lengths[i];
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
