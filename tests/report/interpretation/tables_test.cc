/*
 * Checks the decision tables that drive the report's interpretation, and the texts shown for their
 * outcomes, against expectations written out by hand. The first half decodes the embedded state
 * files one at a time and compares them field by field with expectedTables(), then loads the
 * merged table and walks it as a graph. The second half does the same for the localized texts: one
 * list of expectations, expectedTexts(), is applied to four languages, so a translation may differ
 * in wording but not in structure. Small inline JSON documents cover what the decoders must accept
 * and refuse. The tests share nothing but constant expectations, so they can run in any order.
 */
#include "report/interpretation/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/embedded.h"
#include "report/interpretation/interpretation.h"

namespace pyra::report::interpretation {
namespace {

// Three values, because a state's BdResponse can be absent as well as true or false, and the
// tables use all three: FOT_POST_6_TRUE has true, FOT_POST_6_FALSE has false, and FOT_POST_7_TRUE
// has none.
enum Bd { kNoBd, kBdFalse, kBdTrue };

// One expected row. The strings are plain pointers to literals, which live as long as the program,
// so rows can be copied freely.
struct ExpectedState {
  const char* id;
  const char* type;
  // Empty for the GLOBAL states, which belong to neither the PRE nor the POST phase.
  const char* level;
  // Kept apart from `flags`, so that a row shows at a glance whether the state is final. flagsOf
  // leaves IsFinalState out for the same reason: putting it in both places would make the strings
  // differ.
  bool final_state;
  // The names must stand in the order in which flagsOf adds them, since the two are compared as
  // plain strings: "isBest|overrule" matches, "overrule|isBest" does not.
  const char* flags;  // the true flags besides IsFinalState, joined by "|"
  const char* code;   // nullptr: no code
  Bd bd;
  // The id of the next decision without its outcome. The state that follows is this plus "_TRUE"
  // or "_FALSE", so "FOT_PRE_3" leads to FOT_PRE_3_TRUE or FOT_PRE_3_FALSE. Empty where the walk
  // ends.
  const char* transition;
};

// The order of the tables matters, because the test pairs them with kStateTableFiles by index. The
// order of the states inside a table does not, because they are looked up by id.
struct ExpectedTable {
  const char* file;
  std::vector<ExpectedState> states;
};

// The five tables as the clinical design gives them.
const std::vector<ExpectedTable>& expectedTables() {
  // Built on the first call and kept until the program ends, so the references that the tests take
  // into it stay valid.
  static const std::vector<ExpectedTable> tables = {
      {"interpretation/states_global.json",
       {
           {"GLOBAL_START", "GLOBAL", "", false, "", nullptr, kNoBd, "ROUTING_1"},
           {"GLOBAL_END_TRUE", "GLOBAL", "", false, "", nullptr, kNoBd, ""},
           {"GLOBAL_END_FALSE", "GLOBAL", "", false, "", nullptr, kNoBd, ""},
           {"ROUTING_1_TRUE", "GLOBAL", "", false, "", nullptr, kNoBd, "FOT_PRE_1"},
           {"ROUTING_1_FALSE", "GLOBAL", "", true, "", nullptr, kNoBd, "ROUTING_2"},
           {"ROUTING_2_TRUE", "GLOBAL", "", false, "", nullptr, kNoBd, "SPIRO_PRE_2"},
           {"ROUTING_2_FALSE", "GLOBAL", "", true, "", nullptr, kNoBd, "GLOBAL_END"},
       }},
      {"interpretation/states_fot_pre.json",
       {
           {"FOT_PRE_1_TRUE", "FOT", "PRE", false, "", nullptr, kNoBd, "FOT_PRE_IRREGULAR"},
           {"FOT_PRE_1_FALSE", "FOT", "PRE", true, "", nullptr, kNoBd, "ROUTING_2"},
           {"FOT_PRE_IRREGULAR_TRUE", "FOT", "PRE", true, "isBest", nullptr, kNoBd, "GLOBAL_END"},
           {"FOT_PRE_IRREGULAR_FALSE", "FOT", "PRE", false, "", nullptr, kNoBd, "AGE_PRE_1"},
           {"AGE_PRE_1_TRUE", "FOT", "PRE", false, "", nullptr, kNoBd, "FOT_PRE_7"},
           {"AGE_PRE_1_FALSE", "FOT", "PRE", true, "", nullptr, kNoBd, "FOT_PRE_2"},
           {"FOT_PRE_2_TRUE", "FOT", "PRE", false, "", nullptr, kNoBd, "FOT_PRE_2a"},
           {"FOT_PRE_2_FALSE", "FOT", "PRE", false, "", nullptr, kNoBd, "FOT_PRE_3"},
           {"FOT_PRE_2a_TRUE", "FOT", "PRE", true, "", "NRS", kNoBd, "SPIRO_PRE_1"},
           {"FOT_PRE_2a_FALSE", "FOT", "PRE", true, "", "NR", kNoBd, "SPIRO_PRE_1"},
           {"FOT_PRE_3_TRUE", "FOT", "PRE", false, "", nullptr, kNoBd, "FOT_PRE_3a"},
           {"FOT_PRE_3_FALSE", "FOT", "PRE", false, "", nullptr, kNoBd, "FOT_PRE_4"},
           {"FOT_PRE_3a_TRUE", "FOT", "PRE", true, "", "PCO", kNoBd, "FOT_POST_1"},
           {"FOT_PRE_3a_FALSE", "FOT", "PRE", true, "", "CO", kNoBd, "FOT_POST_1"},
           {"FOT_PRE_4_TRUE", "FOT", "PRE", true, "isBest", "PO", kNoBd, "FOT_POST_1"},
           {"FOT_PRE_4_FALSE", "FOT", "PRE", false, "", nullptr, kNoBd, "FOT_PRE_5"},
           {"FOT_PRE_5_TRUE", "FOT", "PRE", true, "isBest", "PCO", kNoBd, "FOT_POST_1"},
           {"FOT_PRE_5_FALSE", "FOT", "PRE", false, "", nullptr, kNoBd, "FOT_PRE_6"},
           {"FOT_PRE_6_TRUE", "FOT", "PRE", true, "isBest", "PL", kNoBd, "FOT_POST_1"},
           {"FOT_PRE_6_FALSE", "FOT", "PRE", true, "", "A", kNoBd, "FOT_POST_1"},
           {"FOT_PRE_7_TRUE", "FOT", "PRE", true, "", "O", kNoBd, "FOT_POST_1"},
           {"FOT_PRE_7_FALSE", "FOT", "PRE", true, "isFinalAction", "NR", kNoBd, "FOT_POST_2"},
       }},
      {"interpretation/states_fot_post.json",
       {
           {"FOT_POST_1_TRUE", "FOT", "POST", false, "", nullptr, kNoBd, "FOT_POST_3"},
           {"FOT_POST_1_FALSE", "FOT", "POST", false, "", nullptr, kNoBd, "SPIRO_PRE_1"},
           {"FOT_POST_2_TRUE", "FOT", "POST", false, "", nullptr, kNoBd, "FOT_POST_3"},
           {"FOT_POST_2_FALSE", "FOT", "POST", false, "isFinalAction", nullptr, kNoBd,
            "GLOBAL_END"},
           {"FOT_POST_3_TRUE", "FOT", "POST", true, "isWarning|isBest", "A", kNoBd, "GLOBAL_END"},
           {"FOT_POST_3_FALSE", "FOT", "POST", false, "", nullptr, kNoBd, "FOT_POST_4"},
           {"FOT_POST_4_TRUE", "FOT", "POST", false, "isFinalAction", nullptr, kNoBd, "GLOBAL_END"},
           {"FOT_POST_4_FALSE", "FOT", "POST", false, "", nullptr, kNoBd, "FOT_POST_5"},
           {"FOT_POST_5_TRUE", "FOT", "POST", false, "overrule", nullptr, kNoBd, "FOT_POST_8"},
           {"FOT_POST_5_FALSE", "FOT", "POST", false, "", nullptr, kNoBd, "FOT_POST_6"},
           {"FOT_POST_6_TRUE", "FOT", "POST", false, "overrule", "PO", kBdTrue, "FOT_POST_8"},
           {"FOT_POST_6_FALSE", "FOT", "POST", true, "", nullptr, kBdFalse, "FOT_POST_7"},
           {"FOT_POST_7_TRUE", "FOT", "POST", false, "", nullptr, kNoBd, "SPIRO_POST_5"},
           {"FOT_POST_7_FALSE", "FOT", "POST", false, "", nullptr, kNoBd, "AGE_POST_1"},
           {"FOT_POST_8_TRUE", "FOT", "POST", false, "isFinalAction", nullptr, kNoBd, "GLOBAL_END"},
           {"FOT_POST_8_FALSE", "FOT", "POST", true, "isFinalAction|isBest|overrule", "PO", kBdTrue,
            "GLOBAL_END"},
           {"AGE_POST_1_TRUE", "FOT", "POST", false, "isFinalAction", nullptr, kNoBd, "GLOBAL_END"},
           {"AGE_POST_1_FALSE", "FOT", "POST", true, "", nullptr, kNoBd, "SPIRO_POST_5"},
       }},
      {"interpretation/states_spiro_pre.json",
       {
           {"SPIRO_PRE_1_TRUE", "SPIRO", "PRE", false, "", nullptr, kNoBd, "SPIRO_PRE_2"},
           {"SPIRO_PRE_1_FALSE", "SPIRO", "PRE", false, "", nullptr, kNoBd, "GLOBAL_END"},
           {"SPIRO_PRE_2_TRUE", "SPIRO", "PRE", false, "", nullptr, kNoBd, "SPIRO_PRE_3"},
           {"SPIRO_PRE_2_FALSE", "SPIRO", "PRE", true, "", nullptr, kNoBd, "GLOBAL_END"},
           {"SPIRO_PRE_3_TRUE", "SPIRO", "PRE", false, "isBest", nullptr, kNoBd, "SPIRO_PRE_5"},
           {"SPIRO_PRE_3_FALSE", "SPIRO", "PRE", false, "isBest", nullptr, kNoBd, "SPIRO_PRE_4"},
           {"SPIRO_PRE_4_TRUE", "SPIRO", "PRE", true, "isBest", "O", kNoBd, "SPIRO_POST_2"},
           {"SPIRO_PRE_4_FALSE", "SPIRO", "PRE", true, "isBest", "OR", kNoBd, "SPIRO_POST_1"},
           {"SPIRO_PRE_5_TRUE", "SPIRO", "PRE", true, "isFinalAction|keepHistory", "N", kNoBd,
            "GLOBAL_END"},
           {"SPIRO_PRE_5_FALSE", "SPIRO", "PRE", true, "isFinalAction|isBest", "R", kNoBd,
            "GLOBAL_END"},
       }},
      {"interpretation/states_spiro_post.json",
       {
           {"SPIRO_POST_1_TRUE", "SPIRO", "POST", false, "", nullptr, kNoBd, "SPIRO_POST_3"},
           {"SPIRO_POST_1_FALSE", "SPIRO", "POST", false, "", nullptr, kNoBd, "GLOBAL_END"},
           {"SPIRO_POST_2_TRUE", "SPIRO", "POST", false, "", nullptr, kNoBd, "SPIRO_POST_4"},
           {"SPIRO_POST_2_FALSE", "SPIRO", "POST", false, "", nullptr, kNoBd, "GLOBAL_END"},
           {"SPIRO_POST_3_TRUE", "SPIRO", "POST", true, "isFinalAction|isBest|overrule", "O",
            kBdTrue, "GLOBAL_END"},
           {"SPIRO_POST_3_FALSE", "SPIRO", "POST", true, "isFinalAction", nullptr, kBdFalse,
            "GLOBAL_END"},
           {"SPIRO_POST_4_TRUE", "SPIRO", "POST", true, "isFinalAction", nullptr, kBdTrue,
            "GLOBAL_END"},
           {"SPIRO_POST_4_FALSE", "SPIRO", "POST", true, "isFinalAction", nullptr, kBdFalse,
            "GLOBAL_END"},
           {"SPIRO_POST_5_TRUE", "SPIRO", "POST", false, "", nullptr, kNoBd, "SPIRO_POST_6"},
           {"SPIRO_POST_5_FALSE", "SPIRO", "POST", true, "", nullptr, kNoBd, "GLOBAL_END"},
           {"SPIRO_POST_6_TRUE", "SPIRO", "POST", true, "isFinalAction|isBest|keepHistory|overrule",
            nullptr, kNoBd, "GLOBAL_END"},
           {"SPIRO_POST_6_FALSE", "SPIRO", "POST", true, "isFinalAction|isBest|overrule", "R",
            kNoBd, "GLOBAL_END"},
       }},
  };
  return tables;
}

// Turns the five flags into one string, so that a single comparison covers both the flags that
// must be set and those that must not, and a failure prints their names. The order here fixes the
// order in the expected rows. A state with no flag set gives "", and FOT_POST_3_TRUE gives
// "isWarning|isBest".
std::string flagsOf(const PIState& s) {
  std::vector<std::string> on;
  if (s.IsFinalAction) on.push_back("isFinalAction");
  if (s.IsWarning) on.push_back("isWarning");
  if (s.IsBest) on.push_back("isBest");
  if (s.KeepHistory) on.push_back("keepHistory");
  if (s.Overrule) on.push_back("overrule");
  std::string out;
  // The separator is chosen while `out` still holds the earlier names, so it is left out before
  // the first one and none trails at the end.
  for (const std::string& f : on) out += (out.empty() ? "" : "|") + f;
  return out;
}

// Uses EXPECT and not ASSERT, because gtest's fatal assertions can stand only in functions
// returning void. A failure is therefore recorded and an empty table returned, on which the
// caller's size and lookup checks then fail too.
StateTable loadFile(const char* file) {
  auto text = EmbeddedFile(file);
  EXPECT_TRUE(text.has_value()) << file;
  if (!text) return {};
  auto table = DecodeStateTable(*text);
  // The message is read only when decoding failed; on success an empty string takes its place.
  EXPECT_TRUE(table.ok()) << file << ": " << (table.ok() ? "" : table.message());
  return table.ok() ? *table : StateTable{};
}

// Equal sizes together with a successful lookup of each expected id mean that the file holds these
// states and no others. Checking just the lookups would let an extra state slip in.
TEST(StateTablesTest, EachTableHoldsExactlyItsStates) {
  // Must be fatal: the loop below uses one index for both lists, and a shorter expectedTables()
  // would be read past its end.
  ASSERT_EQ(expectedTables().size(), kStateTableFiles.size());
  for (size_t t = 0; t < kStateTableFiles.size(); ++t) {
    const ExpectedTable& want = expectedTables()[t];
    ASSERT_EQ(kStateTableFiles[t], want.file);
    StateTable got = loadFile(want.file);
    EXPECT_EQ(got.size(), want.states.size()) << want.file;
    for (const ExpectedState& e : want.states) {
      SCOPED_TRACE(e.id);
      auto it = got.find(e.id);
      // Stops the whole test at the first missing state, since the lines below dereference the
      // iterator.
      ASSERT_NE(it, got.end());
      const PIState& s = *it->second;
      EXPECT_EQ(s.Id, e.id);
      EXPECT_EQ(s.Type, e.type);
      EXPECT_EQ(s.Level, e.level);
      EXPECT_EQ(s.IsFinalState, e.final_state);
      EXPECT_EQ(flagsOf(s), e.flags);
      // A null `code` has to become nullopt explicitly, because a std::string must not be built
      // from a null pointer. An absent code also differs from an empty one, so a file with "Code":
      // "" would fail here.
      EXPECT_EQ(s.Code, e.code ? std::optional<std::string>(e.code) : std::nullopt);
      // Stays empty for kNoBd, so a state whose file says false where nothing is expected fails,
      // and the other way round.
      std::optional<bool> bd;
      if (e.bd != kNoBd) bd = e.bd == kBdTrue;
      EXPECT_EQ(s.BdResponse, bd);
      EXPECT_EQ(s.Transition, e.transition);
    }
  }
}

// Needs the merged table, because transitions cross files: ROUTING_1_TRUE in the global table
// leads to FOT_PRE_1 in another one. The 69 states are 7 global, 22 FOT PRE, 18 FOT POST, 10
// spirometry PRE and 12 spirometry POST, so adding or removing a state means changing this number
// as well as its table.
TEST(StateTablesTest, MergedTableHoldsSixtyNineStatesWithBothSuccessorsOfEveryTransition) {
  auto states = LoadStateDefinitions();
  ASSERT_TRUE(states.ok()) << states.message();
  EXPECT_EQ(states->size(), 69u);
  for (const auto& [id, state] : *states) {
    SCOPED_TRACE(id);
    EXPECT_EQ(state->Id, id);
    if (id != "GLOBAL_START") {
      std::string base = removeStatePostfix(id);
      EXPECT_NE(base, id) << "every other state is the outcome of a transition";
    }
    // Only the two GLOBAL_END states may lack a transition. They are skipped because the checks
    // below would otherwise look for states named "_TRUE" and "_FALSE".
    if (state->Transition.empty()) {
      EXPECT_TRUE(id == "GLOBAL_END_TRUE" || id == "GLOBAL_END_FALSE");
      continue;
    }
    // Both successors must exist, whichever way the decision goes; a misspelt transition shows up
    // here as a count of 0.
    EXPECT_EQ(states->count(state->Transition + "_TRUE"), 1u);
    EXPECT_EQ(states->count(state->Transition + "_FALSE"), 1u);
  }
}

// Both outcomes of every transition followed from the start: no cycle, and the longest walk
// takes 19 steps, well inside the cap.
TEST(StateTablesTest, TablesHaveNoCycleAndTheLongestWalkTakesNineteenSteps) {
  auto states = LoadStateDefinitions();
  ASSERT_TRUE(states.ok());
  // `longest` keeps the finished result of each state, so parts of the graph reached along several
  // paths are computed once. `open` holds the states on the path being followed at the moment.
  std::map<std::string, int> longest;
  std::set<std::string> open;
  // A std::function and not a plain lambda, since the body calls itself by name. It returns the
  // number of transitions on the longest walk from `id` to an end.
  std::function<int(const std::string&)> depth = [&](const std::string& id) -> int {
    if (auto done = longest.find(id); done != longest.end()) return done->second;
    // A failed insert means that the state is already on the current path, which is a cycle.
    // Returning 0 cuts the recursion, which would otherwise not end.
    if (!open.insert(id).second) {
      ADD_FAILURE() << "cycle through " << id;
      return 0;
    }
    const PIState& s = *states->at(id);
    int d = 0;
    if (!s.Transition.empty()) {
      // Both outcomes are followed whatever the real rules could produce, so the result is an
      // upper bound for real walks. An end state counts 0, and a state leading straight to
      // GLOBAL_END counts 1.
      d = 1 + std::max(depth(s.Transition + "_TRUE"), depth(s.Transition + "_FALSE"));
    }
    // Taken off the path once finished. Without this, a state reached a second time by another
    // route would rely on the memo alone to avoid being reported as a cycle.
    open.erase(id);
    longest[id] = d;
    return d;
  };
  // The longest walk runs through ROUTING_1, FOT_PRE_1, FOT_PRE_IRREGULAR, AGE_PRE_1 and FOT_PRE_2
  // to FOT_PRE_6 (9 steps after the second of these, FOT_PRE_6), then FOT_POST_1 and FOT_POST_3 to
  // FOT_POST_7 (15), AGE_POST_1, SPIRO_POST_5, SPIRO_POST_6 and GLOBAL_END (19). A new decision on
  // this route changes the number.
  EXPECT_EQ(depth("GLOBAL_START"), 19);
}

TEST(StateTablesTest, DecodingMatchesKeysWithoutCaseAndLeavesAbsentFieldsEmpty) {
  // The first entry mixes the case of its keys and carries an unknown one, which must be ignored.
  // The second leaves out most fields to show their defaults.
  auto table = DecodeStateTable(R"({
    "A_TRUE": {"ID": "A_TRUE", "Type": "FOT", "ISFINALSTATE": true, "BdResponse": false,
               "Code": "PO", "unknown": 1},
    "A_FALSE": {"id": "A_FALSE", "type": "FOT", "level": "PRE"}
  })");
  ASSERT_TRUE(table.ok()) << table.message();
  const PIState& t = *table->at("A_TRUE");
  EXPECT_TRUE(t.IsFinalState);
  // Comparing the optional with false holds only if a value is present and false; an absent one
  // would fail.
  EXPECT_EQ(t.BdResponse, false);
  EXPECT_EQ(t.Code, "PO");
  const PIState& f = *table->at("A_FALSE");
  EXPECT_EQ(f.Transition, "");
  EXPECT_FALSE(f.Code.has_value());
  EXPECT_FALSE(f.BdResponse.has_value()) << "absent, not false";
  EXPECT_FALSE(f.IsFinalState);
}

TEST(StateTablesTest, DecodingRefusesBrokenTables) {
  // In order: an array at the top level, a key that differs from the id inside, the same key
  // twice, a string where a boolean belongs, a number in place of a state, and a document cut off
  // before its closing braces.
  for (const char* bad : {
           R"([])",
           R"({"A_TRUE": {"id": "A_FALSE"}})",
           R"({"A_TRUE": {"id": "A_TRUE"}, "A_TRUE": {"id": "A_TRUE"}})",
           R"({"A_TRUE": {"id": "A_TRUE", "isBest": "yes"}})",
           R"({"A_TRUE": 3})",
           R"({"A_TRUE": {"id": "A_TRUE")",
       }) {
    EXPECT_FALSE(DecodeStateTable(bad).ok()) << bad;
  }
}

// The edge cases fix the rule: the underscore is part of the postfix, so "TRUE" stays whole; case
// counts, so "A_true" stays; one underscore goes, so "A__TRUE" becomes "A_"; and "_FALSE" leaves
// an empty string.
TEST(RemoveStatePostfixTest, DropsOnlyATrailingTrueOrFalsePart) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"FOT_PRE_3a_TRUE", "FOT_PRE_3a"},
      {"FOT_PRE_IRREGULAR_FALSE", "FOT_PRE_IRREGULAR"},
      {"GLOBAL_END_TRUE", "GLOBAL_END"},
      {"GLOBAL_START", "GLOBAL_START"},
      {"TRUE", "TRUE"},
      {"A_true", "A_true"},
      {"A_TRUE_B", "A_TRUE_B"},
      {"_FALSE", ""},
      {"A__TRUE", "A_"},
      {"", ""},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(removeStatePostfix(id), want) << id;
}

