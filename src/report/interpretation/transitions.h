#pragma once

// The decisions of the interpretation state machine: the FOT findings (the phase means
// against their limits of normal) and the transition table that every state's successor is
// chosen from. A transition whose inputs are missing is left out of the table, which ends
// the walk.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/patient.h"
#include "report/model/interpretation_types.h"
#include "report/model/report_types.h"

namespace pyra::report::interpretation {

// Name to decision; each record's Id is its name.
using TransitionTable = std::map<std::string, PITransition, std::less<>>;

// A decision that is not in the table reads as false.
bool TransitionValue(const TransitionTable& table, std::string_view name);

// Both FEV1 and FVC of the spirometry POST phase graded, neither "F": the POST phase that the
// walk may read.
bool SpiroPostGradesValid(const std::optional<SpiroReportParameters>& spiro);

// The findings of the FOT PRE and POST means. Called only for FOT PRE metrics that are
// processable; the other report parameters are not read.
TransitionTable CalculateFotCriteria(const FotReportParameters& fot);

// Every transition whose inputs exist. Of the patient only the age is read.
TransitionTable CalculateTransitions(const std::optional<FotReportParameters>& fot,
                                     const std::optional<SpiroReportParameters>& spiro,
                                     const std::optional<TransitionTable>& findings,
                                     const model::Patient& patient);

}  // namespace pyra::report::interpretation
