#include "report/interpretation/interpretation.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "analysis/spiro_reference/spiro_reference.h"
#include "analysis/spiro_reference/tables.h"
#include "report/interpretation/criteria.h"
#include "report/interpretation/findings.h"
#include "report/interpretation/tables.h"
#include "report/interpretation/transitions.h"
#include "report/interpretation/values.h"
#include "report/interpretation/walk.h"

namespace pyra::report::interpretation {
namespace {

using Texts = std::optional<std::vector<std::string>>;

// The lower of two differing grades is overruled by the other kind of test.
void overrule(std::optional<PISeverity>& fot, std::optional<PISeverity>& spiro) {
  if (!fot || !spiro || fot->Grade == spiro->Grade) return;
  if (fot->Grade < spiro->Grade) {
    fot->OverRuledBy = "SPIRO";
  } else {
    spiro->OverRuledBy = "FOT";
  }
}

// The tests whose PRE values have no reference value to be compared with, as a spirometry
// over 90 years has none: every rule of the walk would pass them for lack of a limit, and
// their z-scores, absent, would grade them 0.
std::set<std::string> unreferencedTests(const std::optional<FotReportParameters>& fot,
                                        const std::optional<SpiroReportParameters>& spiro) {
  using F = model::FotReferenceValues;
  using S = model::SpiroReferenceValues;
  std::set<std::string> out;
  if (fot && fot->Metrics.Pre) {
    const bool any = fotUln(*fot, &F::R5) || fotUln(*fot, &F::R20) || fotLln(*fot, &F::X5) ||
                     fotUln(*fot, &F::Ax5) || fotUln(*fot, &F::DR5R20);
    if (!any) out.insert("FOT");
  }
  if (spiro && spiro->Metrics.Pre) {
    const bool any =
        spiroLln(*spiro, &S::Fev1) || spiroLln(*spiro, &S::Fvc) || spiroLln(*spiro, &S::RFev1Fvc);
    if (!any) out.insert("SPIRO");
  }
  return out;
}

constexpr char kNoReferenceSpiroHeightKey[] = "Interpretation.NoReference.Spiro.Height";

bool readsTest(const report::PhysiologicalInterpretation& out, std::string_view test) {
  return std::any_of(out.Conclusion.Interpretation.begin(), out.Conclusion.Interpretation.end(),
                     [&](const PIInterpretation& s) { return s.Type == test; });
}

bool measured(const std::optional<SpiroMetrics>& phase) {
  return phase && phase->NumberOfTrials > 0;
}

// The criteria met that the path's texts do not already name; the whole list when the path
// named none of that kind.
Texts otherCriteria(const Texts& met, const Texts& shown) {
  if (!met || !shown) return met;
  std::vector<std::string> out;
  for (const std::string& c : *met) {
    if (std::find(shown->begin(), shown->end(), c) == shown->end()) out.push_back(c);
  }
  return out;
}

}  // namespace

Result<report::PhysiologicalInterpretation> PhysiologicalInterpretation(
    const std::optional<FotReportParameters>& fot,
    const std::optional<SpiroReportParameters>& spiro, Item item,
    const std::optional<QuickResponse>& quick, const ReportLocale& locale, model::Patient patient) {
  report::PhysiologicalInterpretation out;
  // Decoded and checked when the service starts.
  const PILocalizedStates& texts = LocalizedStates(locale);

  std::optional<TransitionTable> findings;
  if (fot && fot->Metrics.Pre && fot->Metrics.Pre->Processable) {
    findings = CalculateFotCriteria(*fot);
  }
  const TransitionTable transitions = CalculateTransitions(fot, spiro, findings, patient);
  const PICriteria met = CalculateCriteria(fot, spiro);
  const StateTable& states = StateDefinitions();
  Severities severity = CalculateSeverity(fot, spiro);
  std::string quality = CalculateQuality(fot, spiro);
  const std::set<std::string> unreferenced = unreferencedTests(fot, spiro);
  // A grade made of no z-score at all says nothing.
  if (unreferenced.count("FOT")) {
    severity.PreFot.reset();
    severity.PostFot.reset();
  }
  if (unreferenced.count("SPIRO")) {
    severity.PreSpiro.reset();
    severity.PostSpiro.reset();
  }

  const std::vector<std::string> path = WalkStates(states, transitions);
  CollectTexts(path, states, transitions, texts, out, unreferenced);
  // Under 14 years a normal FOT ends the walk: a spirometry measured beside it is shown, not
  // read, and the conclusion says so rather than leave it unmentioned.
  if (spiro && (measured(spiro->Metrics.Pre) || measured(spiro->Metrics.Post)) &&
      std::find(path.begin(), path.end(), "FOT_PRE_7_FALSE") != path.end() &&
      !readsTest(out, "SPIRO")) {
    out.Conclusion.Interpretation.push_back(
        {.Value = "", .Type = "SPIRO", .Key = "Interpretation.NotInterpreted.Spiro.Child"});
  }
  out.Findings =
      DecideFindings(fot, spiro, path, states, texts, findings, met, unreferenced, severity, out);
  // A spirometry of an age the equations cover lacks its references for the height.
  if (unreferenced.count("SPIRO") && patient.Age >= spiro_reference::kSplineFirstAge &&
      patient.Age <= spiro_reference::kSplineLastAge &&
      static_cast<double>(patient.Height.Value) > spiro_reference::kMaxHeight) {
    const std::string age_key = NoReferenceKey("SPIRO");
    for (PIInterpretation& s : out.Conclusion.Interpretation) {
      if (s.Key == age_key) s.Key = kNoReferenceSpiroHeightKey;
    }
    for (PITestFinding& f : out.Findings) {
      if (f.NotReadKey == age_key) f.NotReadKey = kNoReferenceSpiroHeightKey;
    }
  }

  overrule(severity.PreFot, severity.PreSpiro);
  overrule(severity.PostFot, severity.PostSpiro);
  out.Severity.Pre = {std::move(severity.PreFot), std::move(severity.PreSpiro)};
  out.Severity.Post = {std::move(severity.PostFot), std::move(severity.PostSpiro)};
  out.Quality = std::move(quality);

  if (path.size() > 2) out.Path.assign(path.begin() + 1, path.end() - 1);

  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    auto state = states.find(*it);
    if (state == states.end() || !state->second->IsFinalState) continue;
    // A test read against no reference values recommends nothing.
    if (unreferenced.count(state->second->Type)) continue;
    out.FinalState = state->second->Id;
    out.FinalLevel = state->second->Level;
    out.IsFinalAction = state->second->IsFinalAction;
    out.IsWarning = state->second->IsWarning;
    break;
  }

