#pragma once

// The patient band under the header of every measurement-report page: a box with the
// patient's identifier and a box of six labelled columns (gender, age, height, weight,
// body-mass index, ethnicity).

#include <optional>
#include <string>

#include "base/result.h"
#include "model/patient.h"
#include "render/core/canvas.h"
#include "render/modules.h"

namespace pyra::render {

Status RenderPatientDemographics(const Context& module, const ModuleArgs& args, double width,
                                 double height);

// The patient's texts as the band and the plain-text report print them.
std::string genderText(const report::TextCatalog& catalog, const std::string& gender);
std::string ethnicityText(const report::TextCatalog& catalog, const model::Patient& patient);
// weight / (height / 100)^2 with one decimal; none when the height is not above 0 (the
// index does not exist), so no "+Inf" or "NaN" reaches a report.
std::optional<std::string> bmiText(const model::Patient& patient);

}  // namespace pyra::render