// ---- localized texts ----

struct ExpectedTexts {
  const char* id;
  std::vector<std::string> conclusion_marks;  // empty with has_conclusion: plain prose
  bool has_conclusion;
  bool has_action;
  std::vector<std::string> action_marks;
  // In the rows below, `{}` means that the list is absent, while List{...} means that it is
  // present. An absent list and an empty one compare as different.
  std::optional<std::vector<std::string>> criteria_fot, criteria_spiro;
  // Needed besides the two lists, because a text can have criteria with neither of them:
  // FOT_POST_6_TRUE is such a case.
  bool criteria_present;
  bool inverted;
  size_t deviations_fot;  // count; the texts are checked apart
  std::optional<std::vector<std::string>> deviations_spiro;
};

using Marks = std::vector<std::string>;
using List = std::vector<std::string>;
const Marks kAcc = {"#SEVERITY.ACC#"};
const Marks kAccRev = {"#SEVERITY.ACC#", "#REVERSIBILITY.ACC#"};

// One row for each state that has a text, 27 in all; the other states of the tables have none. The
// rows hold no prose, which lets the same list serve all four languages.
const std::vector<ExpectedTexts>& expectedTexts() {
  static const std::vector<ExpectedTexts> texts = {
      {"FOT_PRE_IRREGULAR_TRUE", {}, true, true, {}, {}, {}, false, false, 1, {}},
      {"FOT_PRE_2a_TRUE", {}, true, true, {"#SMOKER#"}, {}, {}, false, false, 1, {}},
      {"FOT_PRE_2a_FALSE", {}, true, true, {"#SMOKER#"}, {}, {}, false, false, 0, {}},
      {"FOT_PRE_3_TRUE", {}, false, false, {}, List{"R20>95P"}, {}, true, false, 0, {}},
      {"FOT_PRE_3a_TRUE",
       kAcc,
       true,
       true,
       {},
       List{"R5-R20>95P", "X5<5P", "AX>95P"},
       {},
       true,
       false,
       0,
       {}},
      {"FOT_PRE_3a_FALSE", kAcc, true, true, {}, List{"R5-20>95P"}, {}, true, false, 0, {}},
      {"FOT_PRE_4_TRUE", kAcc, true, true, {}, List{"R5-R20>95P"}, {}, true, false, 0, {}},
      {"FOT_PRE_5_TRUE", kAcc, true, true, {}, List{"R5>95P"}, {}, true, false, 0, {}},
      {"FOT_PRE_6_TRUE", kAcc, true, true, {}, List{"X5<5P", "AX>95P"}, {}, true, false, 0, {}},
      {"FOT_PRE_6_FALSE", {"#SEVERITY.QAL#"}, true, true, {}, {}, {}, false, false, 0, {}},
      {"FOT_PRE_7_TRUE", kAcc, true, true, {}, List{"R5>95P", "X5<5P"}, {}, true, false, 0, {}},
      {"FOT_PRE_7_FALSE", {}, true, true, {}, {}, {}, false, false, 0, {}},
      {"FOT_POST_6_TRUE", kAccRev, true, true, {}, {}, {}, true, false, 0, {}},
      {"FOT_POST_6_FALSE", {}, false, true, {}, {}, {}, false, false, 0, {}},
      {"FOT_POST_3_TRUE", {}, false, true, {}, {}, {}, false, false, 0, {}},
      {"FOT_POST_5_TRUE", {}, false, true, {}, {}, {}, true, false, 0, {}},
      {"SPIRO_PRE_3_FALSE", {}, false, false, {}, {}, List{"FEV1/FVC<5P"}, true, true, 0, {}},
      {"SPIRO_PRE_4_FALSE", kAccRev, true, true, {}, {}, List{"FVC<5P"}, true, true, 0, {}},
      {"SPIRO_PRE_4_TRUE", kAccRev, true, true, {}, {}, {}, false, false, 0, {}},
      {"SPIRO_PRE_5_FALSE", {}, true, true, {}, {}, List{"FVC<5P"}, true, true, 0, {}},
      {"SPIRO_PRE_5_TRUE", {}, true, true, {}, {}, {}, false, false, 0, {}},
      {"SPIRO_POST_3_TRUE", kAccRev, true, true, {}, {}, {}, true, false, 0, {}},
      {"SPIRO_POST_3_FALSE", {}, false, true, {}, {}, {}, true, false, 0, {}},
      {"SPIRO_POST_4_TRUE", {}, false, true, {}, {}, {}, true, false, 0, {}},
      {"SPIRO_POST_4_FALSE", {}, false, true, {}, {}, {}, true, false, 0, {}},
      {"SPIRO_POST_6_TRUE", {}, true, true, {}, {}, {}, false, false, 0, List{"FVC>5P"}},
      {"SPIRO_POST_6_FALSE", {}, true, true, {}, {}, List{"FVC<5P"}, true, true, 0, {}},
  };
  return texts;
}

