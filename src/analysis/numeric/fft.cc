#include "analysis/numeric/fft.h"

#include <kissfft/kissfft.hh>

#include <bit>
#include <cstdint>
#include <deque>
#include <memory>
#include <numbers>

namespace pyra::numeric {

namespace {

using Complex = std::complex<double>;

// KISS FFT's mixed radix has fast butterflies for the factors 2, 3, 4 and 5 and a generic
// one that costs O(p) per sample for any other prime factor p. Above this factor the chirp
// transform on a power-of-two length is faster (measured with the plans made beforehand).
constexpr size_t kLargestMixedRadixFactor = 47;

// Making a plan (its twiddle factors) costs several times the transform itself, and the
// analyses transform many signals of few lengths: each thread keeps its latest plans.
constexpr size_t kKeptPlans = 8;

size_t largestPrimeFactor(size_t n) {
  size_t largest = 1;
  for (size_t p = 2; p * p <= n; ++p) {
    while (n % p == 0) {
      largest = p;
      n /= p;
    }
  }
  return n > 1 ? n : largest;
}

bool mixedRadix(size_t n) { return largestPrimeFactor(n) <= kLargestMixedRadixFactor; }

// exp(-i pi j / n), with j reduced to a whole number of half turns modulo 2n first, so that
// the angle stays exact for long transforms.
Complex halfTurns(uint64_t j, size_t n) {
  const uint64_t twice = 2 * static_cast<uint64_t>(n);
  const double angle = -std::numbers::pi * static_cast<double>(j % twice) / static_cast<double>(n);
  return {std::cos(angle), std::sin(angle)};
}

struct MixedRadixPlan {
  explicit MixedRadixPlan(size_t length) : n(length), fft(length, false) {}
  size_t n;
  kissfft<double> fft;
};

// Bluestein's chirp transform: with w[j] = exp(-i pi j^2 / n), the DFT
// X[k] = sum x[t] exp(-2 pi i k t / n) = w[k] * sum (x[t] w[t]) conj(w[k - t]), because
// 2kt = k^2 + t^2 - (k - t)^2. The sum is a circular convolution of m >= 2n - 1 points,
// computed with power-of-two transforms.
struct ChirpPlan {
  explicit ChirpPlan(size_t length)
      : n(length), m(std::bit_ceil(2 * length - 1)), fft(m, false), chirp(n), kernel(m) {
    const uint64_t twice = 2 * static_cast<uint64_t>(n);
    uint64_t square = 0;  // j^2 modulo 2n, advanced by (j + 1)^2 = j^2 + 2j + 1
    for (size_t j = 0; j < n; ++j) {
      chirp[j] = halfTurns(square, n);
      square = (square + 2 * static_cast<uint64_t>(j) + 1) % twice;
    }
    // conj(w) at the offsets -(n - 1) .. n - 1, wrapped around m.
    std::vector<Complex> b(m);
    b[0] = std::conj(chirp[0]);
    for (size_t j = 1; j < n; ++j) b[j] = b[m - j] = std::conj(chirp[j]);
    fft.transform(b.data(), kernel.data());
  }
  size_t n;
  size_t m;
  kissfft<double> fft;          // forward, m points
  std::vector<Complex> chirp;   // w[0 .. n - 1]
  std::vector<Complex> kernel;  // the transform of the wrapped conj(w)
};

template <class Plan>
const Plan& planFor(size_t n) {
  thread_local std::deque<std::unique_ptr<const Plan>> kept;  // newest first
  for (const auto& p : kept) {
    if (p->n == n) return *p;
  }
  if (kept.size() == kKeptPlans) kept.pop_back();
  kept.push_front(std::make_unique<const Plan>(n));
  return *kept.front();
}

std::vector<Complex> chirpTransform(std::span<const Complex> x) {
  const ChirpPlan& plan = planFor<ChirpPlan>(x.size());
  std::vector<Complex> a(plan.m), fa(plan.m);
  for (size_t t = 0; t < plan.n; ++t) a[t] = x[t] * plan.chirp[t];
  plan.fft.transform(a.data(), fa.data());
  // The inverse transform as the conjugate of a forward one: a becomes m times the
  // conjugate of the convolution.
  for (size_t i = 0; i < plan.m; ++i) fa[i] = std::conj(fa[i] * plan.kernel[i]);
  plan.fft.transform(fa.data(), a.data());

  std::vector<Complex> out(plan.n);
  const double scale = 1.0 / static_cast<double>(plan.m);
  for (size_t k = 0; k < plan.n; ++k) out[k] = plan.chirp[k] * std::conj(a[k]) * scale;
  return out;
}

// The complex DFT of any length.
std::vector<Complex> complexTransform(std::span<const Complex> x) {
  if (!mixedRadix(x.size())) return chirpTransform(x);
  std::vector<Complex> out(x.size());
  planFor<MixedRadixPlan>(x.size()).fft.transform(x.data(), out.data());
  return out;
}

}  // namespace

std::vector<std::complex<double>> RealFft(std::span<const double> signal) {
  const size_t n = signal.size();
  if (n == 0) return {};
  std::vector<Complex> bins(n / 2 + 1);
  if (n % 2 != 0) {
    const std::vector<Complex> in(signal.begin(), signal.end());
    const std::vector<Complex> out = complexTransform(in);
    for (size_t k = 0; k <= n / 2; ++k) bins[k] = out[k];
    return bins;
  }

  // An even-length real signal is transformed as h = n/2 complex samples z[t] = x[2t] +
  // i x[2t+1]; the bins of the even and the odd samples are then taken apart again.
  const size_t h = n / 2;
  if (mixedRadix(h)) {
    // The DC and Nyquist bins come back packed into the first one.
    std::vector<Complex> half(h);
    planFor<MixedRadixPlan>(h).fft.transform_real(signal.data(), half.data());
    bins[0] = half[0].real();
    bins[h] = half[0].imag();
    for (size_t k = 1; k < h; ++k) bins[k] = half[k];
    return bins;
  }
  std::vector<Complex> z(h);
  for (size_t t = 0; t < h; ++t) z[t] = {signal[2 * t], signal[2 * t + 1]};
  const std::vector<Complex> zf = chirpTransform(z);
  bins[0] = zf[0].real() + zf[0].imag();
  bins[h] = zf[0].real() - zf[0].imag();
  for (size_t k = 1; k < h; ++k) {
    const Complex mirrored = std::conj(zf[h - k]);
    const Complex even = 0.5 * (zf[k] + mirrored);
    const Complex odd = Complex(0, -0.5) * (zf[k] - mirrored);
    bins[k] = even + halfTurns(k, h) * odd;
  }
  return bins;
}

}  // namespace pyra::numeric
