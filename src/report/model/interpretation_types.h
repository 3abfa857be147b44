#pragma once

// The records of the physiological interpretation: the states and transitions of its state
// machine, criteria and severities, the localized state texts, and the result the renderer
// prints. States and texts are read from embedded JSON tables; the rest lives in memory.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/types.h"

namespace pyra::report {

// One state of the interpretation state machine.
struct PIState {
  std::string Id;     // the same text as its key in the state table
  std::string Type;   // "GLOBAL", "FOT" or "SPIRO"
  std::string Level;  // "PRE", "POST", or empty for the global states
  bool IsFinalState = false;
  bool IsFinalAction = false;
  bool IsWarning = false;
  bool IsBest = false;
  bool KeepHistory = false;  // the conclusion is added to the one shown so far
  bool Overrule = false;     // the conclusion replaces the one shown so far
  std::optional<bool> BdResponse;
  std::optional<std::string> Code;  // the pattern code of the interpretation picture
  std::string Transition;           // empty for the end states

  friend bool operator==(const PIState&, const PIState&) = default;

  static constexpr auto Fields() {
    return std::tuple{json::F("id", &PIState::Id),
                      json::F("type", &PIState::Type),
                      json::F("level", &PIState::Level),
                      json::F("isFinalState", &PIState::IsFinalState),
                      json::F("isFinalAction", &PIState::IsFinalAction),
                      json::F("isWarning", &PIState::IsWarning),
                      json::F("isBest", &PIState::IsBest),
                      json::F("keepHistory", &PIState::KeepHistory),
                      json::F("overrule", &PIState::Overrule),
                      json::F("bdresponse", &PIState::BdResponse),
                      json::F("code", &PIState::Code),
                      json::F("transition", &PIState::Transition)};
  }
};

// The partial conditions behind one decision. A list that the decision does not fill is
// absent; only present lists select texts.
struct PIFactors {
  std::optional<std::vector<bool>> Global, Fot, Spiro, FotBd, SpiroBd, FotDev, SpiroDev;
};

// The outcome of one decision; the successor is Id + "_TRUE" or Id + "_FALSE".
struct PITransition {
  std::string Id;
  struct {
    bool Value = false;
    PIFactors Factors;
  } Result;
};

// Lists of criteria texts; an absent list was not evaluated, an empty one was.
struct PICriteria {
  std::optional<std::vector<std::string>> Fot, Spiro, FotBd;
  bool FotBdPositive = false;
  std::optional<std::vector<std::string>> SpiroBd;
  bool SpiroBdPositive = false;
};

// The severity of one kind of test in one phase.
struct PISeverity {
  int64_t Grade = 0;  // 0 to 3
  std::vector<std::string> Criteria;
  std::optional<std::string> OverRuledBy;  // "FOT" or "SPIRO"
};

struct PIInterpretation {
  std::string Value;
  // The test of the state whose sentence this is ("FOT" or "SPIRO"), set by the walk; the
  // texts do not carry it.
  std::string Type = {};
  // For a sentence the interpretation adds beside the walk's (a test it could not read): the
  // report catalogue key of its text, which the renderer prints in place of Value. Such a
  // sentence reads nothing of its test.
  std::string Key = {};
  static constexpr auto Fields() { return std::tuple{json::F("value", &PIInterpretation::Value)}; }
};

// The texts of one state in one language.
struct PILocalizedConclusion {
  std::vector<PIInterpretation> Interpretation;
  static constexpr auto Fields() {
    return std::tuple{json::F("interpretation", &PILocalizedConclusion::Interpretation)};
  }
};
// A list absent from the texts selects nothing; a present one, even empty, is used.
struct PILocalizedDeviations {
  std::optional<std::vector<std::string>> Fot, Spiro;
  static constexpr auto Fields() {
    return std::tuple{json::F("FOT", &PILocalizedDeviations::Fot),
                      json::F("SPIRO", &PILocalizedDeviations::Spiro)};
  }
};
struct PILocalizedCriteria {
  bool InvertedEvaluation = false;
  std::optional<std::vector<std::string>> Fot, Spiro;
  static constexpr auto Fields() {
    return std::tuple{json::F("invertedEvaluation", &PILocalizedCriteria::InvertedEvaluation),
                      json::F("FOT", &PILocalizedCriteria::Fot),
                      json::F("SPIRO", &PILocalizedCriteria::Spiro)};
  }
};
struct PILocalizedState {
  std::optional<PILocalizedConclusion> Conclusion;
  std::string Action;
  std::optional<PILocalizedDeviations> Deviations;
  std::optional<PILocalizedCriteria> Criteria;
  static constexpr auto Fields() {
    return std::tuple{json::F("conclusion", &PILocalizedState::Conclusion),
                      json::F("action", &PILocalizedState::Action),
                      json::F("deviations", &PILocalizedState::Deviations),
                      json::F("criteria", &PILocalizedState::Criteria)};
  }
};
// State id to its texts in one language.
using PILocalizedStates = std::map<std::string, std::optional<PILocalizedState>>;

struct PISeverityPhase {
  std::optional<PISeverity> Fot, Spiro;
};

// What the conclusion makes of one kind of test, decided once per visit beside the walk
// (report/interpretation/findings.h). The severity and response words, the picture, the
// quality note, the quick answer and the text report read it, so that they cannot disagree.
struct PITestFinding {
  std::string Test;                // "FOT" or "SPIRO"
  bool Shown = false;              // a usable measurement of the test is on the page
  bool Named = false;              // a sentence of the conclusion is about the test
  bool Read = false;               // ... and reads its values
  std::string NotReadKey;          // the catalogue key of the sentence that says why it is not read
  bool Normal = false;             // read as within normal limits
  bool Questionable = false;       // read as physiologically questionable (a leak)
  bool PostUsable = false;         // a POST that may be compared with the PRE
  std::optional<bool> BdResponse;  // from a usable POST only
};

// The result of the interpretation.
struct PhysiologicalInterpretation {
  bool PlotDetails = false;     // a state on the path has localized texts
  std::vector<PIState> States;  // the states on the path whose texts carry a conclusion
  struct {
    std::vector<PIInterpretation> Interpretation;  // the sentences shown
    std::vector<std::string> LocTags;              // "Diagnosis.Indications.EFL" or empty
  } Conclusion;
  std::string Action;
  PICriteria Criteria;
  PICriteria OtherCriteria;
  struct {
    std::vector<std::string> Fot, Spiro;
  } Deviations;
  // The state whose conclusion is shown; shared with the state table of the walk.
  std::shared_ptr<const PIState> State;
  std::optional<bool> BdResponse;
  struct {
    PISeverityPhase Pre, Post;
  } Severity;
  std::string Quality;  // such as "A" or "A-C"; also the quality score
  std::vector<std::string> Path;
  std::string FinalState;
  std::string FinalLevel;
  bool IsFinalAction = false;
  bool IsWarning = false;
  std::vector<std::string> Errors;  // always empty
  // FOT first, then spirometry, each when its report parameters exist; in memory only.
  std::vector<PITestFinding> Findings;
};

}  // namespace pyra::report
