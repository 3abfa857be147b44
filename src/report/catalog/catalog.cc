/*
 * Decodes the embedded text catalogue of every report language on first use into one shared
 * constant table, from which Translate hands out copies. Markers are replaced during decoding, so
 * lookups see finished texts. LoadCatalogs belongs at the start: it returns a broken file as an
 * error, where Translate would stop the program, and it alone compares the keys between languages.
 */
#include "report/catalog/catalog.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/embedded.h"
#include "json/value.h"
#include "report/catalog/deployment_settings.h"

namespace pyra::report {
namespace {

// Deployment data that the texts name by marker.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSettings = {{
    {"{SupportTelephone}", deployment::kSupportTelephone},
    {"{AccompanyingInformationUrl}", deployment::kAccompanyingInformationUrl},
    {"{ExpertOpinionUrl}", deployment::kExpertOpinionUrl},
}};

// Makes a single pass from left to right. An inserted value is not scanned again, so a marker
// inside it would stay as it is, and a brace that opens no known marker is copied.
std::string withSettings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    if (text[i] == '{') {
      for (const auto& [marker, value] : kSettings) {
        // Near the end of the text substr returns a shorter piece, which simply compares unequal.
        if (text.substr(i, marker.size()) == marker) {
          out += value;
          i += marker.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

Result<TextCatalog> decode(std::string_view language) {
  const std::string file = "report_catalog/" + std::string(language) + ".json";
  auto text = EmbeddedFile(file);
  if (!text) return Error(file + ": not embedded");
  auto doc = json::Document::Parse(*text);
  if (!doc.ok()) return Error(file + ": " + doc.message());
  const json::Value root = doc->root();
  if (root.kind() != json::Kind::kObject) return Error(file + ": not a JSON object");
  TextCatalog catalog;
  Status walked = root.ForEachMember([&](std::string_view key, const json::Value& v) -> Status {
    if (v.kind() != json::Kind::kString) {
      return Error(file + ": " + std::string(key) + ": not a text");
    }
    // emplace leaves an existing entry alone and reports false, which is how a repeated key is
    // noticed.
    if (!catalog.emplace(std::string(key), withSettings(v.GetString())).second) {
      return Error(file + ": " + std::string(key) + ": key given twice");
    }
    return Status();
  });
  if (!walked.ok()) return walked.error();
  return catalog;
}

// Decoded once, in the order of kReportLanguages; checked by LoadCatalogs when the service
// starts.
const Result<TextCatalog>& decodedResult(size_t language) {
  // Initialisation of a local static runs once even when several threads arrive together. Failed
  // decodes are stored as well, so later calls see the same error and nothing is retried.
  static const std::vector<Result<TextCatalog>> catalogs = [] {
    std::vector<Result<TextCatalog>> all;
    all.reserve(kReportLanguages.size());
    for (const ReportLanguage& row : kReportLanguages) all.push_back(decode(row.catalog));
    return all;
  }();
  return catalogs[language];
}

// Callers get copies, so no caller sees another's changes.
const TextCatalog& decoded(size_t language) {
  const Result<TextCatalog>& catalog = decodedResult(language);
  // Reached only by a program that skipped LoadCatalogs.
  PYRA_CHECK(catalog.ok(), "report text catalogue: " + catalog.message());
  return *catalog;
}

}  // namespace

Status LoadCatalogs() {
  // Every result has to be checked before the comparison below, which dereferences them without a
  // test.
  for (size_t i = 0; i < kReportLanguages.size(); ++i) {
    if (!decodedResult(i).ok()) return decodedResult(i).error();
  }
  // The pages ask every catalogue for the keys of the first one: a key missing from one
  // language would fail its reports only.
  const TextCatalog& first = *decodedResult(0);
  for (size_t i = 1; i < kReportLanguages.size(); ++i) {
    const TextCatalog& other = *decodedResult(i);
    // The check runs one way: a key that only a later catalogue has passes unnoticed.
    for (const auto& [key, text] : first) {
      if (other.count(key) == 0) {
        return Error("report_catalog/" + std::string(kReportLanguages[i].catalog) +
                     ".json: " + key + ": missing");
      }
    }
  }
  return Status();
}

std::string_view CatalogLanguage(const ReportLocale& locale) { return locale.Language().catalog; }

TextCatalog Translate(const ReportLocale& locale) { return decoded(locale.LanguageIndex()); }

std::string TextOf(const TextCatalog& catalog, const std::string& key) {
  auto it = catalog.find(key);
  // An entry can exist without a text, since the map holds optionals, so both cases are tested
  // before the dereference.
  if (it == catalog.end() || !it->second) return std::string();
  return *it->second;
}

}  // namespace pyra::report
