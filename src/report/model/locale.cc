#include "report/model/locale.h"

#include <array>
#include <utility>

#include "base/strings.h"

namespace pyra::report {

ReportLocale ReportLocale::FromSetting(std::string_view setting) {
  // Only these five two-letter codes are mapped; every other text is US English, so the
  // length of the setting needs no test of its own.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kCodes = {{
      {"en", "en-us"},
      {"de", "de-de"},
      {"nl", "nl-nl"},
      {"zh", "zh-cn"},
      {"cn", "zh-cn"},
  }};
  const std::string lowered = ToLower(setting);
  for (const auto& [code, locale] : kCodes) {
    if (lowered == code) return ReportLocale(std::string(locale));
  }
  return ReportLocale();
}

size_t ReportLocale::languageOf(std::string_view code) {
  for (size_t i = 0; i < kReportLanguages.size(); ++i) {
    for (std::string_view known : kReportLanguages[i].codes) {
      if (!known.empty() && code == known) return i;
    }
  }
  return 0;
}

}  // namespace pyra::report
