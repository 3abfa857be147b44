#pragma once

// Reading and writing of records through their field tables (json/types.h).
//
// Reading: keys match without regard to letter case, unknown keys are ignored, a missing
// key or null leaves the field empty, a later duplicate wins, and a value of the wrong kind
// fails the whole read with an error naming its place.
// Writing: every key in table order; null for absent optionals and never-made lists and
// maps; a number that is not finite fails the write.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "base/strings.h"
#include "base/time.h"
#include "json/path.h"
#include "json/types.h"
#include "json/value.h"
#include "json/writer.h"

namespace pyra::json {

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<List<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<Map<T>> : std::true_type {};

Error KindError(const Path& path, const char* expected, const Value& v);
Error MessageError(const Path& path, const std::string& what);
Error WriteError(const Path& path, const std::string& what);
bool ParseMapKey(std::string_view key, int64_t& out);

// ---- reading ----

template <class T>
Status ReadValue(const Value& v, T& out, const Path& path);

template <class R>
Status ReadRecord(const Value& v, R& out, const Path& path) {
  if (v.IsNull()) {
    out = R{};
    return Status();
  }
  if (v.kind() != Kind::kObject) return KindError(path, "an object", v);
  constexpr auto fields = R::Fields();
  constexpr size_t n = std::tuple_size_v<decltype(fields)>;
  size_t hint = 0;  // keys usually come in table order: try the next one first
  return v.ForEachMember([&](std::string_view key, const Value& member) -> Status {
    size_t found = n;
    size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          ((found == n&& i == hint&& key == f.key ? found = i : 0, ++i), ...);
        },
        fields);
    if (found == n) {
      i = 0;
      std::apply(
          [&](const auto&... f) {
            ((found == n && EqualsIgnoreCase(key, f.key) ? found = i : 0, ++i), ...);
          },
          fields);
    }
    if (found == n) return Status();  // not ours: ignored
    hint = found + 1;
    Status s;
    i = 0;
    std::apply(
        [&](const auto&... f) {
          ((i++ == found ? (void)(s =
                                      [&] {
                                        auto& m = out.*(f.member);
                                        m = std::remove_reference_t<decltype(m)>{};
                                        return ReadValue(member, m, path.Child(f.key));
                                      }())
                         : (void)0),
           ...);
        },
        fields);
    return s;
  });
}

template <class T>
Status ReadValue(const Value& v, T& out, const Path& path) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.IsNull()) return out.clear(), Status();
    if (v.kind() != Kind::kString) return KindError(path, "a text", v);
    out.assign(v.GetString());
    return Status();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.IsNull()) return out = false, Status();
    if (v.kind() != Kind::kBool) return KindError(path, "a flag", v);
    out = v.GetBool();
    return Status();
  } else if constexpr (std::is_same_v<T, int64_t>) {
    if (v.IsNull()) return out = 0, Status();
    if (v.kind() == Kind::kInt64) return out = v.GetInt64(), Status();
    if (v.kind() == Kind::kUint64) return MessageError(path, "integer out of range");
    return KindError(path, "an integer", v);
  } else if constexpr (std::is_same_v<T, double>) {
    if (v.IsNull()) return out = 0, Status();
    Kind k = v.kind();
    if (k != Kind::kInt64 && k != Kind::kUint64 && k != Kind::kDouble) {
      return KindError(path, "a number", v);
    }
    out = v.GetDouble();
    return Status();
  } else if constexpr (std::is_same_v<T, Time>) {
    if (v.IsNull()) return out = Time{}, Status();
    if (v.kind() != Kind::kString) return KindError(path, "an RFC 3339 time", v);
    auto t = ParseRfc3339(v.GetString());
    if (!t.ok()) return MessageError(path, t.message());
    out = *t;
    return Status();
  } else if constexpr (IsOptional<T>::value) {
    if (v.IsNull()) return out.reset(), Status();
    out.emplace();
    return ReadValue(v, *out, path);
  } else if constexpr (IsList<T>::value || IsVector<T>::value) {
    out.clear();
    if (v.IsNull()) {
      out = T{};
      return Status();
    }
    if (v.kind() != Kind::kArray) return KindError(path, "a list", v);
    if constexpr (IsList<T>::value) out.MarkMade();
    int64_t i = 0;
    return v.ForEachElement([&](const Value& e) -> Status {
      out.emplace_back();
      return ReadValue(e, out.back(), path.At(i++));
    });
  } else if constexpr (IsMap<T>::value) {
    if (v.IsNull()) {
      out = T{};
      return Status();
    }
    if (v.kind() != Kind::kObject) return KindError(path, "an object", v);
    out = T::Empty();
    return v.ForEachMember([&](std::string_view key, const Value& e) -> Status {
      int64_t k;
      if (!ParseMapKey(key, k)) {
        return MessageError(path, "map key \"" + std::string(key) + "\" is not an integer");
      }
      auto& slot = out[k];
      slot = {};
      return ReadValue(e, slot, path.Child(key));
    });
  } else {
    static_assert(Record<T>, "no JSON form for this type");
    return ReadRecord(v, out, path);
  }
}

