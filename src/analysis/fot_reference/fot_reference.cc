#include "analysis/fot_reference/fot_reference.h"

#include <fmt/printf.h>

#include "analysis/fot_reference/models.h"

namespace pyra::fot_reference {

Status validatePatientInputFot(const model::Patient& patient) {
  if (patient.Gender != "M" && patient.Gender != "F") {
    return Error(fmt::sprintf("gender: Must be 'M' or 'F' (received: %s)", patient.Gender));
  }
  // Written so that NaN fails too.
  if (!(patient.Age >= 4 && patient.Age <= 99)) {
    return Error(fmt::sprintf("age: Must be 4 - 99 (received: %.2f)", patient.Age));
  }
  const int64_t height = patient.Height.Value;
  if (height < 0 || height > 250) {
    return Error(fmt::sprintf("height.value: Must be 0 - 250 (received: %d)", height));
  }
  // The adult equation divides by the height squared; no equation means anything at 0.
  if (height <= 0) {
    return Error(fmt::sprintf("height.value: Must be greater than 0 (received: %d)", height));
  }
  const double weight = patient.Weight.Value;
  if (!(weight >= 0 && weight <= 500)) {
    return Error(fmt::sprintf("weight.value: Must be 0 - 500 (received: %f)", weight));
  }
  return Status();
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
