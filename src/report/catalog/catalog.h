#pragma once

// The report text catalogues: one flat map from dotted key to text per report language.

#include <map>
#include <optional>
#include <string>

namespace pyra::report {

// Key to text; a key the catalogue lacks is simply not in the map.
using TextCatalog = std::map<std::string, std::optional<std::string>>;

// The catalogue of a locale, matched exactly (letter case included): "zh", "cn", "zh-cn"
// Chinese; "de", "de-de" German; "nl", "nl-nl" Dutch; "en-gb", "en-uk" British English;
// anything else US English. Every call returns a map of its own.
TextCatalog Translate(const std::string& locale);

// The text of `key`, or the empty text when the catalogue has none.
std::string TextOf(const TextCatalog& catalog, const std::string& key);

}  // namespace pyra::report
