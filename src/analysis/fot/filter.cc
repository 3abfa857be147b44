#include "analysis/fot/filter.h"

#include <cmath>
#include <numbers>

namespace pyra::fot {

namespace {

std::array<double, kFilterTaps + 1> makeWeights() {
  constexpr double pi = std::numbers::pi;
  std::array<double, kFilterTaps + 1> w{};
  for (int i = 0; i <= kFilterTaps; ++i) w[i] = 0.54 - 0.46 * std::cos(2 * pi * i / kFilterTaps);
  std::array<double, kFilterTaps + 1> h{};
  for (int i = 0; i < kFilterDelay; ++i) {
    const double x = i - kFilterDelay;
    h[i] = std::sin(2 * pi * kFilterCutoff * x) / (pi * x) * w[i];
    h[kFilterTaps - i] = h[i];
  }
  h[kFilterDelay] = 2 * kFilterCutoff * w[kFilterDelay];
  return h;
}

}  // namespace

const std::array<double, kFilterTaps + 1>& lowPassWeights() {
  static const std::array<double, kFilterTaps + 1> h = makeWeights();
  return h;
}

Result<std::vector<double>> lowPass(std::span<const double> x) {
  constexpr size_t kCoefficients = kFilterTaps + 1;
  if (x.size() <= kCoefficients) {
    return Error("provided data set is not greater than the filter weights");
  }
  const auto& h = lowPassWeights();
  const size_t n = x.size();
  std::vector<double> y(n);

  // Start-up: the past samples only, summed from the oldest.
  for (size_t i = 0; i < kCoefficients; ++i) {
    double sum = 0;
    for (size_t j = 0; j < i; ++j) sum += x[j] * h[i - j];
    y[i] = sum;
  }

  // Steady state, each output summed over k = 0 .. 300 in order. Eight outputs run side by
  // side so the additions of one output need not wait for each other; every output keeps
  // its own order of summation.
  constexpr size_t kLanes = 8;
  size_t i = kCoefficients;
  for (; i + kLanes <= n; i += kLanes) {
    double acc[kLanes] = {};
    for (size_t k = 0; k < kCoefficients; ++k) {
      const double hk = h[k];
      const double* xk = &x[i - k];
      for (size_t l = 0; l < kLanes; ++l) acc[l] += hk * xk[l];
    }
    for (size_t l = 0; l < kLanes; ++l) y[i + l] = acc[l];
  }
  for (; i < n; ++i) {
    double sum = 0;
    for (size_t k = 0; k < kCoefficients; ++k) sum += h[k] * x[i - k];
    y[i] = sum;
  }
  return y;
}

}  // namespace pyra::fot
