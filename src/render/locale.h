#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "model/visit.h"

namespace pyra::render {

inline constexpr char kDefaultLocale[] = "en-us";

// The defaults.locale of the front end's settings (the TEV settings JSON text) of the
// visit's last verification or, without verifications, its last measurement.
Result<std::string> getLocaleFromVisit(const model::VisitOutput& visit);

// The override when given; else getLocaleFromVisit, falling back to kDefaultLocale with a
// warning.
std::string reportLocale(const std::optional<std::string>& override_locale,
                         const model::VisitOutput& visit);

}  // namespace pyra::render
