#include "analysis/fot_reference/fot_reference.h"

#include <fmt/printf.h>

#include "analysis/fot_reference/models.h"
#include "analysis/numeric/patient_checks.h"

namespace pyra::fot_reference {

Status validatePatientInputFot(const model::Patient& patient) {
  return numeric::ValidatePatientForReferences(patient);
}

Result<model::FotReferences> CalculateFotReferenceValues(
    const model::MeasurementOutput& measurement) {
  const model::Patient& patient = measurement.Patient;
  PYRA_RETURN_IF_ERROR(validatePatientInputFot(patient));
  const double age = patient.Age;
  const double height = static_cast<double>(patient.Height.Value);
  // The bands overlap; the first that matches wins (13.5 is a child, 17.5 an adolescent).
  if (1 < age && age < 14) return Colagero2013(patient.Gender, height, age);
  if (13 < age && age < 18) return Nowowiejska2008(patient.Gender, height, age);
  if (17 < age && age < 121) {
    return Berger2021(patient.Gender, age, height / 100, patient.Weight.Value);
  }
  return Error(fmt::sprintf("age: Must be 4 - 99 (received: %.2f)", age));
}

}  // namespace pyra::fot_reference
