#pragma once

// The report's language: the locale the front end was set to when the item was taken.

#include <optional>
#include <string>

#include "base/result.h"
#include "model/visit.h"
#include "report/model/locale.h"

namespace pyra::render {

// The defaults.locale of the front-end settings of the visit's last verification or,
// without verifications, its last measurement, mapped to a report locale
// (ReportLocale::FromSetting).
// Errors: "no measurements or verifications found", the settings' JSON decoding error, and
// "locale in JSON was empty".
Result<report::ReportLocale> getLocaleFromVisit(const model::VisitOutput& visit);

// The locale a report is written in: getLocaleFromVisit, or "en-us" with a warning under
// `step` when it fails; then `override_locale`, when given, replaces it as it stands.
report::ReportLocale reportLocale(const std::optional<std::string>& override_locale,
                                  const model::VisitOutput& visit, const char* step);

}  // namespace pyra::render
