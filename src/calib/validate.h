#pragma once

// A declarative record validator: a table of rules, each naming one field by its dotted
// path of JSON keys ("environment.temperature.value"). Rules look at the parsed document,
// not the decoded record, because only the document tells a field sent as 0 or [] apart
// from one not sent at all. Keys are matched without regard to case; when a key appears
// twice the later one counts, as when the record is read.

#include <span>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace pyra::calib {

struct Rule {
  enum class Check {
    kPresent,      // there and not null (0, "" and [] count as present)
    kRange,        // a number within [min, max]
    kEquals,       // exactly the text `text`
    kNotEmpty,     // a text that is not empty
    kLowerUuid,    // 8-4-4-4-12 lower-case hexadecimal digits
    kNotZeroTime,  // an RFC 3339 time after the zero time
  };
  std::string_view path;
  Check check = Check::kPresent;
  double min = 0;
  double max = 0;
  std::string_view text;
};

constexpr Rule Present(std::string_view path) { return {path, Rule::Check::kPresent, 0, 0, {}}; }
constexpr Rule InRange(std::string_view path, double min, double max) {
  return {path, Rule::Check::kRange, min, max, {}};
}
constexpr Rule Equals(std::string_view path, std::string_view text) {
  return {path, Rule::Check::kEquals, 0, 0, text};
}
constexpr Rule NotEmpty(std::string_view path) { return {path, Rule::Check::kNotEmpty, 0, 0, {}}; }
constexpr Rule LowerUuid(std::string_view path) {
  return {path, Rule::Check::kLowerUuid, 0, 0, {}};
}
constexpr Rule NotZeroTime(std::string_view path) {
  return {path, Rule::Check::kNotZeroTime, 0, 0, {}};
}

// Checks every rule; the error lists each failed field as "path: what", joined by "; ",
// in rule order. No rules: always valid.
Status Validate(const json::Value& root, std::span<const Rule> rules);

}  // namespace pyra::calib
