#pragma once

// Predicted forced-oscillation values and limits of normal for a patient, from the published
// equation of the patient's age band: Colagero2013 for children (under 14), Nowowiejska2008
// for adolescents (14 to under 18) and Berger2021 for adults.

#include "base/result.h"
#include "model/item_output.h"
#include "model/patient.h"
#include "model/references.h"

namespace pyra::fot_reference {

// The patient checks, in order; the first failure is the error:
//   "gender: Must be 'M' or 'F' (received: %s)"
//   "age: Must be 4 - 99 (received: %.2f)"
//   "height.value: Must be 0 - 250 (received: %d)"
//   "height.value: Must be greater than 0 (received: %d)"  (the equations divide by it)
//   "weight.value: Must be 0 - 500 (received: %f)"
// An adult whose weight is not above 0, or whose BMI lies outside the adult equation's range,
// passes and gets references without values: the FOT is then read against none.
Status validatePatientInputFot(const model::Patient& patient);

// Validates the measurement's patient and returns the references of its age band's model.
Result<model::FotReferences> CalculateFotReferenceValues(
    const model::MeasurementOutput& measurement);

}  // namespace pyra::fot_reference