Marks marksIn(const std::string& text) {
  // Finds marks such as "#SEVERITY.ACC#": capitals and dots between two hash signs. A mark that a
  // translator wrote in small letters is not found, so the comparison with the expected list
  // fails.
  static const std::regex mark("#[A-Z.]+#");
  Marks out;
  // Marks come out in the order of the text with repeats kept, so a translation must also use them
  // in the expected order and number.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), mark); it != std::sregex_iterator();
       ++it) {
    out.push_back(it->str());
  }
  return out;
}

// Gives "" when there is no conclusion, so callers can look for marks or measure the length
// without a check of their own.
std::string conclusionOf(const PILocalizedState& t) {
  std::string out;
  if (!t.Conclusion) return out;
  for (const PIInterpretation& s : t.Conclusion->Interpretation) out += s.Value;
  return out;
}

// Characters, not bytes: a rough measure of the printed width.
size_t characters(const std::string& utf8) {
  // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 continue a character. "é"
  // is C3 A9: C3 masked with C0 gives C0 and counts, A9 gives 80 and does not, so the result is 1.
  return std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; });
}

// The counts of 4 distinct texts further down go with this list and must grow with it.
const char* kLanguages[] = {"en", "de", "nl", "zh"};

PILocalizedStates load(const char* language) {
  auto texts = LoadLocalizedStates(ReportLocale(language));
  EXPECT_TRUE(texts.ok()) << language << ": " << (texts.ok() ? "" : texts.message());
  return texts.ok() ? *texts : PILocalizedStates{};
}

