#include "render/locale.h"

#include <fmt/format.h>

#include <tuple>

#include "base/strings.h"
#include "json/codec.h"
#include "logging/log.h"
#include "render/texts.h"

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

Result<std::string> getLocaleFromVisit(const model::VisitOutput& visit) {
  const model::TEV* tev = nullptr;
  if (!visit.Verifications.empty()) {
    tev = &visit.Verifications.back().Tev;
  } else if (!visit.Measurements.empty()) {
    tev = &visit.Measurements.back().Tev;
  } else {
    return Error("no measurements or verifications found");
  }
  auto settings = json::Read<reducedTevSettings>(tev->Settings);
  if (!settings.ok()) return settings.error();
  if (settings->Defaults.Locale.empty()) return Error("locale in JSON was empty");
  const std::string locale = ToLower(settings->Defaults.Locale);
  if (CharacterCount(locale) != 2) return std::string(kDefaultLocale);
  if (locale == "en") return std::string("en-us");
  if (locale == "de") return std::string("de-de");
  if (locale == "nl") return std::string("nl-nl");
  if (locale == "zh" || locale == "cn") return std::string("zh-cn");
  return std::string(kDefaultLocale);
}

std::string reportLocale(const std::optional<std::string>& override_locale,
                         const model::VisitOutput& visit, const char* step) {
  std::string locale;
  auto found = getLocaleFromVisit(visit);
  if (found.ok()) {
    locale = std::move(*found);
  } else {
    logging::Warning(step, fmt::format("could not get locale from visit: {}, defaulting to {}",
                                       found.message(), kDefaultLocale));
    locale = kDefaultLocale;
  }
  if (override_locale) locale = *override_locale;
  return locale;
}

}  // namespace pyra::render
