#pragma once

// Each test's finding, decided once per visit beside the walk: whether a usable measurement
// of it is on the page, whether the conclusion reads it (and, if not, the sentence that says
// why), whether it reads as normal or questionable, whether its POST may be compared with
// its PRE and what that comparison gave. The conclusion, severities and action of the record
// are brought in line with it here, so that every output of the report reads one decision.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "report/interpretation/criteria.h"
#include "report/interpretation/tables.h"
#include "report/interpretation/transitions.h"
#include "report/model/interpretation_types.h"
#include "report/model/report_types.h"

namespace pyra::report::interpretation {

// The state ids whose sentences read a test as within normal limits.
inline constexpr const char* kNormalStates[] = {"FOT_PRE_2a_FALSE", "FOT_PRE_2a_TRUE",
                                                "FOT_PRE_7_FALSE", "SPIRO_PRE_5_TRUE"};

// The sentence of a spirometry whose FEV1 is below its limit while the ratio and FVC are not.
inline constexpr char kPreservedRatioKey[] = "Interpretation.PreservedRatio.Spiro";

// Whether a sentence with this catalogue key says that its test is not read.
bool NotReadKey(const std::string& key);

// Decides the findings (FOT first, then spirometry, each only when its parameters exist)
// and adjusts `out` and `severity` to them:
// - a POST phase that is not usable or has no severity parameter has no severity;
// - a test read as normal has a PRE severity of grade 0, one read beyond its limits at
//   least grade 1;
// - a spirometry read as normal with FEV1 below its limit gets the preserved-ratio sentence;
// - a test with a usable measurement that no sentence names gets a sentence saying why it
//   is not read (for a test without reference values, the walk's "no reference" sentence),
//   and a conclusion of such sentences alone gets the path's last state as its shown one;
// - an action that asks for a spirometry the page already answers gives way to the next
//   step of the same branch.
// `fot_findings` are the FOT criteria of the walk (absent when the FOT PRE was not
// processable); `texts` the state texts of the report language; `unreferenced` the tests
// without reference values ("FOT", "SPIRO").
std::vector<PITestFinding> DecideFindings(const std::optional<FotReportParameters>& fot,
                                          const std::optional<SpiroReportParameters>& spiro,
                                          const std::vector<std::string>& path,
                                          const StateTable& states, const PILocalizedStates& texts,
                                          const std::optional<TransitionTable>& fot_findings,
                                          const PICriteria& met,
                                          const std::set<std::string>& unreferenced,
                                          Severities& severity,
                                          report::PhysiologicalInterpretation& out);

}  // namespace pyra::report::interpretation
