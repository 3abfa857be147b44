/*
 * Runs a table of rules against one parsed document: Lookup fetches the value at a rule's path,
 * Check turns it into a failure text or an empty one, and Validate joins the failures. No failure
 * stops the run, so one call reports every broken rule. A missing field and an explicit null look
 * the same here, since both reach Check as a null value.
 */
#include "calib/validate.h"

#include <fmt/format.h>

#include <string>

#include "base/strings.h"
#include "base/time.h"
#include "base/uuid.h"

namespace pyra::calib {

namespace {

// The value at a dotted path; null when any step is missing or not an object.
json::Value Lookup(const json::Value& root, std::string_view path) {
  json::Value at = root;
  while (!path.empty()) {
    size_t dot = path.find('.');
    std::string_view key = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    // A step into something that is not an object ends as missing: with "a" a number, "a.b" yields
    // null rather than an error of its own.
    if (at.kind() != json::Kind::kObject) return json::Value();
    json::Value next;
    (void)at.ForEachMember([&](std::string_view k, const json::Value& v) -> Status {
      // The walk does not stop at a match, so a later duplicate overwrites an earlier one:
      // {"a":1,"A":2} gives 2 for the path "a".
      if (EqualsIgnoreCase(k, key)) next = v;
      return Status();
    });
    at = next;
  }
  return at;
}

bool IsNumber(const json::Value& v) {
  auto k = v.kind();
  return k == json::Kind::kInt64 || k == json::Kind::kUint64 || k == json::Kind::kDouble;
}

// Empty when the value passes, else what is wrong with it.
std::string Check(const Rule& rule, const json::Value& v) {
  // Tested before the kind of check, so every rule makes its field required; there is no rule for
  // an optional field.
  if (v.IsNull()) return "is missing";
  switch (rule.check) {
    case Rule::Check::kPresent: return "";
    case Rule::Check::kRange: {
      if (!IsNumber(v)) return "must be a number";
      double d = v.GetDouble();
      // Both bounds belong to the range: with 0 to 5, 5 passes and 5.1 fails.
      if (d >= rule.min && d <= rule.max) return "";
      return fmt::format("must be from {} to {}, is {}", rule.min, rule.max, d);
    }
    case Rule::Check::kEquals:
      if (v.kind() == json::Kind::kString && v.GetString() == rule.text) return "";
      return fmt::format("must be \"{}\"", rule.text);
    case Rule::Check::kNotEmpty:
      if (v.kind() != json::Kind::kString) return "must be a text";
      return v.GetString().empty() ? "must not be empty" : "";
    case Rule::Check::kLowerUuid:
      if (v.kind() == json::Kind::kString && IsLowerUuid(v.GetString())) return "";
      return "must be a UUID in lower-case hexadecimal";
    case Rule::Check::kNotZeroTime: {
      if (v.kind() != json::Kind::kString) return "must be an RFC 3339 time";
      auto t = ParseRfc3339(v.GetString());
      if (!t.ok()) return "must be an RFC 3339 time";
      return t->IsZero() ? "must not be the zero time" : "";
    }
  }
  return "";
}

}  // namespace

Status Validate(const json::Value& root, std::span<const Rule> rules) {
  std::string failed;
  for (const Rule& rule : rules) {
    std::string what = Check(rule, Lookup(root, rule.path));
    if (what.empty()) continue;
    if (!failed.empty()) failed += "; ";
    failed += fmt::format("{}: {}", rule.path, what);
  }
  if (failed.empty()) return Status();
  return Error(failed);
}

}  // namespace pyra::calib
