/*
 * Parses JSON text and converts its root into number lists, with one shared reader for a bare
 * array and for each member of an object. The first element or member of a wrong kind stops the
 * walk, and its error replaces the whole result.
 */
#include "analysis/numeric/json_numbers.h"

#include <cstdint>

#include "json/value.h"

namespace pyra::numeric {

namespace {

Error kindError(const std::string& where, const char* expected, const json::Value& v) {
  return Error("cannot read " + where + ": expected " + expected + ", got " +
               json::KindName(v.kind()));
}

bool isNumber(json::Kind k) {
  return k == json::Kind::kInt64 || k == json::Kind::kUint64 || k == json::Kind::kDouble;
}

Status readNumbers(const json::Value& v, const std::string& where, std::vector<double>& out) {
  // Makes a repeated key replace the earlier list instead of extending it.
  out.clear();
  if (v.IsNull()) return Status();
  if (v.kind() != json::Kind::kArray) return kindError(where, "a list", v);
  int64_t i = 0;
  return v.ForEachElement([&](const json::Value& e) -> Status {
    // The index advances for null elements too, so the name matches the position in the text, such
    // as R5[2] for the third element.
    const std::string at = where + "[" + std::to_string(i++) + "]";
    if (e.IsNull()) {
      // Keeps later elements at their own index.
      out.push_back(0);
    } else if (isNumber(e.kind())) {
      out.push_back(e.GetDouble());
    } else {
      return kindError(at, "a number", e);
    }
    return Status();
  });
}

}  // namespace

Result<std::vector<double>> ParseJsonIntoList(std::string_view json) {
  auto doc = json::Document::Parse(json);
  if (!doc.ok()) return doc.error();
  std::vector<double> out;
  PYRA_RETURN_IF_ERROR(readNumbers(doc->root(), "(document)", out));
  return out;
}

Result<std::map<std::string, std::vector<double>>> ParseJsonIntoMap(std::string_view json) {
  auto doc = json::Document::Parse(json);
  if (!doc.ok()) return doc.error();
  std::map<std::string, std::vector<double>> out;
  const json::Value root = doc->root();
  if (root.IsNull()) return out;
  if (root.kind() != json::Kind::kObject) return kindError("(document)", "an object", root);
  PYRA_RETURN_IF_ERROR(root.ForEachMember([&](std::string_view key, const json::Value& v) {
    // Indexing the map creates the entry first, so a null member still appears, with an empty
    // list.
    return readNumbers(v, std::string(key), out[std::string(key)]);
  }));
  return out;
}

}  // namespace pyra::numeric