TEST(LocalizedTextsTest, EveryLanguageHoldsTheSameIdsMarksCriteriaAndDeviations) {
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    PILocalizedStates texts = load(language);
    EXPECT_EQ(texts.size(), expectedTexts().size());
    for (const ExpectedTexts& e : expectedTexts()) {
      SCOPED_TRACE(e.id);
      auto it = texts.find(e.id);
      ASSERT_NE(it, texts.end());
      // An id can be present with a null text, so finding the key is not enough before the
      // dereference.
      ASSERT_TRUE(it->second.has_value());
      const PILocalizedState& t = *it->second;

      EXPECT_EQ(t.Conclusion.has_value(), e.has_conclusion);
      if (t.Conclusion) {
        ASSERT_EQ(t.Conclusion->Interpretation.size(), 1u) << "one sentence";
        EXPECT_FALSE(t.Conclusion->Interpretation[0].Value.empty());
      }
      EXPECT_EQ(marksIn(conclusionOf(t)), e.conclusion_marks);
      EXPECT_EQ(!t.Action.empty(), e.has_action);
      EXPECT_EQ(marksIn(t.Action), e.action_marks);

      EXPECT_EQ(t.Criteria.has_value(), e.criteria_present);
      if (t.Criteria) {
        EXPECT_EQ(t.Criteria->InvertedEvaluation, e.inverted);
        EXPECT_EQ(t.Criteria->Fot, e.criteria_fot);
        EXPECT_EQ(t.Criteria->Spiro, e.criteria_spiro);
      }
      const bool has_deviations = e.deviations_fot > 0 || e.deviations_spiro.has_value();
      EXPECT_EQ(t.Deviations.has_value(), has_deviations);
      if (t.Deviations) {
        // An absent list counts as 0, as in SPIRO_POST_6_TRUE, whose deviations are for spirometry
        // alone.
        EXPECT_EQ(t.Deviations->Fot ? t.Deviations->Fot->size() : 0u, e.deviations_fot);
        EXPECT_EQ(t.Deviations->Spiro, e.deviations_spiro);
      }
    }
  }
}

