#include "report/interpretation/findings.h"

#include <algorithm>
#include <map>

#include "report/interpretation/values.h"
#include "report/interpretation/walk.h"

namespace pyra::report::interpretation {
namespace {

using S = model::SpiroReferenceValues;

bool onPath(const std::vector<std::string>& path, std::string_view id) {
  return std::find(path.begin(), path.end(), id) != path.end();
}

bool isNormalState(const std::string& id) {
  return std::any_of(std::begin(kNormalStates), std::end(kNormalStates),
                     [&](const char* normal) { return id == normal; });
}

// The states whose sentences name no finding beyond a limit: the normal ones, the leak, and
// the spirometry after the bronchodilator that only rules a restriction out.
bool namesNoFinding(const std::string& id) {
  return isNormalState(id) || id == "FOT_PRE_IRREGULAR_TRUE" || id == "SPIRO_POST_6_TRUE";
}

// A test read as beyond its limits (R20 above its limit, say, which no severity rule grades)
// is at least mild: "a central airway obstruction" never stands beside "normal".
void setAbnormal(std::optional<PISeverity>& severity) {
  if (severity && severity->Grade == 0) severity->Grade = 1;
}

// For each test, the state whose sentences the conclusion shows, by the walk's rule: the
// first state of the test with a conclusion, then any later one that keeps or overrules.
std::map<std::string, std::string> sentenceStates(const std::vector<std::string>& path,
                                                  const StateTable& states,
                                                  const PILocalizedStates& texts) {
  std::map<std::string, std::string> out;
  for (const std::string& id : path) {
    auto t = texts.find(id);
    if (t == texts.end() || !t->second || !t->second->Conclusion ||
        t->second->Conclusion->Interpretation.empty()) {
      continue;
    }
    auto s = states.find(id);
    if (s == states.end()) continue;
    const PIState& state = *s->second;
    if (!out.count(state.Type) || state.KeepHistory || state.Overrule) out[state.Type] = id;
  }
  return out;
}

bool usableSpiroPhase(const std::optional<SpiroMetrics>& phase, const SpiroGrading* grading) {
  return phase && phase->NumberOfTrialsAcceptable + phase->NumberOfTrialsUsable > 0 && grading &&
         notFailed(grading->Fev1) && notFailed(grading->Fvc);
}

bool measured(const std::optional<SpiroMetrics>& phase) {
  return phase && phase->NumberOfTrials > 0;
}

bool usableFotPhase(const std::optional<FotMetrics>& phase,
                    const std::optional<std::string>& grade) {
  return phase && phase->Processable && notFailed(grade);
}

bool anyZscore(std::initializer_list<const std::optional<Zscore>*> zscores) {
  return std::any_of(zscores.begin(), zscores.end(),
                     [](const std::optional<Zscore>* z) { return zscoreValue(*z).has_value(); });
}

// A POST whose severity may stand beside the PRE's: usable, and with at least one of the
// parameters the severity is graded from.
bool fotPostSeverity(const FotReportParameters& fot, bool usable) {
  if (!usable || !fot.Zscores.Post) return false;
  const FotZScoresValues& z = *fot.Zscores.Post;
  return anyZscore({&z.R5, &z.DR5R20, &z.X5, &z.Ax5});
}
bool spiroPostSeverity(const SpiroReportParameters& spiro, bool usable) {
  if (!usable || !spiro.Zscores.Post) return false;
  const SpiroZScoresValues& z = *spiro.Zscores.Post;
  return anyZscore({&z.Fev1, &z.Fvc, &z.RFev1Fvc});
}

void setNormal(std::optional<PISeverity>& severity) {
  if (!severity) return;
  severity->Grade = 0;
  severity->Criteria.clear();
}

bool named(const report::PhysiologicalInterpretation& out, std::string_view test) {
  const auto& sentences = out.Conclusion.Interpretation;
  return std::any_of(sentences.begin(), sentences.end(),
                     [&](const PIInterpretation& s) { return s.Type == test; });
}

bool read(const report::PhysiologicalInterpretation& out, std::string_view test) {
  const auto& sentences = out.Conclusion.Interpretation;
  return std::any_of(sentences.begin(), sentences.end(), [&](const PIInterpretation& s) {
    return s.Type == test && !NotReadKey(s.Key);
  });
}

// The action of the state on the path that gave `action`; empty when none did.
std::string actionState(const std::vector<std::string>& path, const PILocalizedStates& texts,
                        const std::string& action) {
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    auto t = texts.find(*it);
    if (t != texts.end() && t->second && !t->second->Action.empty() &&
        t->second->Action == action) {
      return *it;
    }
  }
  return {};
}

std::string actionOf(const PILocalizedStates& texts, const char* id) {
  auto t = texts.find(id);
  return t != texts.end() && t->second ? t->second->Action : std::string();
}

}  // namespace

