/*
 * Computes a patient's predicted spirometry values and their lower limits. The patient is
 * validated, the ethnic group becomes a set of 0/1 flags, and the age is rounded to a quarter year
 * that every equation then shares. Peak flow comes from a child or an adult equation, and the
 * other quantities come from the GLI-2012 tables. A patient outside the covered age or height gets
 * an empty result, while unusable input or a result that is not finite is an error.
 */
#include "analysis/spiro_reference/spiro_reference.h"

#include <fmt/printf.h>

#include <cmath>

#include "analysis/numeric/gender.h"
#include "analysis/numeric/patient_checks.h"
#include "analysis/spiro_reference/gli2012.h"
#include "analysis/spiro_reference/tables.h"

namespace pyra::spiro_reference {
namespace {

constexpr const char* kNotFiniteMessage =
    "spirometry reference values are not finite numbers for this patient";

model::ReferenceValuesModels gliRecord() {
  return {.Doi = "https://doi.org/10.1183/09031936.00080312",
          .Id = "GLI2012",
          .Name = "PH Quanjer et al. 2012",
          .Pmid = "22743675",
          .Scope = "FEV1, FVC, FEV1/FVC, FEF2575, FEF75"};
}

model::ReferenceValuesModels zapletalRecord() {
  return {.Doi = "-", .Id = "ZAPLETAL1987", .Name = "A Zapletal 1987", .Pmid = "-", .Scope = "PEF"};
}

model::ReferenceValuesModels eccsRecord() {
  return {
      .Doi = "-", .Id = "ECCS1993", .Name = "PH Quanjer et al. 1993", .Pmid = "-", .Scope = "PEF"};
}

constexpr double kAdultAge = 18;
// Turns a natural logarithm into a decimal one, as log10(x) = ln(x) * log10(e).
constexpr double kLog10E = 0.4342944819032518;

// Below 18 the prediction is a power of height alone, the same for both sexes. Its lower limit is
// offset in the logarithm, so it is a fixed fraction of the prediction; for adults the offset is
// subtracted from the prediction itself.
model::SpiroReferenceValueLlnSd pefValue(const PefEquations& pef, int sex, double height,
                                         double age) {
  if (age < kAdultAge) {
    const auto& z = pef.zapletal1987;
    const double log_pred = z.exponent * (std::log(height) * kLog10E) + z.intercept;
    return {.LLN = std::pow(10.0, log_pred - z.lln_offset),
            .Model = "ZAPLETAL1987",
            .Pred = std::pow(10.0, log_pred),
            .SD = z.sd};
  }
  const auto& e = pef.eccs1993[sex];
  const double pred = e.height * height + e.age * age + e.intercept;
  return {.LLN = pred - e.lln_offset, .Model = "ECCS1993", .Pred = pred, .SD = e.sd};
}

// An absent quantity passes, so only values that were filled in can fail.
bool finite(const model::SpiroReferenceValues& v) {
  auto lms = [](const std::optional<model::SpiroReferenceValueLlnLS>& r) {
    return !r || (std::isfinite(r->L) && std::isfinite(r->LLN) && std::isfinite(r->Pred) &&
                  std::isfinite(r->S));
  };
  const bool pef = !v.Pef || (std::isfinite(v.Pef->LLN) && std::isfinite(v.Pef->Pred) &&
                              std::isfinite(v.Pef->SD));
  return pef && lms(v.Fef2575) && lms(v.Fef75) && lms(v.Fev1) && lms(v.Fvc) && lms(v.RFev1Fvc);
}

}  // namespace

// The match is exact and case-sensitive. Any other text, including an empty one, sets no flag, so
// the ethnic terms drop out of the equations.
EthnicityFlags ethnicityFlags(std::string_view ethnicity) {
  if (ethnicity == "AFR_AM") return {.afr_am = 1};
  if (ethnicity == "NE_ASIA") return {.ne_asia = 1};
  if (ethnicity == "SE_ASIA") return {.se_asia = 1};
  if (ethnicity == "OTHER") return {.other = 1};
  return {};
}

double quarterYearAge(double age) {
  const double whole = std::floor(age);
  const double d = age - whole;
  if (d < 0.125) return whole;
  if (d < 0.375) return whole + 0.25;
  if (d < 0.625) return whole + 0.5;
  if (d < 0.875) return whole + 0.75;
  return whole + 1;
}

Status validatePatientInputSpiro(const model::Patient& patient) {
  return numeric::ValidatePatientForReferences(patient);
}

Result<model::SpiroReferences> calculateSpiroReferenceValuesInternal(double height,
                                                                     std::string_view gender,
                                                                     const EthnicityFlags& flags,
                                                                     double age) {
  // The lookup tables cover 3 to 90 years for every quantity.
  if (!(age >= kSplineFirstAge && age <= kSplineLastAge)) return model::SpiroReferences{};
  // A NaN height passes this test and is caught by the next one, so it ends as an error and not as
  // an empty result.
  if (height > kMaxHeight) return model::SpiroReferences{};
  if (!(height > 0)) {
    return Error(fmt::sprintf("height.value: Must be greater than 0 (received: %g)", height));
  }
  auto sex = numeric::GenderToInteger(gender);
  if (!sex.ok()) return sex.error();
  const SpiroTables& tables = LoadedSpiroTables();

  const double a = quarterYearAge(age);
  model::SpiroReferences refs;
  // The rounded age decides here and in pefValue, so the listed model matches the equation used:
  // 17.9 rounds to 18 and counts as adult.
  refs.Models = {gliRecord(), a < kAdultAge ? zapletalRecord() : eccsRecord()};
  refs.Values.Pef = pefValue(tables.pef, *sex, height, a);

  // The order must be that of the quantities in tables.gli, because the loop pairs slot and
  // equation by position alone.
  std::optional<model::SpiroReferenceValueLlnLS>* slots[kQuantityCount] = {
      &refs.Values.Fev1, &refs.Values.Fvc, &refs.Values.RFev1Fvc, &refs.Values.Fef2575,
      &refs.Values.Fef75};
  for (int q = 0; q < kQuantityCount; ++q) {
    auto value = gliValue(tables.gli[*sex][q], flags, height, a);
    if (!value.ok()) return value.error();
    *slots[q] = std::move(*value);
  }
  // Catches what the equations let through, such as a NaN lower limit from getLln; one such number
  // rejects the whole result.
  if (!finite(refs.Values)) return Error(kNotFiniteMessage);
  return refs;
}

Result<model::SpiroReferences> CalculateSpiroReferenceValues(
    const model::MeasurementOutput& measurement) {
  const model::Patient& patient = measurement.Patient;
  // Invalid patient data ends here with an error, before the range checks that would return an
  // empty result.
  PYRA_RETURN_IF_ERROR(validatePatientInputSpiro(patient));
  return calculateSpiroReferenceValuesInternal(
      static_cast<double>(patient.Height.Value), patient.Gender,
      ethnicityFlags(patient.Ethnicity.Value), patient.Age);
}

}  // namespace pyra::spiro_reference
