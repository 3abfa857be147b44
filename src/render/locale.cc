/*
 * Finds the report's locale by reading the settings JSON stored with the visit's latest
 * verification or measurement, and falls back to the default with a warning when that fails, so
 * that a report can still be made.
 */
#include "render/locale.h"

#include <fmt/format.h>

#include <tuple>

#include "json/codec.h"
#include "logging/log.h"

namespace pyra::render {

namespace {

// reducedTevSettings: the only part of the front end's settings that the reports read.
struct reducedDefaults {
  std::string Locale;
  static constexpr auto Fields() { return std::tuple{json::F("locale", &reducedDefaults::Locale)}; }
};

struct reducedTevSettings {
  reducedDefaults Defaults;
  static constexpr auto Fields() {
    return std::tuple{json::F("defaults", &reducedTevSettings::Defaults)};
  }
};

}  // namespace

Result<report::ReportLocale> getLocaleFromVisit(const model::VisitOutput& visit) {
  const model::TEV* tev = nullptr;
  // A verification takes precedence even when measurements exist, and the last entry of the chosen
  // list is used.
  if (!visit.Verifications.empty()) {
    tev = &visit.Verifications.back().Tev;
  } else if (!visit.Measurements.empty()) {
    tev = &visit.Measurements.back().Tev;
  } else {
    return Error("no measurements or verifications found");
  }
  // Unreadable settings are an error here; reportLocale turns it into a warning.
  auto settings = json::Read<reducedTevSettings>(tev->Settings);
  if (!settings.ok()) return settings.error();
  if (settings->Defaults.Locale.empty()) return Error("locale in JSON was empty");
  return report::ReportLocale::FromSetting(settings->Defaults.Locale);
}

report::ReportLocale reportLocale(const std::optional<std::string>& override_locale,
                                  const model::VisitOutput& visit, const char* step) {
  report::ReportLocale locale;
  auto found = getLocaleFromVisit(visit);
  if (found.ok()) {
    locale = std::move(*found);
  } else {
    logging::Warning(step, fmt::format("could not get locale from visit: {}, defaulting to {}",
                                       found.message(), report::ReportLocale::kDefault));
  }
  // Applied last, so an override wins over the visit's locale. The visit is read first regardless,
  // and its warning can appear even with an override.
  if (override_locale) locale = report::ReportLocale(*override_locale);
  return locale;
}

}  // namespace pyra::render
