#include "analysis/numeric/fft.h"

#include <kissfft/kissfft.hh>

namespace pyra::numeric {

std::vector<std::complex<double>> RealFft(std::span<const double> signal) {
  const size_t n = signal.size();
  if (n == 0) return {};
  std::vector<std::complex<double>> bins(n / 2 + 1);
  if (n % 2 == 0) {
    // An even-length real signal is transformed as n/2 complex samples; the DC and Nyquist
    // bins come back packed into the first one.
    std::vector<std::complex<double>> half(n / 2);
    kissfft<double>(n / 2, false).transform_real(signal.data(), half.data());
    bins[0] = half[0].real();
    bins[n / 2] = half[0].imag();
    for (size_t k = 1; k < n / 2; ++k) bins[k] = half[k];
    return bins;
  }
  std::vector<std::complex<double>> in(signal.begin(), signal.end());
  std::vector<std::complex<double>> out(n);
  kissfft<double>(n, false).transform(in.data(), out.data());
  for (size_t k = 0; k <= n / 2; ++k) bins[k] = out[k];
  return bins;
}

}  // namespace pyra::numeric
