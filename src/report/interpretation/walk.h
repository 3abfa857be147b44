#pragma once

// The walk through the state machine and the collection of its texts, apart from the
// report parameters, so that the rules can be tried on any tables.

#include <set>
#include <string>
#include <string_view>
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
//
// A test named in `unreferenced` had no reference values to compare its PRE values with, so
// whatever its states conclude was decided on absent values: its sentences are the one
// sentence with the catalogue key NoReferenceKey(test), and its states give no picture code,
// action or bronchodilator response.
void CollectTexts(const std::vector<std::string>& path, const StateTable& states,
                  const TransitionTable& transitions, const PILocalizedStates& texts,
                  report::PhysiologicalInterpretation& out,
                  const std::set<std::string>& unreferenced = {});

// "Interpretation.NoReference.Fot" or "Interpretation.NoReference.Spiro".
std::string NoReferenceKey(std::string_view test);

}  // namespace pyra::report::interpretation
