#pragma once

// The low-pass filter that separates breathing from the oscillation: a windowed-sinc FIR of
// kFilterTaps taps (kFilterTaps + 1 coefficients) with a Hamming window, cut off at 3 Hz on
// the 200 Hz grid. Its output lags its input by kFilterDelay samples.
//
// The weights are not normalised (their sum, the gain at 0 Hz, is 1.000137): the breathing
// limits and the FOT values already stored for every visit were made with these weights,
// and reprocessing a visit must give its values again.

#include <array>
#include <span>
#include <vector>

#include "base/result.h"

namespace pyra::fot {

inline constexpr int kFilterTaps = 300;
inline constexpr int kFilterDelay = kFilterTaps / 2;
inline constexpr double kFilterCutoff = 0.015;  // cycles per sample

// h[0] .. h[300], symmetric about h[150].
const std::array<double, kFilterTaps + 1>& lowPassWeights();

// y[i] = sum over k of h[k] * x[i - k] for i > kFilterTaps; below that only the past
// samples x[0 .. i - 1] enter, the current one does not. The output has the input's length.
// An input of kFilterTaps + 1 samples or fewer is refused with
// "provided data set is not greater than the filter weights".
Result<std::vector<double>> lowPass(std::span<const double> input);

}  // namespace pyra::fot