bool NotReadKey(const std::string& key) {
  return key.rfind("Interpretation.NoReference.", 0) == 0 ||
         key.rfind("Interpretation.NotInterpreted.", 0) == 0;
}

std::vector<PITestFinding> DecideFindings(const std::optional<FotReportParameters>& fot,
                                          const std::optional<SpiroReportParameters>& spiro,
                                          const std::vector<std::string>& path,
                                          const StateTable& states, const PILocalizedStates& texts,
                                          const std::optional<TransitionTable>& fot_findings,
                                          const PICriteria& met,
                                          const std::set<std::string>& unreferenced,
                                          Severities& severity,
                                          report::PhysiologicalInterpretation& out) {
  const std::map<std::string, std::string> shown_by = sentenceStates(path, states, texts);
  auto readsNormal = [&](const char* test) {
    auto it = shown_by.find(test);
    return it != shown_by.end() && isNormalState(it->second);
  };
  auto readsAbnormal = [&](const char* test) {
    auto it = shown_by.find(test);
    return it != shown_by.end() && !namesNoFinding(it->second) && !unreferenced.count(test);
  };
  std::vector<PITestFinding> findings;

  const bool fot_questionable = onPath(path, "FOT_PRE_IRREGULAR_TRUE");
  if (fot) {
    PITestFinding f;
    f.Test = "FOT";
    const bool pre_usable = usableFotPhase(fot->Metrics.Pre, fotGrade(*fot, /*post=*/false));
    const bool post_measured = usableFotPhase(fot->Metrics.Post, fotGrade(*fot, /*post=*/true));
    f.Shown = pre_usable || post_measured;
    const bool irregular = fot_findings && TransitionValue(*fot_findings, "FOT_PRE_IRREGULAR");
    f.PostUsable = pre_usable && post_measured && !irregular;
    if (met.FotBd && f.PostUsable) f.BdResponse = met.FotBdPositive;
    if (!fotPostSeverity(*fot, f.PostUsable)) severity.PostFot.reset();
    f.Questionable = fot_questionable && read(out, "FOT");
    f.Normal = readsNormal("FOT");
    if (f.Normal) setNormal(severity.PreFot);
    if (readsAbnormal("FOT")) setAbnormal(severity.PreFot);
    findings.push_back(std::move(f));
  }

  if (spiro) {
    PITestFinding f;
    f.Test = "SPIRO";
    const SpiroGrading* pre_grading = spiroGrading(*spiro, /*post=*/false);
    const bool pre_usable = usableSpiroPhase(spiro->Metrics.Pre, pre_grading);
    const bool post_measured =
        usableSpiroPhase(spiro->Metrics.Post, spiroGrading(*spiro, /*post=*/true));
    f.Shown = pre_usable || post_measured;
    f.PostUsable = pre_usable && post_measured && SpiroPostGradesValid(spiro);
    if (met.SpiroBd && f.PostUsable) f.BdResponse = met.SpiroBdPositive;
    if (!spiroPostSeverity(*spiro, f.PostUsable)) severity.PostSpiro.reset();
    f.Normal = readsNormal("SPIRO");
    const std::optional<SpiroMetrics>& pre = spiro->Metrics.Pre;
    if (f.Normal && pre && below(Decidable(pre->Fev1), spiroLln(*spiro, &S::Fev1))) {
      // FEV1 below its limit with the ratio and FVC inside theirs: not within normal limits,
      // and not an obstruction either.
      f.Normal = false;
      auto& sentences = out.Conclusion.Interpretation;
      sentences.erase(std::remove_if(sentences.begin(), sentences.end(),
                                     [](const PIInterpretation& s) { return s.Type == "SPIRO"; }),
                      sentences.end());
      sentences.push_back({.Value = "", .Type = "SPIRO", .Key = kPreservedRatioKey});
    }
    // Past the FOT's bronchodilator branch the walk reads the spirometry for a restriction
    // only; an obstructive PRE ratio is still named, in the walk's own sentence for it.
    auto shown = shown_by.find("SPIRO");
    const std::optional<double> ratio = pre ? Decidable(pre->RFev1Fvc) : std::nullopt;
    const std::optional<double> ratio_lln = spiroLln(*spiro, &S::RFev1Fvc);
    if (pre_usable && shown != shown_by.end() && shown->second == "SPIRO_POST_6_TRUE" &&
        !onPath(path, "SPIRO_PRE_4_TRUE") && !onPath(path, "SPIRO_PRE_4_FALSE") && ratio &&
        ratio_lln && *ratio <= 100 * *ratio_lln) {
      auto obstruction = texts.find("SPIRO_PRE_4_TRUE");
      if (obstruction != texts.end() && obstruction->second && obstruction->second->Conclusion) {
        auto& sentences = out.Conclusion.Interpretation;
        auto first = std::find_if(sentences.begin(), sentences.end(),
                                  [](const PIInterpretation& s) { return s.Type == "SPIRO"; });
        std::vector<PIInterpretation> added;
        for (const PIInterpretation& s : obstruction->second->Conclusion->Interpretation) {
          added.push_back({.Value = s.Value, .Type = "SPIRO"});
        }
        sentences.insert(first, added.begin(), added.end());
        setAbnormal(severity.PreSpiro);
      }
    }
    if (f.Normal) setNormal(severity.PreSpiro);
    if (readsAbnormal("SPIRO")) setAbnormal(severity.PreSpiro);

    // The walk reads no spirometry past the FOT's bronchodilator branch or a questionable
    // FOT; an action that asks for a spirometry the page already answers is not given.
    const bool fvc_normal = pre_usable && pre && Decidable(pre->Fvc) && spiroLln(*spiro, &S::Fvc) &&
                            !below(Decidable(pre->Fvc), spiroLln(*spiro, &S::Fvc));
    const std::string asked = actionState(path, texts, out.Action);
    if (asked == "FOT_POST_6_FALSE" && (post_measured || fvc_normal)) {
      out.Action = actionOf(texts, "FOT_POST_5_TRUE");
    } else if (asked == "FOT_PRE_6_TRUE" && fvc_normal) {
      out.Action = actionOf(texts, "FOT_PRE_7_TRUE");
    } else if ((asked == "FOT_PRE_2a_TRUE" || asked == "FOT_PRE_2a_FALSE") && pre_usable) {
      // A normal FOT beside a spirometry before the bronchodilator: no spirometry to ask for.
      out.Action = actionOf(texts, "FOT_PRE_7_FALSE");
    }
    findings.push_back(std::move(f));
  }

  // A usable measurement that no sentence names: one sentence says why it is not read.
  for (PITestFinding& f : findings) {
    if (f.Shown && !named(out, f.Test)) {
      const bool fot_test = f.Test == "FOT";
      const bool pre_usable =
          fot_test ? usableFotPhase(fot->Metrics.Pre, fotGrade(*fot, /*post=*/false))
                   : usableSpiroPhase(spiro->Metrics.Pre, spiroGrading(*spiro, /*post=*/false));
      const bool pre_measured =
          fot_test ? fot->Metrics.Pre.has_value() : measured(spiro->Metrics.Pre);
      const bool fot_post_branch = std::any_of(path.begin(), path.end(), [](const std::string& id) {
        return id.rfind("FOT_POST_", 0) == 0 || id.rfind("AGE_POST_", 0) == 0;
      });
      std::string key =
          fot_test ? "Interpretation.NotInterpreted.Fot" : "Interpretation.NotInterpreted.Spiro";
      if (unreferenced.count(f.Test)) {
        key = NoReferenceKey(f.Test);
      } else if (!pre_usable) {
        key += pre_measured ? ".PreUnusable" : ".NoPre";
      } else if (!fot_test && fot_questionable) {
        key += ".FotQuestionable";
      } else if (!fot_test && fot_post_branch) {
        key += ".FotBd";
      }
      out.Conclusion.Interpretation.push_back({.Value = "", .Type = f.Test, .Key = key});
      f.NotReadKey = key;
    }
    f.Named = named(out, f.Test);
    f.Read = read(out, f.Test);
    if (f.Named && !f.Read && f.NotReadKey.empty()) {
      for (const PIInterpretation& s : out.Conclusion.Interpretation) {
        if (s.Type == f.Test && NotReadKey(s.Key)) f.NotReadKey = s.Key;
      }
    }
  }
  // A conclusion made only of such sentences still needs a shown state for the section to
  // be drawn: the last state of the path of a test, else its last state (a walk without a
  // usable PRE of either test never leaves the routing states).
  if (!out.State && !out.Conclusion.Interpretation.empty()) {
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      auto state = states.find(*it);
      if (state != states.end() && state->second->Type != "GLOBAL") {
        out.State = state->second;
        break;
      }
    }
    for (auto it = path.rbegin(); !out.State && it != path.rend(); ++it) {
      auto state = states.find(*it);
      if (state != states.end()) out.State = state->second;
    }
  }
  return findings;
}

}  // namespace pyra::report::interpretation
