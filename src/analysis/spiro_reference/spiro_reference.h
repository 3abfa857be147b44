#pragma once

// Predicted spirometry values and lower limits of normal: GLI-2012 (LMS method with age
// splines) for FEV1, FVC, FEV1/FVC, FEF25-75 and FEF75; PEF by Zapletal 1987 under 18 years
// and ECCS 1993 from 18.

#include <string_view>

#include "base/result.h"
#include "model/item_output.h"
#include "model/patient.h"
#include "model/references.h"

namespace pyra::spiro_reference {

// The ethnic group as 0/1 flags against the Caucasian reference group.
struct EthnicityFlags {
  double afr_am = 0, ne_asia = 0, se_asia = 0, other = 0;
};

// "CAUC", "AFR_AM", "NE_ASIA", "SE_ASIA", "OTHER" (other or mixed); any other text counts as
// "CAUC".
EthnicityFlags ethnicityFlags(std::string_view ethnicity);

// The age to the nearest quarter year, ties upwards (10.125 -> 10.25).
double quarterYearAge(double age);

// The same checks and messages as the FOT equations, the height of 0 included (the equations
// take its logarithm).
Status validatePatientInputSpiro(const model::Patient& patient);

// The tallest height (cm) the equations are taken to. They grow steeply with the height:
// past it the predicted FVC of a young man passes 10 L (9.3 L at 220 cm and
// 25 years, 12.6 L at 250 cm), and a 14-year-old of 250 cm is predicted 10.6 L, values no
// measured lung reaches, so the limits derived from them mean nothing.
inline constexpr double kMaxHeight = 220;

// height in cm, age in years. Outside 3 to 90 years, or above kMaxHeight, the result is
// empty (no models, no values) and not an error.
Result<model::SpiroReferences> calculateSpiroReferenceValuesInternal(double height,
                                                                     std::string_view gender,
                                                                     const EthnicityFlags& flags,
                                                                     double age);

Result<model::SpiroReferences> CalculateSpiroReferenceValues(
    const model::MeasurementOutput& measurement);

}  // namespace pyra::spiro_reference
