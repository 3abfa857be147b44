#include "report/interpretation/walk.h"

#include <optional>
#include <utility>

namespace pyra::report::interpretation {
namespace {

using Texts = std::optional<std::vector<std::string>>;
using Factors = std::optional<std::vector<bool>>;

// The criteria texts at the positions whose factor differs from the inverted flag: a
// criterion is shown for a decision that went its way, or, inverted, for one that did not.
std::vector<std::string> selectCriteria(const std::vector<bool>& factors,
                                        const std::vector<std::string>& texts, bool inverted) {
  std::vector<std::string> out;
  for (size_t i = 0; i < factors.size() && i < texts.size(); ++i) {
    if (factors[i] != inverted) out.push_back(texts[i]);
  }
  return out;
}

void appendDeviations(const Factors& factors, const Texts& texts, std::vector<std::string>& out) {
  if (!factors || !texts) return;
  for (size_t i = 0; i < factors->size() && i < texts->size(); ++i) {
    if ((*factors)[i]) out.push_back((*texts)[i]);
  }
}

bool hasConclusion(const PILocalizedState& texts) {
  return texts.Conclusion && !texts.Conclusion->Interpretation.empty();
}

}  // namespace

std::string NoReferenceKey(std::string_view test) {
  return test == "FOT" ? "Interpretation.NoReference.Fot" : "Interpretation.NoReference.Spiro";
}

std::vector<std::string> WalkStates(const StateTable& states, const TransitionTable& transitions) {
  std::vector<std::string> path = {"GLOBAL_START"};
  for (int step = 0; step < kMaxSteps; ++step) {
    const std::string& current = path.back();
    if (current == "GLOBAL_END_TRUE" || current == "GLOBAL_END_FALSE") break;
    auto state = states.find(current);
    auto next =
        state == states.end() ? transitions.end() : transitions.find(state->second->Transition);
    if (next == transitions.end()) next = transitions.find("GLOBAL_END");
    // GLOBAL_END is always made true; without it the walk still ends.
    const bool value = next == transitions.end() || next->second.Result.Value;
    std::string id = next == transitions.end() ? "GLOBAL_END" : next->second.Id;
    path.push_back(id + (value ? "_TRUE" : "_FALSE"));
  }
  return path;
}

void CollectTexts(const std::vector<std::string>& path, const StateTable& states,
                  const TransitionTable& transitions, const PILocalizedStates& texts,
                  report::PhysiologicalInterpretation& out,
                  const std::set<std::string>& unreferenced) {
  // FOT and spirometry each keep their own conclusion: a state's KeepHistory or Overrule
  // acts on the sentences of its own test only, so a normal FOT cannot hide an obstructive
  // spirometry, nor the other way round. The tests' sentences follow each other in path
  // order.
  struct testConclusion {
    std::string type;
    bool first = true;
    std::vector<PIInterpretation> sentences;
  };
  std::vector<testConclusion> tests;
  auto conclusionOf = [&](const std::string& type) -> testConclusion& {
    for (testConclusion& t : tests) {
      if (t.type == type) return t;
    }
    testConclusion added;
    added.type = type;
    return tests.emplace_back(std::move(added));
  };

  for (const std::string& id : path) {
    auto found = texts.find(id);
    if (found == texts.end() || !found->second) continue;
    const PILocalizedState& t = *found->second;
    out.PlotDetails = true;
    auto state_it = states.find(id);
    auto transition_it = transitions.find(removeStatePostfix(id));
    if (state_it == states.end() || transition_it == transitions.end()) break;
    const std::shared_ptr<const PIState>& state = state_it->second;
    const PIFactors& factors = transition_it->second.Result.Factors;

    const bool unread = unreferenced.count(state->Type) != 0;
    if (hasConclusion(t)) {
      testConclusion& test = conclusionOf(state->Type);
      if (test.first || state->KeepHistory || state->Overrule) {
        out.State = state;
        // A later state with KeepHistory adds to what its test shows; any other replaces it.
        if (test.first || !state->KeepHistory) test.sentences.clear();
        test.first = false;
        if (unread) {
          test.sentences = {{.Value = "", .Type = state->Type, .Key = NoReferenceKey(state->Type)}};
        } else {
          for (const PIInterpretation& sentence : t.Conclusion->Interpretation) {
            test.sentences.push_back({.Value = sentence.Value, .Type = state->Type});
          }
        }
      }
      out.States.push_back(*state);
      if (unread) out.States.back().Code.reset();
    }
    if (!t.Action.empty() && !unread) out.Action = t.Action;

    if (t.Criteria && t.Criteria->Fot && factors.Fot) {
      out.Criteria.Fot =
          selectCriteria(*factors.Fot, *t.Criteria->Fot, t.Criteria->InvertedEvaluation);
    }
    if (t.Deviations) appendDeviations(factors.FotDev, t.Deviations->Fot, out.Deviations.Fot);
    if (t.Criteria && t.Criteria->Spiro && factors.Spiro) {
      out.Criteria.Spiro =
          selectCriteria(*factors.Spiro, *t.Criteria->Spiro, t.Criteria->InvertedEvaluation);
    }
    if (t.Deviations) appendDeviations(factors.SpiroDev, t.Deviations->Spiro, out.Deviations.Spiro);

    if (state->BdResponse && !unread) out.BdResponse = state->BdResponse;
  }

  out.Conclusion.Interpretation.clear();
  for (const testConclusion& test : tests) {
    out.Conclusion.Interpretation.insert(out.Conclusion.Interpretation.end(),
                                         test.sentences.begin(), test.sentences.end());
  }
}

}  // namespace pyra::report::interpretation
