#include "report/interpretation/tables.h"

#include <array>
#include <utility>

#include "base/abort.h"
#include "base/embedded.h"
#include "json/codec.h"
#include "json/value.h"
#include "report/interpretation/interpretation.h"

namespace pyra::report::interpretation {

Result<StateTable> DecodeStateTable(std::string_view json) {
  auto doc = json::Document::Parse(json);
  if (!doc.ok()) return doc.error();
  json::Value root = doc->root();
  if (root.kind() != json::Kind::kObject) return Error("state table: not an object");
  StateTable table;
  Status s = root.ForEachMember([&](std::string_view key, const json::Value& v) -> Status {
    if (v.kind() != json::Kind::kObject) {
      return Error("state table: " + std::string(key) + ": not an object");
    }
    PIState state;
    Status read = json::ReadFrom(v, state);
    if (!read.ok()) return Error("state table: " + std::string(key) + ": " + read.message());
    if (state.Id != key) {
      return Error("state table: " + std::string(key) + ": id is \"" + state.Id + "\"");
    }
    if (table.count(key) != 0) return Error("state table: " + std::string(key) + " twice");
    table.emplace(std::string(key), std::make_shared<const PIState>(std::move(state)));
    return Status();
  });
  if (!s.ok()) return s.error();
  return table;
}

Result<StateTable> LoadStateDefinitions() {
  StateTable merged;
  for (std::string_view file : kStateTableFiles) {
    auto text = EmbeddedFile(file);
    if (!text) return Error(std::string(file) + ": not embedded");
    auto table = DecodeStateTable(*text);
    if (!table.ok()) return Error(std::string(file) + ": " + table.message());
    for (auto& [id, state] : *table) {
      if (!merged.emplace(id, state).second) {
        return Error(std::string(file) + ": state " + id + " is in another table too");
      }
    }
  }
  return merged;
}

Result<PILocalizedStates> DecodeLocalizedStates(std::string_view json) {
  auto doc = json::Document::Parse(json);
  if (!doc.ok()) return doc.error();
  json::Value root = doc->root();
  if (root.kind() != json::Kind::kObject) return Error("state texts: not an object");
  PILocalizedStates texts;
  Status s = root.ForEachMember([&](std::string_view key, const json::Value& v) -> Status {
    std::optional<PILocalizedState> entry;
    Status read = json::ReadFrom(v, entry);
    if (!read.ok()) return Error("state texts: " + std::string(key) + ": " + read.message());
    texts[std::string(key)] = std::move(entry);
    return Status();
  });
  if (!s.ok()) return s.error();
  return texts;
}

namespace {

// The texts of each language, in the order textsIndex numbers them.
constexpr std::array<std::string_view, 4> kTextsFiles = {
    "interpretation/texts_en.json", "interpretation/texts_de.json", "interpretation/texts_nl.json",
    "interpretation/texts_zh.json"};

size_t textsIndex(const ReportLocale& report_locale) {
  if (report_locale.Chinese()) return 3;
  const std::string& locale = report_locale.Code();
  if (locale == "de" || locale == "de-de") return 1;
  if (locale == "nl" || locale == "nl-nl") return 2;
  return 0;
}

Result<PILocalizedStates> loadTexts(std::string_view file) {
  auto text = EmbeddedFile(file);
  if (!text) return Error(std::string(file) + ": not embedded");
  auto texts = DecodeLocalizedStates(*text);
  if (!texts.ok()) return Error(std::string(file) + ": " + texts.message());
  return texts;
}

const Result<StateTable>& decodedStates() {
  static const Result<StateTable> states = LoadStateDefinitions();
  return states;
}

template <size_t I>
const Result<PILocalizedStates>& decodedTextsAt() {
  static const Result<PILocalizedStates> texts = loadTexts(kTextsFiles[I]);
  return texts;
}

const Result<PILocalizedStates>& decodedTexts(size_t index) {
  switch (index) {
    case 1: return decodedTextsAt<1>();
    case 2: return decodedTextsAt<2>();
    case 3: return decodedTextsAt<3>();
    default: return decodedTextsAt<0>();
  }
}

template <class T>
const T& orAbort(const Result<T>& decoded) {
  if (!decoded.ok()) throw Abort("interpretation tables: " + decoded.message());
  return *decoded;
}

}  // namespace

std::string_view LocalizedTextsFile(const ReportLocale& locale) {
  return kTextsFiles[textsIndex(locale)];
}

Result<PILocalizedStates> LoadLocalizedStates(const ReportLocale& locale) {
  return loadTexts(LocalizedTextsFile(locale));
}

Status LoadInterpretationTables() {
  if (!decodedStates().ok()) return decodedStates().error();
  for (size_t i = 0; i < kTextsFiles.size(); ++i) {
    if (!decodedTexts(i).ok()) return decodedTexts(i).error();
  }
  return Status();
}

const StateTable& StateDefinitions() { return orAbort(decodedStates()); }

const PILocalizedStates& LocalizedStates(const ReportLocale& locale) {
  return orAbort(decodedTexts(textsIndex(locale)));
}

PILocalizedStates Translate(const ReportLocale& locale) { return LocalizedStates(locale); }

std::string removeStatePostfix(std::string_view id) {
  size_t cut = id.rfind('_');
  if (cut == std::string_view::npos) return std::string(id);
  std::string_view last = id.substr(cut + 1);
  if (last != "TRUE" && last != "FALSE") return std::string(id);
  return std::string(id.substr(0, cut));
}

}  // namespace pyra::report::interpretation
