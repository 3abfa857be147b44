#pragma once

// The calibration record of a simulated device, as the service reads it from its
// calibration store (the per-device JSON file named after the serial).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "devsim/calibration.h"

namespace pyra::devsim {

// A reference impedance of the verification load at one frequency, kPa·s/l.
struct ImpedancePoint {
  int64_t Freq = 0;
  double Resistance = 0;
  double Reactance = 0;
};

// The impedance section: identity corrections and the load's reference values, for the
// single-frequency (SFO) and the pseudo-random-noise (PRN) excitation.
struct ImpedanceReferences {
  std::vector<ImpedancePoint> Sfo;
  std::vector<ImpedancePoint> Prn;
};

// The JSON record of `serial`, with every field the service's validation requires.
Result<std::string> CalibrationRecordJson(const Calibration& c, std::string_view serial,
                                          const ImpedanceReferences& references);

}  // namespace pyra::devsim
