/*
 * Turns the embedded JSON of the interpretation state machine into lookup tables: states by id,
 * merged from several files, and state texts per report language. The results, good or failed,
 * stay in function-local statics, so a file is not decoded again for each report.
 * LoadInterpretationTables fills those statics and returns the first error; StateDefinitions and
 * LocalizedStates then hand out references into them and abort on a failed decoding, so the load
 * belongs before the first lookup.
 */
#include "report/interpretation/tables.h"

#include <array>
#include <utility>
#include <vector>

#include "base/check.h"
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
    // The walk finds a state by its key but reports the Id stored inside it, so a mismatch would
    // put a different state on the record.
    if (state.Id != key) {
      return Error("state table: " + std::string(key) + ": id is \"" + state.Id + "\"");
    }
    // Without this test emplace would silently keep the first of two states with the same id.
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
      // Copies only the shared pointer, not the state; emplace leaves an existing id untouched and
      // says so in `second`.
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
    // A key that comes up again replaces the earlier texts, unlike in the state table, where it is
    // an error.
    texts[std::string(key)] = std::move(entry);
    return Status();
  });
  if (!s.ok()) return s.error();
  return texts;
}

namespace {

Result<PILocalizedStates> loadTexts(std::string_view file) {
  auto text = EmbeddedFile(file);
  if (!text) return Error(std::string(file) + ": not embedded");
  auto texts = DecodeLocalizedStates(*text);
  if (!texts.ok()) return Error(std::string(file) + ": " + texts.message());
  return texts;
}

const Result<StateTable>& decodedStates() {
  // Initialised on the first call and never retried: a failed load is kept as an error for later
  // callers.
  static const Result<StateTable> states = LoadStateDefinitions();
  return states;
}

// Each texts file decoded once, in the order of kReportLanguages; languages that share a file
// share its decoding. Checked by LoadInterpretationTables when the service starts.
struct DecodedTexts {
  std::vector<Result<PILocalizedStates>> files;
  std::array<size_t, kReportLanguages.size()> file_of{};  // language -> index into files
};

const DecodedTexts& decodedTexts() {
  static const DecodedTexts all = [] {
    DecodedTexts d;
    for (size_t i = 0; i < kReportLanguages.size(); ++i) {
      // Looks for an earlier language with the same file; `same` ends equal to `i` when there is
      // none.
      size_t same = 0;
      while (same < i && kReportLanguages[same].texts != kReportLanguages[i].texts) ++same;
      if (same < i) {
        // Goes through file_of because language and file positions drift apart: files a, a, b, b
        // give indexes 0, 0, 1, 1, so language 3 matches language 2 but needs file 1.
        d.file_of[i] = d.file_of[same];
      } else {
        d.file_of[i] = d.files.size();
        d.files.push_back(loadTexts(kReportLanguages[i].texts));
      }
    }
    return d;
  }();
  return all;
}

// The reference points into the argument, so pass only a result that outlives the caller's use, as
// the statics above do.
template <class T>
const T& orAbort(const Result<T>& decoded) {
  PYRA_CHECK(decoded.ok(), "interpretation tables: " + decoded.message());
  return *decoded;
}

}  // namespace

std::string_view LocalizedTextsFile(const ReportLocale& locale) { return locale.Language().texts; }

Result<PILocalizedStates> LoadLocalizedStates(const ReportLocale& locale) {
  return loadTexts(LocalizedTextsFile(locale));
}

// Once this returns success the two lookups below cannot abort, since they read the same stored
// results.
Status LoadInterpretationTables() {
  if (!decodedStates().ok()) return decodedStates().error();
  for (const Result<PILocalizedStates>& texts : decodedTexts().files) {
    if (!texts.ok()) return texts.error();
  }
  return Status();
}

const StateTable& StateDefinitions() { return orAbort(decodedStates()); }

const PILocalizedStates& LocalizedStates(const ReportLocale& locale) {
  const DecodedTexts& all = decodedTexts();
  return orAbort(all.files[all.file_of[locale.LanguageIndex()]]);
}

PILocalizedStates Translate(const ReportLocale& locale) { return LocalizedStates(locale); }

// Cuts one ending at most, and only after the last underscore: "FOT_PRE_7_FALSE" gives
// "FOT_PRE_7", while "GLOBAL_START" stays whole.
std::string removeStatePostfix(std::string_view id) {
  size_t cut = id.rfind('_');
  if (cut == std::string_view::npos) return std::string(id);
  std::string_view last = id.substr(cut + 1);
  if (last != "TRUE" && last != "FALSE") return std::string(id);
  return std::string(id.substr(0, cut));
}

}  // namespace pyra::report::interpretation
