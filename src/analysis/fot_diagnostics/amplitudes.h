#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace pyra::fot_diagnostics {

// The amplitude spectrum of a signal sampled at 200 Hz: the first even number of samples,
// Hann-windowed, amplitude 2|X_k| / n per bin.
struct amplitudeSpectrum {
  std::vector<double> frequencies;  // Hz, bin k at k * 100 / (bins - 1)
  std::vector<double> amplitudes;
  size_t first = 0;  // the plotted bins [first, last)
  size_t last = 0;
  // The largest amplitude of all bins; 0 when the spectrum cannot be shown relative to it
  // (no bins, all zero, a value not finite, or too small to divide by).
  double maximum = 0;

  bool scalable() const { return maximum > 0; }
};

amplitudeSpectrum computeSpectrum(std::span<const double> values);

}  // namespace pyra::fot_diagnostics
