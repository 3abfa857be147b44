#include "analysis/fot_diagnostics/amplitudes.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "analysis/numeric/fft.h"

namespace pyra::fot_diagnostics {

namespace {

constexpr double kNyquist = 100;      // Hz, half the 200 Hz grid rate
constexpr double kLowestShown = 3;    // Hz: breathing lies below
constexpr double kHighestShown = 45;  // Hz: above the highest stimulus

}  // namespace

amplitudeSpectrum computeSpectrum(std::span<const double> values) {
  amplitudeSpectrum s;
  const size_t n = values.size() - values.size() % 2;
  if (n < 2) return s;
  std::vector<double> windowed(n);
  const double span = static_cast<double>(n - 1);
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 * (1 - std::cos(2 * std::numbers::pi * static_cast<double>(i) / span));
    windowed[i] = values[i] * w;
  }
  const std::vector<std::complex<double>> bins = numeric::RealFft(windowed);
  const size_t m = bins.size();  // n / 2 + 1 >= 2
  s.frequencies.resize(m);
  s.amplitudes.resize(m);
  bool finite = true;
  double maximum = 0;
  for (size_t k = 0; k < m; ++k) {
    s.frequencies[k] = static_cast<double>(k) * kNyquist / static_cast<double>(m - 1);
    s.amplitudes[k] = 2 * std::abs(bins[k]) / static_cast<double>(n);
    finite = finite && std::isfinite(s.amplitudes[k]);
    if (s.amplitudes[k] > maximum) maximum = s.amplitudes[k];
  }
  // A tiny maximum would overflow its reciprocal into values that are not finite.
  if (finite && maximum > 0 && std::isfinite(1 / maximum)) s.maximum = maximum;

  size_t first = 0;
  while (first < m && !(s.frequencies[first] > kLowestShown)) ++first;
  size_t stop = 0;
  while (stop < m && !(s.frequencies[stop] > kHighestShown)) ++stop;
  // The bins run up to, not including, the last one at or below the upper limit.
  const size_t last = stop > 0 ? stop - 1 : 0;
  if (first < last) {
    s.first = first;
    s.last = last;
  }
  return s;
}

}  // namespace pyra::fot_diagnostics