TEST(LocalizedTextsTest, FixedDeviationTextsAreSharedAndTheLeakThresholdsAreTranslated) {
  std::set<std::string> leak;
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    PILocalizedStates texts = load(language);
    // Indexing a map with an unknown id inserts an empty text, so a missing id fails this check
    // before it is dereferenced.
    ASSERT_TRUE(texts["FOT_PRE_2a_TRUE"] && texts["FOT_PRE_IRREGULAR_TRUE"]);
    EXPECT_EQ(texts["FOT_PRE_2a_TRUE"]->Deviations->Fot, List{"Z-Score R5-R20>1"});
    const std::string& words = texts["FOT_PRE_IRREGULAR_TRUE"]->Deviations->Fot->at(0);
    // The thresholds of the irregular-result finding, with the language's decimal mark.
    auto has = [&](const char* a, const char* b) {
      return words.find(a) != std::string::npos || words.find(b) != std::string::npos;
    };
    EXPECT_TRUE(has("R5", "R5") && has("0.05", "0,05")) << words;
    EXPECT_TRUE(has("X5", "X5") && has("-0.01", "-0,01")) << words;
    // The set drops repeats, so a text left untranslated in one language makes it smaller than 4.
    leak.insert(words);
  }
  EXPECT_EQ(leak.size(), 4u) << "written in each language";
}

