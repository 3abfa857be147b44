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

std::string_view LocalizedTextsFile(const ReportLocale& report_locale) {
  const std::string& locale = report_locale.Code();
  if (locale == "zh" || locale == "cn" || locale == "zh-cn") return "interpretation/texts_zh.json";
  if (locale == "de" || locale == "de-de") return "interpretation/texts_de.json";
  if (locale == "nl" || locale == "nl-nl") return "interpretation/texts_nl.json";
  return "interpretation/texts_en.json";
}

Result<PILocalizedStates> LoadLocalizedStates(const ReportLocale& locale) {
  std::string_view file = LocalizedTextsFile(locale);
  auto text = EmbeddedFile(file);
  if (!text) return Error(std::string(file) + ": not embedded");
  auto texts = DecodeLocalizedStates(*text);
  if (!texts.ok()) return Error(std::string(file) + ": " + texts.message());
  return texts;
}

namespace {

constexpr std::array<std::string_view, 4> kLocales = {"en", "de", "nl", "zh"};

const Result<StateTable>& decodedStates() {
  static const Result<StateTable> states = LoadStateDefinitions();
  return states;
}

template <size_t I>
const Result<PILocalizedStates>& decodedTextsAt() {
  static const Result<PILocalizedStates> texts =
      LoadLocalizedStates(ReportLocale(std::string(kLocales[I])));
  return texts;
}

const Result<PILocalizedStates>& decodedTexts(std::string_view file) {
  if (file == LocalizedTextsFile(ReportLocale("zh"))) return decodedTextsAt<3>();
  if (file == LocalizedTextsFile(ReportLocale("de"))) return decodedTextsAt<1>();
  if (file == LocalizedTextsFile(ReportLocale("nl"))) return decodedTextsAt<2>();
  return decodedTextsAt<0>();
}

template <class T>
const T& orAbort(const Result<T>& decoded) {
  if (!decoded.ok()) throw Abort("interpretation tables: " + decoded.message());
  return *decoded;
}

}  // namespace

Status LoadInterpretationTables() {
  if (!decodedStates().ok()) return decodedStates().error();
  for (std::string_view locale : kLocales) {
    const auto& texts = decodedTexts(LocalizedTextsFile(ReportLocale(std::string(locale))));
    if (!texts.ok()) return texts.error();
  }
  return Status();
}

const StateTable& StateDefinitions() { return orAbort(decodedStates()); }

const PILocalizedStates& LocalizedStates(const ReportLocale& locale) {
  return orAbort(decodedTexts(LocalizedTextsFile(locale)));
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
