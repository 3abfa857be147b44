/*
 * Lets the tests address, scan and compare parsed documents without going through a record type.
 * Find steps down from a root one path piece at a time, while CollectEmpty and FirstDifference
 * recurse into children and extend a textual path, so a failed check can say where it happened.
 * FirstDifference compares keys through MemberKeys before it looks at the members. List elements
 * are spelt differently in the two directions: Find takes \"measurements.0\", the recursive walks
 * report \"measurements[0]\".
 */
#pragma once

// Walks over parsed JSON for the model tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "json/value.h"

namespace pyra::model::testing {

inline bool IsNumber(json::Kind k) {
  return k == json::Kind::kInt64 || k == json::Kind::kUint64 || k == json::Kind::kDouble;
}

inline std::vector<std::string> MemberKeys(const json::Value& v) {
  std::vector<std::string> keys;
  (void)v.ForEachMember([&](std::string_view key, const json::Value&) {
    keys.emplace_back(key);
    return Status();
  });
  return keys;
}

// The value at a dotted path ("measurements.0.parameters"); a number picks a list element.
// Absent when a step does not exist.
inline std::optional<json::Value> Find(const json::Value& root, std::string_view path) {
  std::optional<json::Value> cur = root;
  while (!path.empty()) {
    size_t dot = path.find('.');
    std::string_view step = path.substr(0, dot);
    // For \"a.b\" the step is \"a\" and \"b\" remains; after the last piece the path is empty and
    // the loop ends. An empty path therefore gives the root itself.
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (cur->kind() == json::Kind::kObject) {
      if (!cur->HasMember(step)) return std::nullopt;
      cur = cur->Member(step);
    } else if (cur->kind() == json::Kind::kArray) {
      // The step must start with digits here, since std::stoul throws on text it cannot convert.
      size_t want = std::stoul(std::string(step)), i = 0;
      std::optional<json::Value> found;
      (void)cur->ForEachElement([&](const json::Value& e) {
        // The walk goes on after the match, but the counter has moved past the wanted index, so
        // the found element is not replaced.
        if (i++ == want) found = e;
        return Status();
      });
      if (!found) return std::nullopt;
      cur = found;
    } else {
      return std::nullopt;
    }
  }
  return cur;
}

// Paths of values in their empty form: null, false, 0, "", [] or {}.
inline void CollectEmpty(const json::Value& v, const std::string& path,
                         std::vector<std::string>& out) {
  bool empty = false;
  switch (v.kind()) {
    case json::Kind::kNull: empty = true; break;
    case json::Kind::kBool: empty = !v.GetBool(); break;
    case json::Kind::kInt64:
    case json::Kind::kUint64:
    case json::Kind::kDouble: empty = v.GetDouble() == 0; break;
    case json::Kind::kString: empty = v.GetString().empty(); break;
    case json::Kind::kArray: {
      int i = 0;
      (void)v.ForEachElement([&](const json::Value& e) {
        CollectEmpty(e, path + "[" + std::to_string(i++) + "]", out);
        return Status();
      });
      // A list counts as empty just when it has no elements. [null] is not reported itself, but
      // its element is, as \"path[0]\".
      empty = i == 0;
      break;
    }
    case json::Kind::kObject: {
      int n = 0;
      (void)v.ForEachMember([&](std::string_view key, const json::Value& e) {
        ++n;
        CollectEmpty(e, path + "." + std::string(key), out);
        return Status();
      });
      empty = n == 0;
      break;
    }
  }
  if (empty) out.push_back(path);
}

// The first place where two values differ, or "" when they are the same document: same
// keys in the same order, numbers equal as numbers, times equal as times.
inline std::string FirstDifference(const json::Value& a, const json::Value& b,
                                   const std::string& path) {
  // Tested before the kinds are compared, so 43 held as an integer equals 43.0 held as a double.
  if (IsNumber(a.kind()) && IsNumber(b.kind())) {
    return a.GetDouble() == b.GetDouble() ? "" : path;
  }
  if (a.kind() != b.kind()) return path;
  switch (a.kind()) {
    case json::Kind::kNull: return "";
    case json::Kind::kBool: return a.GetBool() == b.GetBool() ? "" : path;
    case json::Kind::kString: {
      // Equal text settles most strings; the parse lets two spellings of one time match, such as
      // fractions .250 and .25.
      if (a.GetString() == b.GetString()) return "";
      auto ta = ParseRfc3339(a.GetString());
      auto tb = ParseRfc3339(b.GetString());
      return ta.ok() && tb.ok() && *ta == *tb ? "" : path;
    }
    case json::Kind::kArray: {
      std::vector<json::Value> xs, ys;
      (void)a.ForEachElement([&](const json::Value& e) { return xs.push_back(e), Status(); });
      (void)b.ForEachElement([&](const json::Value& e) { return ys.push_back(e), Status(); });
      if (xs.size() != ys.size()) return path;
      for (size_t i = 0; i < xs.size(); ++i) {
        std::string d = FirstDifference(xs[i], ys[i], path + "[" + std::to_string(i) + "]");
        if (!d.empty()) return d;
      }
      return "";
    }
    case json::Kind::kObject: {
      // The vectors compare in order, so moved keys count as a difference too. Past this check
      // both objects have the same keys and the lookups below find a member on either side.
      if (MemberKeys(a) != MemberKeys(b)) return path + " (keys)";
      for (const std::string& key : MemberKeys(a)) {
        std::string d = FirstDifference(a.Member(key), b.Member(key), path + "." + key);
        if (!d.empty()) return d;
      }
      return "";
    }
    default: return path;
  }
}

}  // namespace pyra::model::testing
