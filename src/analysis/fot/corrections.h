#pragma once

// The impedance corrections of one frequency, chosen from the device's calibration, and the
// reference-load phase model they rest on.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/fot/impedance.h"
#include "analysis/numeric/fit.h"
#include "base/result.h"
#include "calib/calib_data.h"

namespace pyra::fot {

// The reference test load: frequency (Hz), resistance and reactance in one unit.
struct ReferenceLoadRow {
  double freq;
  double resistance;
  double reactance;
};
inline constexpr ReferenceLoadRow basanoReferenceLoad[] = {
    {5, 3.11, 1.11},  {10, 3.14, 2.17}, {15, 3.2, 3.22}, {20, 3.28, 4.26}, {25, 3.37, 5.28},
    {30, 3.47, 6.29}, {35, 3.58, 7.28}, {40, 3.7, 8.26}, {45, 3.82, 9.23}, {50, 3.94, 10.17}};

// Fits phi(f) = p0 * atan(p1 * f) to the phases atan(reactance / resistance) of the
// reference load from (p0, p1) = (1, 1).
Result<numeric::FitResult> getBasanoPhiFit();

// Fits the reference phase model of the process once; later calls answer the same result.
// The service calls it before it listens and ends when it fails.
Status InitReferencePhaseFit();

// The reference phase model of the process (fitted on first use).
Result<numeric::Curve1D> referencePhase();

// The phase coefficient b of the sine-shaped phase correction that maps the phase
// phiB - phiCorr onto phiB: the least-squares fit of y = b * sin(x) from b = 1 to the points
// (0, 0), (phiB - phiCorr, phiCorr) and (pi, 0).
Result<double> phaseCoefficient(double phiB, double phiCorr);

// The corrections of frequency f in a segment of `frequencies` frequencies: magnitude and
// phase from the single-frequency table (one frequency) or the pseudo-random-noise table
// (several), falling back to the lines fitted through the three single-frequency rows
// when the noise table is empty; the two-port row alike. A correction type already set on
// the item overrides the table's threshold: "Desager" forces it, any other name "Basano".
Result<Corrections> chooseCorrections(const calib::Impedance& impedance, int64_t f,
                                      size_t frequencies, std::string_view correctionType,
                                      const numeric::Curve1D& phaseModel);

}  // namespace pyra::fot