// A conclusion fits in two lines of the interpretation box and an action in one or two lines,
// with the marks' words and the smoking sentence still to come.
TEST(LocalizedTextsTest, SentencesStayShort) {
  for (const char* language : kLanguages) {
    const bool wide = std::string(language) == "zh";  // full-width characters
    const size_t max_conclusion = wide ? 70 : 190;
    const size_t max_action = wide ? 50 : 120;
    for (const auto& [id, t] : load(language)) {
      ASSERT_TRUE(t.has_value());
      // Marks are counted as written: "#SEVERITY.ACC#" takes 14 characters of the limit, whatever
      // words replace it later. A text without a conclusion measures 0 and passes.
      EXPECT_LE(characters(conclusionOf(*t)), max_conclusion) << language << " " << id;
      EXPECT_LE(characters(t->Action), max_action) << language << " " << id;
    }
  }
}

TEST(TranslateTest, PicksTheLanguageByTheExactLocale) {
  std::map<std::string, PILocalizedStates> by_language;
  for (const char* language : kLanguages) by_language[language] = load(language);
  auto sentence = [](const PILocalizedStates& texts) {
    auto it = texts.find("FOT_PRE_2a_FALSE");
    return it == texts.end() || !it->second ? std::string() : conclusionOf(*it->second);
  };
  // Besides the plain codes, the list holds the near misses: the empty locale, an unsupported
  // language, other capitals and a leading space. These must give English, so there is no trimming
  // or case folding.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zh", "zh"},    {"cn", "zh"},    {"zh-cn", "zh"}, {"de", "de"},    {"de-de", "de"},
      {"nl", "nl"},    {"nl-nl", "nl"}, {"en", "en"},    {"en-gb", "en"}, {"en-uk", "en"},
      {"en-us", "en"}, {"", "en"},      {"fr", "en"},    {"DE-DE", "en"}, {"ZH-CN", "en"},
      {"zh-CN", "en"}, {"Nl", "en"},    {" de", "en"},
  };
  for (const auto& [locale, language] : cases) {
    EXPECT_EQ(sentence(Translate(ReportLocale(locale))), sentence(by_language[language]))
        << "'" << locale << "'";
  }
  std::set<std::string> distinct;
  for (const auto& [language, texts] : by_language) distinct.insert(sentence(texts));
  // Gives the comparisons above their meaning. If the sentence were missing or the same in several
  // languages, a wrong choice of language would still compare equal.
  EXPECT_EQ(distinct.size(), 4u);
}