  out.OtherCriteria.Fot = otherCriteria(met.Fot, out.Criteria.Fot);
  // The path's texts never name bronchodilator criteria: those lists are taken whole. A
  // response the path left absent or negative becomes what the measured changes say, FOT
  // first, then spirometry: a state without a response of its own (or one that stands for
  // the other test's decision) must not hide a significant change. A change counts only
  // between phases the walk itself would read: a failed POST, or a PRE that looks like a
  // leak, makes no response however large the change.
  const bool path_positive = out.BdResponse.value_or(false);
  const bool fot_post_readable = fot && notFailed(fotGrade(*fot, /*post=*/true)) &&
                                 !(findings && TransitionValue(*findings, "FOT_PRE_IRREGULAR"));
  const bool spiro_post_readable = SpiroPostGradesValid(spiro);
  out.OtherCriteria.FotBd = met.FotBd;
  if (met.FotBd && !path_positive) out.OtherCriteria.FotBdPositive = met.FotBdPositive;
  if (met.FotBd && fot_post_readable && !out.BdResponse.value_or(false)) {
    out.BdResponse = met.FotBdPositive;
  }
  out.OtherCriteria.Spiro = otherCriteria(met.Spiro, out.Criteria.Spiro);
  out.OtherCriteria.SpiroBd = met.SpiroBd;
  if (met.SpiroBd && !path_positive) out.OtherCriteria.SpiroBdPositive = met.SpiroBdPositive;
  if (met.SpiroBd && spiro_post_readable && !out.BdResponse.value_or(false)) {
    out.BdResponse = met.SpiroBdPositive;
  }

  // A response from a test shown for reference only is no answer of the visit: the page
  // would state it under the tests the conclusion reads.
  const bool read_response =
      std::any_of(out.Findings.begin(), out.Findings.end(),
                  [](const PITestFinding& f) { return f.Read && f.BdResponse; });
  if (!read_response) {
    for (PITestFinding& f : out.Findings) {
      if (f.BdResponse) out.BdResponse.reset();
      f.BdResponse.reset();
    }
  }

  if (findings && TransitionValue(*findings, "DX5_GT_ULN")) {
    out.Conclusion.LocTags.push_back("Diagnosis.Indications.EFL");
  }
  return out;
}

}  // namespace pyra::report::interpretation
