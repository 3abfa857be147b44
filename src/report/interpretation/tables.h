#pragma once

// The state tables of the interpretation state machine and the localized state texts, both
// compiled in under data/interpretation/.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "report/model/interpretation_types.h"
#include "report/model/locale.h"

namespace pyra::report::interpretation {

// State id to its state. Shared so that the result's State can point into the table.
using StateTable = std::map<std::string, std::shared_ptr<const PIState>, std::less<>>;

// The five embedded tables, in the order they are merged.
inline constexpr std::array<std::string_view, 5> kStateTableFiles = {
    "interpretation/states_global.json", "interpretation/states_fot_pre.json",
    "interpretation/states_fot_post.json", "interpretation/states_spiro_pre.json",
    "interpretation/states_spiro_post.json"};

// Reads one table: a JSON object from state id to state. Every state's Id must equal its key.
Result<StateTable> DecodeStateTable(std::string_view json);

// Reads and merges the five embedded tables; an id that appears twice is an error.
Result<StateTable> LoadStateDefinitions();

// Reads localized texts: a JSON object from state id to texts.
Result<PILocalizedStates> DecodeLocalizedStates(std::string_view json);

// The embedded file of a locale's texts (the English one for any locale not known).
std::string_view LocalizedTextsFile(const ReportLocale& locale);

// Reads the embedded texts of a locale afresh.
Result<PILocalizedStates> LoadLocalizedStates(const ReportLocale& locale);

// The merged tables and every locale's texts, decoded once and checked by
// LoadInterpretationTables when the service starts; a program that skipped it gets
// pyra::Abort from a broken one. The error names the file.
Status LoadInterpretationTables();
const StateTable& StateDefinitions();
const PILocalizedStates& LocalizedStates(const ReportLocale& locale);

// "FOT_PRE_3a_TRUE" -> "FOT_PRE_3a"; an id without a "_TRUE" or "_FALSE" part is returned as
// it is.
std::string removeStatePostfix(std::string_view id);

}  // namespace pyra::report::interpretation
