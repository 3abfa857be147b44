#pragma once

#include "base/result.h"
#include "model/patient.h"

namespace pyra::numeric {

// The patient checks both reference equations make before they compute: gender "M" or
// "F", age 4 to 99, height above 0 up to 250 cm, weight 0 to 500 kg. NaN fails.
Status ValidatePatientForReferences(const model::Patient& patient);

}  // namespace pyra::numeric
