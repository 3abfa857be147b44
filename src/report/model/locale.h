#pragma once

// The language a report is written in, made once per report and handed to every part of it:
// the catalogue and the interpretation texts look up its row of kReportLanguages, the face
// and the layouts ask whether its script is Chinese.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace pyra::report {

// One report language and the embedded data it is written from.
struct ReportLanguage {
  // The catalogue's language, the stem of data/report_catalog/<catalog>.json.
  std::string_view catalog;
  // The state texts under data/interpretation/. British English has none of its own and reads
  // the US English ones.
  std::string_view texts;
  // The locale codes that pick the row, matched exactly (letter case included); a code that
  // no row names picks the first row.
  std::array<std::string_view, 3> codes;
  // The Chinese face and the Chinese layouts.
  bool chinese;
};

// Every report language, in the order the catalogues and the state texts are checked when
// the service starts; the first is the one of any code no row names.
inline constexpr std::array<ReportLanguage, 5> kReportLanguages = {{
    {"en-us", "interpretation/texts_en.json", {}, false},
    {"en-gb", "interpretation/texts_en.json", {"en-gb", "en-uk"}, false},
    {"de-de", "interpretation/texts_de.json", {"de", "de-de"}, false},
    {"nl-nl", "interpretation/texts_nl.json", {"nl", "nl-nl"}, false},
    {"zh-cn", "interpretation/texts_zh.json", {"zh-cn", "zh", "cn"}, true},
}};

class ReportLocale {
 public:
  // "en-us": the language when the front end's cannot be had.
  ReportLocale() : ReportLocale(std::string(kDefault)) {}

  // A caller's explicit locale, kept as it stands (letter case included): it can name a
  // catalogue the front end's settings never reach, such as "en-gb".
  explicit ReportLocale(std::string code) : code_(std::move(code)), language_(languageOf(code_)) {}

  // The front end's defaults.locale, lower-cased: "en" gives "en-us", "de" "de-de", "nl"
  // "nl-nl", "zh" and "cn" "zh-cn"; any other text, of any length ("de-de", "en-gb" and
  // "fr" included), gives "en-us".
  static ReportLocale FromSetting(std::string_view setting);

  static constexpr std::string_view kDefault = "en-us";

  // The code as the caller gave it.
  const std::string& Code() const { return code_; }

  // The row of kReportLanguages the code picks.
  const ReportLanguage& Language() const { return kReportLanguages[language_]; }
  size_t LanguageIndex() const { return language_; }

  // Exactly "zh-cn", "zh" or "cn": the Chinese face and the Chinese layouts. A code in
  // capitals is not Chinese (the catalogue gives it US English too).
  bool Chinese() const { return Language().chinese; }

  friend bool operator==(const ReportLocale&, const ReportLocale&) = default;

 private:
  static size_t languageOf(std::string_view code);

  std::string code_;
  size_t language_;
};

}  // namespace pyra::report
