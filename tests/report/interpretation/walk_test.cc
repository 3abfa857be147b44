/*
 * Checks how a table of decisions becomes a report. WalkStates goes from state to state by each
 * transition's value and returns the path of state ids; CollectTexts follows such a path and
 * gathers conclusion, action, criteria, deviations and BdResponse. A state id is a transition id
 * plus _TRUE or _FALSE, and removing that postfix leads back to the transition whose flags select
 * texts by position. The text tests fill three small tables through the fixture, often change them
 * between calls, and collect into a fresh report each time.
 */
#include "report/interpretation/walk.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pyra::report::interpretation {
namespace {

using Texts = std::vector<std::string>;
using Flags = std::vector<bool>;

// A small machine of its own, so each text rule shows apart from the shipped tables.
class TextRulesTest : public ::testing::Test {
 protected:
  // Adds a state together with the transition it belongs to, so "A_TRUE" also creates "A". The set
  // callback must make all its changes here, because the stored state is const.
  void state(const std::string& id, void (*set)(PIState&) = nullptr) {
    PIState s;
    s.Id = id;
    s.Type = "FOT";
    s.Code = id.substr(0, 1);
    if (set) set(s);
    states_[id] = std::make_shared<const PIState>(s);
    const std::string base = removeStatePostfix(id);
    // An existing transition is kept, so flags already set through factors() survive when a second
    // state of the same transition is added.
    if (!transitions_.count(base)) {
      PITransition t;
      t.Id = base;
      transitions_[base] = t;
    }
  }
  // Takes the transition id, "A" and not "A_TRUE", and throws unless state() has created it.
  PIFactors& factors(const std::string& transition) {
    return transitions_.at(transition).Result.Factors;
  }
  // Creates the entry on first use and returns the same one afterwards, so a test can go on
  // editing it. Without a sentence the entry exists but has no conclusion, a case the rules treat
  // separately.
  PILocalizedState& texts(const std::string& id, const std::string& sentence = "") {
    std::optional<PILocalizedState>& slot = texts_[id];
    if (!slot) slot.emplace();
    PILocalizedState& t = *slot;
    if (!sentence.empty()) {
      t.Conclusion.emplace();
      t.Conclusion->Interpretation.push_back({sentence});
    }
    return t;
  }
  report::PhysiologicalInterpretation collect(const std::vector<std::string>& path) {
    report::PhysiologicalInterpretation out;
    CollectTexts(path, states_, transitions_, texts_, out);
    return out;
  }
  static Texts sentences(const report::PhysiologicalInterpretation& r) {
    Texts out;
    for (const PIInterpretation& s : r.Conclusion.Interpretation) out.push_back(s.Value);
    return out;
  }
  static Texts ids(const std::vector<PIState>& states) {
    Texts out;
    for (const PIState& s : states) out.push_back(s.Id);
    return out;
  }

