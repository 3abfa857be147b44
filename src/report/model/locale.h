#pragma once

// The language a report is written in, made once per report and handed to every part of it:
// the catalogue and the interpretation texts look up its code, the face and the layouts ask
// whether its script is Chinese.

#include <string>
#include <string_view>
#include <utility>

namespace pyra::report {

class ReportLocale {
 public:
  // "en-us": the language when the front end's cannot be had.
  ReportLocale() : ReportLocale(std::string(kDefault)) {}

  // A caller's explicit locale, kept as it stands (letter case included): it can name a
  // catalogue the front end's settings never reach, such as "en-gb".
  explicit ReportLocale(std::string code)
      : code_(std::move(code)), chinese_(code_ == "zh-cn" || code_ == "zh" || code_ == "cn") {}

  // The front end's defaults.locale, lower-cased: "en" gives "en-us", "de" "de-de", "nl"
  // "nl-nl", "zh" and "cn" "zh-cn"; any other text, of any length ("de-de", "en-gb" and
  // "fr" included), gives "en-us".
  static ReportLocale FromSetting(std::string_view setting);

  static constexpr std::string_view kDefault = "en-us";

  // The code the catalogue and the interpretation texts are looked up by.
  const std::string& Code() const { return code_; }

  // Exactly "zh-cn", "zh" or "cn": the Chinese face and the Chinese layouts. A code in
  // capitals is not Chinese (the catalogue gives it US English too).
  bool Chinese() const { return chinese_; }

  friend bool operator==(const ReportLocale&, const ReportLocale&) = default;

 private:
  std::string code_;
  bool chinese_;
};

}  // namespace pyra::report
