#pragma once

#include <complex>
#include <span>
#include <vector>

namespace pyra::numeric {

// The forward DFT of a real signal of any length N: X[k] = sum x[t] * exp(-2*pi*i*k*t/N) for
// the bins k = 0 .. N/2 (N/2 + 1 bins, unnormalised). Bin k lies at k * rate / N. An empty
// signal gives no bins. O(N log N) for every N, a large prime factor included. Safe to call
// from several threads.
std::vector<std::complex<double>> RealFft(std::span<const double> signal);

}  // namespace pyra::numeric
