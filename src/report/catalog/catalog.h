#pragma once

// The report text catalogues: one flat map from dotted key to text per report language,
// kept as data/report_catalog/<language>.json ("en-us", "en-gb", "de-de", "nl-nl", "zh-cn").
//
// Deployment data are not part of the texts: the catalogues hold the markers
// "{SupportTelephone}", "{AccompanyingInformationUrl}" and "{ExpertOpinionUrl}", which
// Translate replaces by the build settings PYRA_SUPPORT_TELEPHONE,
// PYRA_ACCOMPANYING_INFORMATION_URL and PYRA_EXPERT_OPINION_URL (CMake cache variables;
// see deployment_settings.h).

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"
#include "report/model/locale.h"

namespace pyra::report {

// Key to text; a key the catalogue lacks is simply not in the map.
using TextCatalog = std::map<std::string, std::optional<std::string>>;

// The catalogue of a locale's language (kReportLanguages maps the codes). Every call returns
// a map of its own. The catalogues are decoded once, and checked by LoadCatalogs when the
// service starts; a program that skipped it gets pyra::Abort from a broken one rather than a
// map without texts.
TextCatalog Translate(const ReportLocale& locale);

// Decodes every catalogue and checks that each holds every key of the US English one. The
// error names the file.
Status LoadCatalogs();

// The text of `key`, or the empty text when the catalogue has none.
std::string TextOf(const TextCatalog& catalog, const std::string& key);

// The catalogue language that Translate picks for a locale (the stem of its data file).
std::string_view CatalogLanguage(const ReportLocale& locale);

// Prints a time with a layout of the catalogue (the DateTimes.DateOnly,
// DateTimes.MonthAndDay and DateTimes.HourAndMinute texts), from the time's own wall clock
// in the offset it carries. The layouts use these directives, everything else is copied:
//   %Y  year, four digits      %m  month, 01-12      %d  day, 01-31
//   %H  hour, 00-23            %M  minute, 00-59     %S  second, 00-59
//   %%  a percent sign
// An unknown directive, or a "%" at the end, is copied as it stands.
// Example: FormatDate("%d.%m.%Y", t) gives "04.03.2025".
std::string FormatDate(std::string_view layout, const Time& t);

}  // namespace pyra::report
