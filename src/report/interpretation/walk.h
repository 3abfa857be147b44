#pragma once

// The walk through the state machine and the collection of its texts, apart from the
// report parameters, so that the rules can be tried on any tables.

#include <string>
#include <vector>

#include "report/interpretation/tables.h"
#include "report/interpretation/transitions.h"
#include "report/model/interpretation_types.h"

namespace pyra::report::interpretation {

// The cap on steps; the shipped tables take at most 19.
inline constexpr int kMaxSteps = 100;

// The ids from "GLOBAL_START" to an end state (or to the cap), both included. A state whose
// transition is not in the table goes on through "GLOBAL_END".
std::vector<std::string> WalkStates(const StateTable& states, const TransitionTable& transitions);

// Fills the conclusion, action, criteria, deviations, State, States, PlotDetails and
// BdResponse of `out` from the texts of the states on the path. The first conclusion and
// the KeepHistory and Overrule flags count per test (FOT, spirometry): the conclusion holds
// the sentences of each test, in path order, each marked with its test, and State is the
// last state whose sentences were taken.
void CollectTexts(const std::vector<std::string>& path, const StateTable& states,
                  const TransitionTable& transitions, const PILocalizedStates& texts,
                  report::PhysiologicalInterpretation& out);

}  // namespace pyra::report::interpretation