  // States and texts are keyed by the full id, transitions by the id without its postfix. A text
  // entry may also be present but null.
  StateTable states_;
  TransitionTable transitions_;
  PILocalizedStates texts_;
};

TEST_F(TextRulesTest, TheFirstConclusionStaysUnlessALaterStateKeepsHistoryOrOverrules) {
  state("A_TRUE");
  state("B_TRUE");
  state("K_TRUE", [](PIState& s) { s.KeepHistory = true; });
  state("O_TRUE", [](PIState& s) { s.Overrule = true; });
  state("KO_TRUE", [](PIState& s) { s.KeepHistory = s.Overrule = true; });
  texts("A_TRUE", "a").Action = "act a";
  texts("B_TRUE", "b").Action = "act b";
  texts("K_TRUE", "k");
  texts("O_TRUE", "o");
  texts("KO_TRUE", "ko");

  // B has a conclusion too, but "a" was there first and B carries neither flag, so the sentence
  // and State stay with A. B still joins States and replaces the action.
  auto r = collect({"A_TRUE", "B_TRUE"});
  EXPECT_EQ(sentences(r), Texts{"a"});
  ASSERT_TRUE(r.State);
  EXPECT_EQ(r.State->Id, "A_TRUE");
  // Compares pointers, so an equal copy of the state would fail.
  EXPECT_EQ(r.State, states_.at("A_TRUE")) << "shared with the table";
  EXPECT_EQ(ids(r.States), (Texts{"A_TRUE", "B_TRUE"})) << "every state with a conclusion";
  EXPECT_EQ(r.Action, "act b") << "the action follows the path";
  EXPECT_TRUE(r.PlotDetails);

  // K adds its sentence after "a" and takes over State. B then changes nothing but the action.
  r = collect({"A_TRUE", "K_TRUE", "B_TRUE"});
  EXPECT_EQ(sentences(r), (Texts{"a", "k"}));
  EXPECT_EQ(r.State->Id, "K_TRUE");
  EXPECT_EQ(r.Action, "act b") << "an empty action keeps the last one";

  r = collect({"A_TRUE", "O_TRUE"});
  EXPECT_EQ(sentences(r), Texts{"o"});
  EXPECT_EQ(r.State->Id, "O_TRUE");

  // The sentences go from "a" to "a", "ko" and then to "o" alone. States is not cut back by an
  // overruling state.
  r = collect({"A_TRUE", "KO_TRUE", "O_TRUE"});
  EXPECT_EQ(sentences(r), Texts{"o"}) << "history kept, then overruled";
  EXPECT_EQ(ids(r.States), (Texts{"A_TRUE", "KO_TRUE", "O_TRUE"}));

  // With both flags set, keeping history wins: "a" would be gone if Overrule were applied.
  r = collect({"A_TRUE", "KO_TRUE"});
  EXPECT_EQ(sentences(r), (Texts{"a", "ko"}));

  // A first state that keeps history has nothing to keep yet.
  r = collect({"K_TRUE", "KO_TRUE"});
  EXPECT_EQ(sentences(r), (Texts{"k", "ko"}));
}

TEST_F(TextRulesTest, StatesWithoutAConclusionChangeNothingShown) {
  state("A_TRUE");
  state("N_TRUE");
  state("B_TRUE");
  texts("N_TRUE").Action = "act n";
  texts("B_TRUE", "b");
  // A has no texts at all and N has only an action, so B counts as the first conclusion although
  // it comes last.
  auto r = collect({"A_TRUE", "N_TRUE", "B_TRUE"});
  EXPECT_EQ(sentences(r), Texts{"b"}) << "the first conclusion comes later";
  EXPECT_EQ(ids(r.States), Texts{"B_TRUE"});
  EXPECT_EQ(r.Action, "act n");

  // An empty conclusion list carries no conclusion.
  texts("N_TRUE").Conclusion.emplace();
  r = collect({"N_TRUE", "B_TRUE"});
  EXPECT_EQ(sentences(r), Texts{"b"});

  // A state without texts leaves the report untouched, PlotDetails included.
  r = collect({"A_TRUE"});
  EXPECT_FALSE(r.PlotDetails);
  EXPECT_FALSE(r.State);
  EXPECT_TRUE(r.States.empty());
}

TEST_F(TextRulesTest, CriteriaAreReplacedByEachStateThatSelectsThem) {
  state("A_TRUE");
  state("B_FALSE");
  state("C_TRUE");
  state("I_FALSE");
  // Flags and texts pair up by position: true, false, true against x, y, z selects x and z.
  factors("A").Fot = Flags{true, false, true};
  texts("A_TRUE").Criteria.emplace().Fot = Texts{"x", "y", "z"};
  factors("B").Fot = Flags{false};
  texts("B_FALSE").Criteria.emplace().Fot = Texts{"w"};
  // Three flags meet a single text here; the flags beyond it are ignored.
  factors("C").Fot = Flags{true, true, true};
  texts("C_TRUE").Criteria.emplace().Fot = Texts{"only"};
  factors("I").Spiro = Flags{false, true};
  auto& inverted = texts("I_FALSE").Criteria.emplace();
  // Inversion shows the texts whose flag is false, so the flags false, true select the first text
  // only.
  inverted.InvertedEvaluation = true;
  inverted.Spiro = Texts{"shown when false", "hidden when true"};

  EXPECT_EQ(collect({"A_TRUE"}).Criteria.Fot, (Texts{"x", "z"}));
  // B's only flag is false, so it selects nothing, yet its empty list still replaces x and z.
  EXPECT_EQ(collect({"A_TRUE", "B_FALSE"}).Criteria.Fot, Texts{}) << "replaced, now empty";
  EXPECT_EQ(collect({"C_TRUE"}).Criteria.Fot, Texts{"only"}) << "positions without text";
  auto r = collect({"A_TRUE", "I_FALSE"});
  EXPECT_EQ(r.Criteria.Spiro, Texts{"shown when false"});
  EXPECT_EQ(r.Criteria.Fot, (Texts{"x", "z"})) << "the other kind stays";
  EXPECT_FALSE(collect({"B_FALSE"}).Criteria.Spiro.has_value());

  // Texts without factors, or factors without texts, select nothing.
  factors("A").Fot.reset();
  EXPECT_FALSE(collect({"A_TRUE"}).Criteria.Fot.has_value());
  // The reverse case: flags are back, but the texts are gone.
  factors("A").Fot = Flags{true};
  texts("A_TRUE").Criteria->Fot.reset();
  EXPECT_FALSE(collect({"A_TRUE"}).Criteria.Fot.has_value());
}

TEST_F(TextRulesTest, DeviationsAccumulateAlongThePath) {
  state("A_TRUE");
  state("B_TRUE");
  // A selects only "p" and B, below, only "q". Unlike criteria, the second selection is added to
  // the first, so both end up in the report in path order.
  factors("A").FotDev = Flags{true, false};
  factors("A").SpiroDev = Flags{true};
  auto& a = texts("A_TRUE").Deviations.emplace();
  a.Fot = Texts{"p", "q"};
  a.Spiro = Texts{"s"};
  factors("B").FotDev = Flags{false, true};
  texts("B_TRUE").Deviations.emplace().Fot = Texts{"p", "q"};
  auto r = collect({"A_TRUE", "B_TRUE"});
  EXPECT_EQ(r.Deviations.Fot, (Texts{"p", "q"}));
  EXPECT_EQ(r.Deviations.Spiro, Texts{"s"});
  factors("A").FotDev.reset();
  EXPECT_EQ(collect({"A_TRUE"}).Deviations.Fot, Texts{});
}

TEST_F(TextRulesTest, BdResponseComesFromStatesWithTexts) {
  // BdResponse has three settings: true, false and unset. A state that leaves it unset, like U
  // below, does not disturb an earlier answer.
  state("Y_TRUE", [](PIState& s) { s.BdResponse = true; });
  state("N_FALSE", [](PIState& s) { s.BdResponse = false; });
  state("U_TRUE");
  texts("Y_TRUE");
  texts("U_TRUE");
  EXPECT_EQ(collect({"Y_TRUE", "U_TRUE"}).BdResponse, true);
  EXPECT_EQ(collect({"Y_TRUE", "N_FALSE"}).BdResponse, true) << "N_FALSE has no texts";
  // An empty text entry is enough to make the state count, and the later false then replaces the
  // earlier true.
  texts("N_FALSE");
  EXPECT_EQ(collect({"Y_TRUE", "N_FALSE"}).BdResponse, false);
  EXPECT_FALSE(collect({"U_TRUE"}).BdResponse.has_value());
}

TEST_F(TextRulesTest, AStateWithTextsButNoTransitionEndsTheCollection) {
  state("A_TRUE");
  state("B_TRUE");
  texts("A_TRUE", "a");
  texts("B_TRUE", "b");
  texts("LOST_TRUE", "lost");  // in the texts, not in the tables
  texts_["NULL_TRUE"] = std::nullopt;
  // The null entry is passed over. LOST has texts but no transition, so collection ends there and
  // A's conclusion is never reached.
  auto r = collect({"NULL_TRUE", "LOST_TRUE", "A_TRUE"});
  EXPECT_TRUE(r.PlotDetails);
  EXPECT_TRUE(r.Conclusion.Interpretation.empty());
  // What was gathered before the break is kept: A stays in the report and only B is lost.
  transitions_.erase("B");
  r = collect({"A_TRUE", "B_TRUE"});
  EXPECT_EQ(sentences(r), Texts{"a"});
  EXPECT_EQ(r.States.size(), 1u);
}

// ---- the walk ----

std::shared_ptr<const PIState> stateWith(const std::string& id, const std::string& transition) {
  PIState s;
  s.Id = id;
  s.Transition = transition;
  return std::make_shared<const PIState>(s);
}

PITransition decision(const std::string& id, bool value) {
  PITransition t;
  t.Id = id;
  t.Result.Value = value;
  return t;
}

TEST(WalkTest, FollowsTheDecisionsAndEndsThroughGlobalEndWhenOneIsMissing) {
  // The path runs from GLOBAL_START by A, false, to A_FALSE, then by B, true, to B_TRUE. MISSING
  // has no decision, so the walk closes with GLOBAL_END and its value.
  StateTable states = {{"GLOBAL_START", stateWith("GLOBAL_START", "A")},
                       {"A_FALSE", stateWith("A_FALSE", "B")},
                       {"B_TRUE", stateWith("B_TRUE", "MISSING")},
                       {"GLOBAL_END_TRUE", stateWith("GLOBAL_END_TRUE", "")}};
  TransitionTable transitions = {{"GLOBAL_END", decision("GLOBAL_END", true)},
                                 {"A", decision("A", false)},
                                 {"B", decision("B", true)}};
  EXPECT_EQ(WalkStates(states, transitions),
            (Texts{"GLOBAL_START", "A_FALSE", "B_TRUE", "GLOBAL_END_TRUE"}));
  // The closing id follows the decision even though no GLOBAL_END_FALSE state is in the table.
  transitions.at("GLOBAL_END").Result.Value = false;
  EXPECT_EQ(WalkStates(states, transitions).back(), "GLOBAL_END_FALSE");
  // A state missing from the tables has no transition either.
  states.erase("B_TRUE");
  // B_TRUE is still in the path, because an id is recorded from the decision whether or not the
  // state exists.
  EXPECT_EQ(WalkStates(states, transitions),
            (Texts{"GLOBAL_START", "A_FALSE", "B_TRUE", "GLOBAL_END_FALSE"}));
}

TEST(WalkTest, ACycleStopsAfterTheStepCap) {
  // LOOP_TRUE leads back to its own transition, so nothing but the step cap can end this walk.
  StateTable states = {{"GLOBAL_START", stateWith("GLOBAL_START", "LOOP")},
                       {"LOOP_TRUE", stateWith("LOOP_TRUE", "LOOP")}};
  TransitionTable transitions = {{"GLOBAL_END", decision("GLOBAL_END", true)},
                                 {"LOOP", decision("LOOP", true)}};
  Texts path = WalkStates(states, transitions);
  // The start state plus one state per step. Fatal, because front() and back() need a path that is
  // not empty.
  ASSERT_EQ(path.size(), static_cast<size_t>(kMaxSteps) + 1);
  EXPECT_EQ(path.front(), "GLOBAL_START");
  // A capped walk stops where it is and does not close through GLOBAL_END.
  EXPECT_EQ(path.back(), "LOOP_TRUE");
}

}  // namespace
}  // namespace pyra::report::interpretation
