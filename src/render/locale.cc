#include "render/locale.h"

#include <fmt/format.h>

#include <tuple>

#include "json/codec.h"
#include "logging/log.h"

namespace pyra::render {

namespace {

// The part of the front end's settings that the reports read.
struct settingsDefaults {
  std::string Locale;
  static constexpr auto Fields() { return std::tuple{json::F("locale", &settingsDefaults::Locale)}; }
};

struct frontEndSettings {
  settingsDefaults Defaults;
  static constexpr auto Fields() {
    return std::tuple{json::F("defaults", &frontEndSettings::Defaults)};
  }
};

}  // namespace

Result<std::string> getLocaleFromVisit(const model::VisitOutput& visit) {
  const model::TEV* tev = nullptr;
  if (!visit.Verifications.empty()) {
    tev = &visit.Verifications.back().Tev;
  } else if (!visit.Measurements.empty()) {
    tev = &visit.Measurements.back().Tev;
  } else {
    return Error("the visit holds no measurement and no verification");
  }
  auto settings = json::Read<frontEndSettings>(tev->Settings);
  if (!settings.ok()) return settings.error();
  if (settings->Defaults.Locale.empty()) return Error("the settings hold no defaults.locale");
  return std::move(settings->Defaults.Locale);
}

std::string reportLocale(const std::optional<std::string>& override_locale,
                         const model::VisitOutput& visit) {
  if (override_locale) return *override_locale;
  auto locale = getLocaleFromVisit(visit);
  if (locale.ok()) return *locale;
  logging::Warning("PrintMeasurementReport",
                   fmt::format("could not get locale from visit: {}, defaulting to {}",
                               locale.message(), kDefaultLocale));
  return kDefaultLocale;
}

}  // namespace pyra::render
