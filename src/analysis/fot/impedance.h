#pragma once

// The impedance Z = P / Q of a segment at one excitation frequency over stretches of it, and
// its correction with the device's calibration: the two-port correction ("Desager") when |Z|
// exceeds a threshold, the magnitude and phase correction ("Basano") otherwise.

#include <complex>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "analysis/fot/ranges.h"
#include "analysis/numeric/time_series.h"

namespace pyra::fot {

// The corrections of one frequency. The defaults change nothing.
struct Corrections {
  double absCorr = 1;                // magnitude factor ("Basano")
  double b = 0;                      // phase coefficient: phi + b * sin(phi) ("Basano")
  std::complex<double> corrA{1, 0};  // "Desager": Zc = corrA / (1 / Z - corrB)
  std::complex<double> corrB{0, 0};
  // "Desager" applies when |Z| > minAbsImp: 0 forces it, +infinity forces "Basano".
  double minAbsImp = std::numeric_limits<double>::infinity();

  friend bool operator==(const Corrections&, const Corrections&) = default;
};

// Corrected values of an impedance.
struct CorrectedImpedance {
  double real = 0;       // resistance, kPa*s/l
  double imag = 0;       // reactance, kPa*s/l
  double magnitude = 0;  // |Zc|
};

// One entry per range, in range order, and the name of the correction of the last range
// (empty without ranges).
struct CycleImpedances {
  std::vector<double> resistances;
  std::vector<double> reactances;
  std::vector<double> magnitudes;
  std::string name;
};

// The bin of an n-point transform at the given sample rate whose frequency,
// k * (rate / 2) / (n / 2), lies nearest to f; the lower bin on ties.
size_t nearestBin(size_t n, int64_t f, int rate);

// The Hann-windowed transform coefficient of x at the bin nearest to f:
// sum over i of x[i] * 0.5 * (1 - cos(2 pi i / (N - 1))) * exp(-2 pi i k j / N). Only that
// one bin is computed.
std::complex<double> analyzeSegment(std::span<const double> x, int64_t f, int rate);

CorrectedImpedance correctComplexDes(std::complex<double> z, std::complex<double> corrA,
                                     std::complex<double> corrB);
CorrectedImpedance correctComplex(std::complex<double> z, double absCorr, double b);

// For each range [s, e]: the samples s - H up to e + H (exclusive, one fewer when e - s is
// odd) with H = window / 2, Z = P / Q over them, corrected by its own |Z|. A range whose
// samples are not all inside the segment gives NaN entries.
CycleImpedances analyzeCycles(const numeric::TimeSeries& segment, std::span<const Range> ranges,
                              int64_t f, int rate, int window, const Corrections& corrections);

}  // namespace pyra::fot