// ---- writing ----

template <class T>
Status WriteValue(std::string& out, const T& v, const Path& path);

template <class R>
Status WriteRecord(std::string& out, const R& r, const Path& path) {
  out.push_back('{');
  Status s;
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        ((s.ok() ? (void)(s =
                              [&] {
                                if (!first) out.push_back(',');
                                first = false;
                                out.push_back('"');
                                out += f.key;
                                out += "\":";
                                return WriteValue(out, r.*(f.member), path.Child(f.key));
                              }())
                 : (void)0),
         ...);
      },
      R::Fields());
  if (!s.ok()) return s;
  out.push_back('}');
  return Status();
}

template <class T>
Status WriteValue(std::string& out, const T& v, const Path& path) {
  if constexpr (std::is_same_v<T, std::string>) {
    AppendString(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, int64_t>) {
    AppendInt(out, v);
  } else if constexpr (std::is_same_v<T, double>) {
    if (!std::isfinite(v)) return WriteError(path, "number is not finite");
    AppendNumber(out, v);
  } else if constexpr (std::is_same_v<T, Time>) {
    AppendTime(out, v);
  } else if constexpr (IsOptional<T>::value) {
    if (!v.has_value()) {
      out += "null";
    } else {
      return WriteValue(out, *v, path);
    }
  } else if constexpr (IsList<T>::value || IsVector<T>::value) {
    if constexpr (IsList<T>::value) {
      if (v.IsNull()) return out += "null", Status();
    }
    out.push_back('[');
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      PYRA_RETURN_IF_ERROR(WriteValue(out, v[i], path.At(static_cast<int64_t>(i))));
    }
    out.push_back(']');
  } else if constexpr (IsMap<T>::value) {
    if (v.IsNull()) return out += "null", Status();
    // Keys are written as decimal text, in the order of those texts.
    std::vector<std::pair<std::string, const typename T::mapped_type*>> entries;
    entries.reserve(v.size());
    for (const auto& [k, val] : v) entries.emplace_back(std::to_string(k), &val);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    out.push_back('{');
    bool first = true;
    for (const auto& [key, val] : entries) {
      if (!first) out.push_back(',');
      first = false;
      AppendString(out, key);
      out.push_back(':');
      PYRA_RETURN_IF_ERROR(WriteValue(out, *val, path.Child(key)));
    }
    out.push_back('}');
  } else {
    static_assert(Record<T>, "no JSON form for this type");
    return WriteRecord(out, v, path);
  }
  return Status();
}

}  // namespace detail

// Reads a value (usually a record) from a parsed JSON value.
template <class T>
Status ReadFrom(const Value& v, T& out) {
  out = T{};
  Status s = detail::ReadValue(v, out, Path{});
  if (!s.ok()) out = T{};  // never hand back a half-filled record
  return s;
}

// Parses JSON text and reads it.
template <class T>
Result<T> Read(std::string_view text) {
  auto doc = Document::ParseView(text);  // gone before `text` is
  if (!doc.ok()) return doc.error();
  T out{};
  PYRA_RETURN_IF_ERROR(ReadFrom(doc->root(), out));
  return out;
}

// Appends the JSON form of v to out; on failure out is left as it was.
template <class T>
Status WriteTo(std::string& out, const T& v) {
  size_t mark = out.size();
  Status s = detail::WriteValue(out, v, Path{});
  if (!s.ok()) out.resize(mark);
  return s;
}

namespace detail {
// A per-thread buffer that keeps its capacity between writes, so a document is not grown by
// doubling (each step a copy and fresh pages) at every write.
std::string& ScratchBuffer();
// The text written into the scratch buffer: a short one copied, a long one the buffer itself
// (a large document is never held twice).
std::string TakeScratch(std::string& scratch);
}  // namespace detail

template <class T>
Result<std::string> Write(const T& v) {
  std::string& scratch = detail::ScratchBuffer();
  scratch.clear();
  Status s = detail::WriteValue(scratch, v, Path{});
  std::string text = detail::TakeScratch(scratch);
  if (!s.ok()) return s.error();
  return text;
}

}  // namespace pyra::json