TEST(TranslateTest, EveryCallGivesAMapOfItsOwn) {
  PILocalizedStates a = Translate(ReportLocale("de"));
  PILocalizedStates b = Translate(ReportLocale("de"));
  ASSERT_EQ(a.size(), b.size());
  // Changes a text and removes an entry in one map. The map fetched earlier must not see it, and
  // neither must a later call, which would show a change made to a stored original.
  a["FOT_PRE_7_FALSE"]->Action = "changed";
  a.erase("SPIRO_PRE_5_TRUE");
  EXPECT_NE(b["FOT_PRE_7_FALSE"]->Action, "changed");
  EXPECT_EQ(b.count("SPIRO_PRE_5_TRUE"), 1u);
  EXPECT_NE(Translate(ReportLocale("de"))["FOT_PRE_7_FALSE"]->Action, "changed");
}

TEST(LocalizedTextsTest, DecodingReadsKeysWithoutCaseAndRefusesWrongKinds) {
  auto texts = DecodeLocalizedStates(R"({
    "X_TRUE": {"Conclusion": {"Interpretation": [{"Value": "v"}]}, "ACTION": "a",
               "criteria": {"INVERTEDEVALUATION": true, "fot": ["c"], "FOT_BD": ["b"]},
               "Deviations": {"spiro": []}},
    "Y_TRUE": null
  })");
  ASSERT_TRUE(texts.ok()) << texts.message();
  const PILocalizedState& x = *texts->at("X_TRUE");
  EXPECT_EQ(x.Conclusion->Interpretation.at(0).Value, "v");
  EXPECT_EQ(x.Action, "a");
  EXPECT_TRUE(x.Criteria->InvertedEvaluation);
  EXPECT_EQ(x.Criteria->Fot, List{"c"});
  EXPECT_FALSE(x.Criteria->Spiro.has_value());
  EXPECT_FALSE(x.Deviations->Fot.has_value());
  // An empty list in the JSON must stay distinct from an absent one, such as `Fot` in the line
  // above.
  EXPECT_EQ(x.Deviations->Spiro, List{}) << "present and empty";
  // A null text keeps its key in the map with an empty value and is not an error, unlike the wrong
  // kinds below: a number as action and an array at the top level.
  EXPECT_FALSE(texts->at("Y_TRUE").has_value());

  EXPECT_FALSE(DecodeLocalizedStates(R"({"X_TRUE": {"action": 1}})").ok());
  EXPECT_FALSE(DecodeLocalizedStates(R"(["X_TRUE"])").ok());
}

}  // namespace
}  // namespace pyra::report::interpretation
