#pragma once

// A simulated device's calibration and its exact inverse: the raw sensor values (before the
// scale factors) that the service's calibration turns back into the chosen physical values.
//
// The device's calibration, as the service applies it to a raw flow f and pressure p:
//   flow      x = f - zero; bracket i = first bound >= x (else the bound count);
//             s(x) * (a_i * |x| + b_i * ln(1 + |x|)) * C / B
//   pressure  p1 = (p - zero) * 966 / B; c0 * p1^2 + c1 * p1 + c2
// with B the measured and C the calibration barometric pressure (mbar).
//
// This file restates those formulas on purpose instead of including the service's code.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"

namespace pyra::devsim {

struct FlowPair {
  double A = 1;  // linear coefficient
  double B = 0;  // logarithmic coefficient
};

struct Calibration {
  std::string Name;
  double FlowZero = 0;
  std::vector<double> FlowBounds;   // ascending
  std::vector<FlowPair> FlowPairs;  // one more than bounds
  double PressureZero = 0;
  std::array<double, 3> PressureCoefficients{0, 1, 0};
  int64_t CalibrationPressure = 1013;             // mbar: C
  double CalibrationTemperature = 22;             // Celsius
  double CalibrationHumidity = 40;                // percent
  double TemperatureCorrection = 0;               // added to the measured temperature
  std::optional<double> HumidityCorrection = 40;  // replaces the measured humidity
  Time CreatedAt;
  std::string Uuid;
};

// The demo device's record: every curve the identity.
Calibration IdentityCalibration();
// Linear curves with gain, offsets and zeros.
Calibration LinearCalibration();
// Several brackets with logarithmic terms (continuous at every bound) and a quadratic
// pressure curve.
Calibration NonLinearCalibration();
// "identity", "linear" or "nonlinear".
Result<Calibration> NamedCalibration(std::string_view name);

// Each flow bracket must be strictly increasing (a > 0, a + b > 0), the pairs one more than
// the bounds, the bounds ascending, the pressure curve invertible (c1 != 0).
Status CheckCalibration(const Calibration& c);

// The raw value that calibrates to `flow` (l/s) or `pressure` (Pa) at the measured
// barometric pressure B; fails when the curve cannot reach it.
Result<double> RawFlow(const Calibration& c, double flow, int64_t measured_pressure);
Result<double> RawPressure(const Calibration& c, double pressure, int64_t measured_pressure);

// The forward curves, for values the sensors could not carry (clamped counts).
double CalibratedFlow(const Calibration& c, double raw, int64_t measured_pressure);
double CalibratedPressure(const Calibration& c, double raw, int64_t measured_pressure);

}  // namespace pyra::devsim
