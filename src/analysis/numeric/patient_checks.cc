#include "analysis/numeric/patient_checks.h"

#include <fmt/printf.h>

namespace pyra::numeric {

Status ValidatePatientForReferences(const model::Patient& patient) {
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
  // The adult FOT equation divides by the height squared and GLI takes its logarithm: no
  // equation means anything at 0.
  if (height <= 0) {
    return Error(fmt::sprintf("height.value: Must be greater than 0 (received: %d)", height));
  }
  const double weight = patient.Weight.Value;
  if (!(weight >= 0 && weight <= 500)) {
    return Error(fmt::sprintf("weight.value: Must be 0 - 500 (received: %f)", weight));
  }
  return Status();
}

}  // namespace pyra::numeric
