#include "analysis/fot_reference/fot_reference.h"

#include <fmt/printf.h>

#include "analysis/fot_reference/models.h"
#include "analysis/numeric/patient_checks.h"

namespace pyra::fot_reference {

Status validatePatientInputFot(const model::Patient& patient) {
  return numeric::ValidatePatientForReferences(patient);
}

namespace {

// Healthy lungs at rest have a positive resistance, a negative reactance at 5 Hz and so a
// positive reactance area. An
// equation taken far beyond its population (a height no child of that age has, the build of
// a very tall adult) can predict otherwise; its limits then mean nothing, and the test is
// better left without references than read against them.
bool predictsHealthyLungs(const model::FotReferences& refs) {
  const auto& v = refs.Values;
  if (v.R5 && !(v.R5->Pred > 0)) return false;
  if (v.X5 && !(v.X5->Pred < 0)) return false;
  if (v.Ax5 && !(v.Ax5->Pred > 0)) return false;  // an area under the reactance curve
  return true;
}

Result<model::FotReferences> byAge(const model::Patient& patient) {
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

}  // namespace

Result<model::FotReferences> CalculateFotReferenceValues(
    const model::MeasurementOutput& measurement) {
  const model::Patient& patient = measurement.Patient;
  PYRA_RETURN_IF_ERROR(validatePatientInputFot(patient));
  Result<model::FotReferences> refs = byAge(patient);
  if (refs.ok() && !predictsHealthyLungs(*refs)) return model::FotReferences{};
  return refs;
}

}  // namespace pyra::fot_reference
