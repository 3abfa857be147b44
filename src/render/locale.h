#pragma once

// The report's language: the locale the front end was set to when the item was taken.

#include <optional>
#include <string>

#include "base/result.h"
#include "model/visit.h"

namespace pyra::render {

inline constexpr char kDefaultLocale[] = "en-us";

// The defaults.locale of the front-end settings of the visit's last verification or,
// without verifications, its last measurement, mapped to a report locale: the two-letter
// codes "en", "de", "nl", "zh" and "cn" (in any case) give "en-us", "de-de", "nl-nl" and
// "zh-cn"; any other text, a longer one such as "de-de" included, gives "en-us".
// Errors: "no measurements or verifications found", the settings' JSON decoding error, and
// "locale in JSON was empty".
Result<std::string> getLocaleFromVisit(const model::VisitOutput& visit);

// The locale a report is written in: getLocaleFromVisit, or "en-us" with a warning under
// `step` when it fails; then `override_locale`, when given, replaces it.
std::string reportLocale(const std::optional<std::string>& override_locale,
                         const model::VisitOutput& visit, const char* step);

}  // namespace pyra::render
