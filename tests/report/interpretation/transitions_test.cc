/*
 * Checks the true/false decisions that an interpretation is built on. CalculateFotCriteria
 * compares FOT means with their limits and yields a table of findings, which transitionsOf passes
 * on to CalculateTransitions together with the FOT, spirometry and patient data. A decision can
 * come out true, false or not made at all, and valueOf keeps the three apart. The tests pin the
 * factor flags beside the value, because texts are later picked by flag position and a changed
 * order would show the wrong ones. Cases start from normal parameters and alter only what they
 * examine.
 */
#include "report/interpretation/transitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "report/interpretation/params.h"

namespace pyra::report::interpretation {
namespace {

using namespace testing;  // NOLINT
using Flags = std::vector<bool>;

// An absent decision gives nullopt, which does not compare equal to false, so expecting false also
// proves that the decision was made. The Id check is non-fatal: an entry stored under the wrong
// key fails the test but its value is still returned.
std::optional<bool> valueOf(const TransitionTable& t, const std::string& name) {
  auto it = t.find(name);
  if (it == t.end()) return std::nullopt;
  EXPECT_EQ(it->second.Id, name);
  return it->second.Result.Value;
}

// Findings are computed only for processable PRE metrics. Otherwise CalculateTransitions gets
// nullopt for them, which is how the tests reach the case where the FOT PRE group is not made.
TransitionTable transitionsOf(const std::optional<FotReportParameters>& fot,
                              const std::optional<SpiroReportParameters>& spiro,
                              const model::Patient& patient = Adult()) {
  std::optional<TransitionTable> findings;
  // The order matters: the first two operands guard the optionals that the later ones dereference.
  if (fot && fot->Metrics.Pre && fot->Metrics.Pre->Processable)
    findings = CalculateFotCriteria(*fot);
  return CalculateTransitions(fot, spiro, findings, patient);
}

// ---- findings ----

TEST(FotFindingsTest, NormalMeansGiveNoFindingAndEveryFindingHasOneFotFactor) {
  TransitionTable f = CalculateFotCriteria(NormalFot());
  const std::vector<std::string> names = {
      "RLOW_GT_ULN",       "FOT_PRE_IRREGULAR", "RHIGH_GT_ULN",       "RDELTA_GT_ULN",
      "RDELTA_SUSPICIOUS", "XLOW_LT_LLN",       "AX_GT_ULN",          "DX5_GT_ULN",
      "RLOW_GT_ULN_POST",  "RHIGH_GT_ULN_POST", "RDELTA_GT_ULN_POST", "XLOW_LT_LLN_POST",
      "AX_GT_ULN_POST"};
  // The size rules out an extra finding and the loop rules out a missing one, so both are needed.
  // The list includes the _POST names: a finding stays in the table when it is false.
  EXPECT_EQ(f.size(), names.size());
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    // Fatal, because f.at(n) below would throw on a missing name.
    ASSERT_EQ(f.count(n), 1u);
    const PITransition& t = f.at(n);
    EXPECT_EQ(t.Id, n);
    EXPECT_FALSE(t.Result.Value);
    // Braces build a list of one flag. Parentheses, as in Flags(5, true) further down, build a
    // list of five, so the two forms are not interchangeable.
    EXPECT_EQ(t.Result.Factors.Fot, Flags{false});
    // These operands test whether each list is present, not what it holds: even a list with a
    // single false would fail here.
    EXPECT_FALSE(t.Result.Factors.Global || t.Result.Factors.Spiro || t.Result.Factors.FotBd ||
                 t.Result.Factors.SpiroBd || t.Result.Factors.FotDev || t.Result.Factors.SpiroDev);
  }
}

// One row of the table below: change edits a fresh set of normal parameters, and expected is both
// the value of the finding and its only FOT flag. The member is a plain function pointer, so the
// lambdas must not capture anything.
struct FindingCase {
  const char* name;
  void (*change)(FotReportParameters&);
  const char* finding;
  bool expected;
};

// Needs PRE metrics to be present, since the optional is dereferenced unchecked.
FotMeans& pre(FotReportParameters& p) { return p.Metrics.Pre->Mean; }
// Adds a POST measurement with grade B and zero changes on first use, so that a row can edit a
// POST mean directly. A POST that already exists is kept with its own grade and changes.
FotMeans& post(FotReportParameters& p) {
  if (!p.Metrics.Post) AddFotPost(p, "B", 0.0, 0.0, 0.0);
  return p.Metrics.Post->Mean;
}

// Every comparison is strict except the two the rule calls "at least".
const FindingCase kFindingCases[] = {
    {"R5 above ULN", [](auto& p) { pre(p).R5 = Mean(kR5Uln + 1e-9); }, "RLOW_GT_ULN", true},
    {"R5 at ULN", [](auto& p) { pre(p).R5 = Mean(kR5Uln); }, "RLOW_GT_ULN", false},
    {"R5 above ULN without reference",
     [](auto& p) {
       // 0.9 is well above the limit, so only the removed reference can make this false: without a
       // limit there is no finding.
       pre(p).R5 = Mean(0.9);
       p.References->Values.R5.reset();
     },
     "RLOW_GT_ULN", false},
    {"R5 NaN", [](auto& p) { pre(p).R5 = Mean(std::nan("")); }, "RLOW_GT_ULN", false},
    {"X5 exactly -0.01", [](auto& p) { pre(p).X5 = Mean(-0.01); }, "FOT_PRE_IRREGULAR", true},
    {"X5 -0.0101, R5 0.05",
     [](auto& p) {
       // Both values sit just on the regular side: -0.0101 is below -0.01, and 0.05 is not below
       // 0.05. With the neighbouring rows this fixes the rule: irregular when X5 is at least
       // -0.01, when R5 is under 0.05, or when either is absent.
       pre(p).X5 = Mean(-0.0101);
       pre(p).R5 = Mean(0.05);
     },
     "FOT_PRE_IRREGULAR", false},
    {"R5 0.0499", [](auto& p) { pre(p).R5 = Mean(0.0499); }, "FOT_PRE_IRREGULAR", true},
    {"R5 absent", [](auto& p) { pre(p).R5.reset(); }, "FOT_PRE_IRREGULAR", true},
    {"X5 absent", [](auto& p) { pre(p).X5.reset(); }, "FOT_PRE_IRREGULAR", true},
    // An infinite reactance is a number far below the limit, not an absent one; NaN is absent.
    {"X5 -inf", [](auto& p) { pre(p).X5 = Mean(-INFINITY); }, "FOT_PRE_IRREGULAR", false},
    {"X5 NaN", [](auto& p) { pre(p).X5 = Mean(NAN); }, "FOT_PRE_IRREGULAR", true},
    {"R20 above ULN", [](auto& p) { pre(p).R20 = Mean(kR20Uln + 0.01); }, "RHIGH_GT_ULN", true},
    {"R20 at ULN", [](auto& p) { pre(p).R20 = Mean(kR20Uln); }, "RHIGH_GT_ULN", false},
    {"R5-R20 above ULN", [](auto& p) { pre(p).DR5R20 = Mean(kDR5R20Uln + 0.01); }, "RDELTA_GT_ULN",
     true},
    {"R5-R20 above ULN, no R20 mean needed",
     [](auto& p) {
       // The PRE finding reads the stored R5-R20 difference and does not ask for the R20 mean. The
       // next two rows show what it does ask for: the R20 reference and the R5 mean.
       pre(p).DR5R20 = Mean(0.2);
       pre(p).R20.reset();
     },
     "RDELTA_GT_ULN", true},
    {"R5-R20 above ULN, R20 reference absent",
     [](auto& p) {
       // The difference is as high as in the row before; the missing R20 reference alone blocks
       // the finding.
       pre(p).DR5R20 = Mean(0.2);
       p.References->Values.R20.reset();
     },
     "RDELTA_GT_ULN", false},
    {"R5-R20 above ULN, R5 mean absent",
     [](auto& p) {
       // Here the R20 mean and the references stay, so the result rests on the missing R5 mean
       // alone.
       pre(p).DR5R20 = Mean(0.2);
       pre(p).R5.reset();
     },
     "RDELTA_GT_ULN", false},
    {"R5-R20 z-score exactly 1", [](auto& p) { p.Zscores.Pre->DR5R20 = Z(1.0); },
     "RDELTA_SUSPICIOUS", true},
    {"R5-R20 z-score 0.99", [](auto& p) { p.Zscores.Pre->DR5R20 = Z(0.99); }, "RDELTA_SUSPICIOUS",
     false},
    {"R5-R20 z-score 2, R20 mean absent",
     [](auto& p) {
       // A z-score of 2 clears the threshold of 1, yet the finding stays false: unlike
       // RDELTA_GT_ULN, RDELTA_SUSPICIOUS needs the R20 mean.
       p.Zscores.Pre->DR5R20 = Z(2);
       pre(p).R20.reset();
     },
     "RDELTA_SUSPICIOUS", false},
    {"R5-R20 z-score tag only",
     [](auto& p) {
       // The tag reads as above 2, but only the number counts, and without one the finding is
       // false.
       p.Zscores.Pre->DR5R20 = Zscore{std::nullopt, ">2"};
     },
     "RDELTA_SUSPICIOUS", false},
    {"X5 below LLN", [](auto& p) { pre(p).X5 = Mean(kX5Lln - 0.01); }, "XLOW_LT_LLN", true},
    {"X5 at LLN", [](auto& p) { pre(p).X5 = Mean(kX5Lln); }, "XLOW_LT_LLN", false},
    {"AX5 above ULN", [](auto& p) { pre(p).Ax5 = Mean(kAx5Uln + 0.1); }, "AX_GT_ULN", true},
    {"AX5 at ULN", [](auto& p) { pre(p).Ax5 = Mean(kAx5Uln); }, "AX_GT_ULN", false},
    {"DX5 0.2501", [](auto& p) { pre(p).Dx5 = Mean(0.2501); }, "DX5_GT_ULN", true},
    {"DX5 0.25", [](auto& p) { pre(p).Dx5 = Mean(0.25); }, "DX5_GT_ULN", false},
    {"POST R5 above ULN", [](auto& p) { post(p).R5 = Mean(0.6); }, "RLOW_GT_ULN_POST", true},
    {"PRE R5 above ULN is not POST", [](auto& p) { pre(p).R5 = Mean(0.6); }, "RLOW_GT_ULN_POST",
     false},
    {"POST R20 above ULN", [](auto& p) { post(p).R20 = Mean(0.5); }, "RHIGH_GT_ULN_POST", true},
    {"POST R5-R20 above ULN", [](auto& p) { post(p).DR5R20 = Mean(0.2); }, "RDELTA_GT_ULN_POST",
     true},
    {"POST R5-R20 above ULN, POST R20 absent",
     [](auto& p) {
       // The POST finding needs the POST R20 mean, while its PRE counterpart is true without the
       // PRE one. Sharing one rule between the two would break one of these rows.
       post(p).DR5R20 = Mean(0.2);
       post(p).R20.reset();
     },
     "RDELTA_GT_ULN_POST", false},
    {"POST X5 below LLN", [](auto& p) { post(p).X5 = Mean(-0.3); }, "XLOW_LT_LLN_POST", true},
    {"POST AX5 above ULN", [](auto& p) { post(p).Ax5 = Mean(2.0); }, "AX_GT_ULN_POST", true},
};

TEST(FotFindingsTest, EachFindingFollowsItsLimitAndPresenceRules) {
  for (const FindingCase& c : kFindingCases) {
    // Built anew for each row, so one row's edits cannot reach the next.
    FotReportParameters p = NormalFot();
    c.change(p);
    TransitionTable f = CalculateFotCriteria(p);
    EXPECT_EQ(valueOf(f, c.finding), c.expected) << c.name;
    EXPECT_EQ(f.at(c.finding).Result.Factors.Fot, Flags{c.expected}) << c.name;
  }
}

// ---- transitions ----

TEST(TransitionsTest, AlwaysMadeWhateverThereIs) {
  // With no input at all, four decisions still exist. GLOBAL_END has to be among them, since the
  // walk ends through it whenever another decision is missing.
  TransitionTable t = CalculateTransitions(std::nullopt, std::nullopt, std::nullopt, Adult());
  EXPECT_EQ(t.size(), 4u);
  EXPECT_EQ(valueOf(t, "GLOBAL_END"), true);
  // GLOBAL_END is true without any factor list, whereas the false ROUTING_1 below carries one
  // flag.
  EXPECT_FALSE(t.at("GLOBAL_END").Result.Factors.Global.has_value());
  EXPECT_EQ(valueOf(t, "ROUTING_1"), false);
  EXPECT_EQ(t.at("ROUTING_1").Result.Factors.Global, Flags{false});
  EXPECT_EQ(valueOf(t, "ROUTING_2"), false);
  EXPECT_EQ(valueOf(t, "SPIRO_PRE_1"), false);
  EXPECT_EQ(t.at("SPIRO_PRE_1").Result.Factors.Spiro, Flags{false});
}

TEST(TransitionsTest, RoutingFollowsProcessableFotAndSpirometryTrials) {
  FotReportParameters fot = NormalFot();
  SpiroReportParameters spiro = NormalSpiro();
  TransitionTable t = transitionsOf(fot, spiro);
  EXPECT_EQ(valueOf(t, "ROUTING_1"), true);
  EXPECT_EQ(valueOf(t, "ROUTING_2"), true);

  // This also makes transitionsOf pass no findings, which is why the PRE group is gone from the
  // table below.
  fot.Metrics.Pre->Processable = false;
  spiro.Metrics.Pre->NumberOfTrials = 0;
  t = transitionsOf(fot, spiro);
  EXPECT_EQ(valueOf(t, "ROUTING_1"), false);
  EXPECT_EQ(valueOf(t, "ROUTING_2"), false);
  // PRE metrics are there, so the FOT routing decision is made, false; without findings
  // nothing of the FOT PRE group is.
  EXPECT_EQ(valueOf(t, "FOT_PRE_1"), false);
  // This name is a finding that reappears among the transitions, so it can only be there when
  // findings were passed in.
  EXPECT_EQ(valueOf(t, "FOT_PRE_IRREGULAR"), std::nullopt);
  // Its value depends on the patient's age alone, but it is made as part of the FOT PRE group and
  // disappears with it.
  EXPECT_EQ(valueOf(t, "AGE_PRE_1"), std::nullopt);
}

TEST(TransitionsTest, FotPreOneIsTrueForAnyGradeOfProcessableMetrics) {
  FotReportParameters fot = NormalFot();
  // Any grade will do for PRE, even F. POST differs: there an F makes FOT_POST_1 false, as
  // FotPostGroupDecisions shows.
  fot.Grading->Pre = "F";
  EXPECT_EQ(valueOf(transitionsOf(fot, std::nullopt), "FOT_PRE_1"), true);
  // Without a grade FOT_PRE_1 is still made, as false, but the decisions behind it are not.
  fot.Grading->Pre.reset();
  TransitionTable t = transitionsOf(fot, std::nullopt);
  EXPECT_EQ(valueOf(t, "FOT_PRE_1"), false);
  EXPECT_EQ(valueOf(t, "FOT_PRE_2"), std::nullopt) << "the PRE group needs the PRE grade";
}

// The mend: all-acceptable trials (none merely usable) lead on to spirometry as well.
TEST(TransitionsTest, SpiroPreOneCountsAcceptableAndUsableTrialsTogether) {
  struct Case {
    int64_t pre_acceptable, pre_usable;
    // When unset, no POST is added at all, which differs from a POST with zero trials.
    std::optional<std::pair<int64_t, int64_t>> post;  // acceptable, usable
    bool expected;
  };
  // The expected value is true as soon as one of the four counts is above zero. In {0, 0} with
  // POST {2, 0}, PRE contributes nothing and the two acceptable POST trials decide it alone.
  const Case cases[] = {
      {3, 0, std::nullopt, true},
      {0, 1, std::nullopt, true},
      {2, 1, std::nullopt, true},
      {0, 0, std::nullopt, false},
      {0, 0, std::pair<int64_t, int64_t>{2, 0}, true},
      {0, 0, std::pair<int64_t, int64_t>{0, 1}, true},
      {0, 0, std::pair<int64_t, int64_t>{0, 0}, false},
  };
  for (const Case& c : cases) {
    SpiroReportParameters spiro = NormalSpiro();
    spiro.Metrics.Pre->NumberOfTrialsAcceptable = c.pre_acceptable;
    spiro.Metrics.Pre->NumberOfTrialsUsable = c.pre_usable;
    if (c.post) {
      // Has to come before the two assignments, which dereference the POST metrics it creates.
      AddSpiroPost(spiro, "A", "A", 0.0, 0.0);
      spiro.Metrics.Post->NumberOfTrialsAcceptable = c.post->first;
      spiro.Metrics.Post->NumberOfTrialsUsable = c.post->second;
    }
    TransitionTable t = transitionsOf(std::nullopt, spiro);
    EXPECT_EQ(valueOf(t, "SPIRO_PRE_1"), c.expected)
        << c.pre_acceptable << "/" << c.pre_usable << (c.post ? " with POST" : "");
    EXPECT_EQ(t.at("SPIRO_PRE_1").Result.Factors.Spiro, Flags{c.expected});
  }
  // Missing PRE metrics still give a decision, false, and not a gap in the table.
  SpiroReportParameters no_pre = NormalSpiro();
  no_pre.Metrics.Pre.reset();
  EXPECT_EQ(valueOf(transitionsOf(std::nullopt, no_pre), "SPIRO_PRE_1"), false);
}

TEST(TransitionsTest, AgeBelowFourteenIsAChild) {
  // The limit itself is not a child: 14.0 gives false and 13.9 gives true.
  for (auto [age, child] : {std::pair{14.0, false}, {13.9, true}, {6.0, true}, {70.0, false}}) {
    TransitionTable t = transitionsOf(NormalFot(), std::nullopt, PatientAged(age));
    EXPECT_EQ(valueOf(t, "AGE_PRE_1"), child) << age;
    EXPECT_EQ(valueOf(t, "AGE_POST_1"), child) << age;
    EXPECT_FALSE(t.at("AGE_PRE_1").Result.Factors.Fot.has_value());
  }
}

TEST(TransitionsTest, FotPreGroupCarriesTheFactorsOfEachDecision) {
  // The two findings set here give FOT_PRE_2 alternating flags, so swapping any two neighbouring
  // positions would fail the check below.
  FotReportParameters fot = NormalFot();
  pre(fot).R5 = Mean(0.6);   // RLOW
  pre(fot).X5 = Mean(-0.3);  // XLOW
  TransitionTable t = transitionsOf(fot, std::nullopt);
  EXPECT_EQ(valueOf(t, "FOT_PRE_IRREGULAR"), false);
  EXPECT_EQ(valueOf(t, "FOT_PRE_2"), false);
  // Not RDELTA, not RLOW, not RHIGH, not XLOW, not AX.
  EXPECT_EQ(t.at("FOT_PRE_2").Result.Factors.Fot, (Flags{true, false, true, false, true}));
  EXPECT_EQ(valueOf(t, "FOT_PRE_2a"), false);
  EXPECT_EQ(valueOf(t, "FOT_PRE_3"), false);
  EXPECT_EQ(valueOf(t, "FOT_PRE_3a"), true) << "XLOW alone decides it";
  // Factors need not list everything that decided the value: here the value is true while its only
  // flag is false. Don't derive one from the other.
  EXPECT_EQ(t.at("FOT_PRE_3a").Result.Factors.Fot, Flags{false}) << "only the RDELTA flag";
  EXPECT_EQ(valueOf(t, "FOT_PRE_4"), false);
  EXPECT_EQ(valueOf(t, "FOT_PRE_5"), true);
  EXPECT_EQ(valueOf(t, "FOT_PRE_6"), true);
  // One true flag of the two is enough for this decision to be true.
  EXPECT_EQ(t.at("FOT_PRE_6").Result.Factors.Fot, (Flags{true, false}));
  EXPECT_EQ(valueOf(t, "FOT_PRE_7"), true);
  EXPECT_EQ(t.at("FOT_PRE_7").Result.Factors.Fot, (Flags{true, true}));
  EXPECT_EQ(valueOf(t, "FOT_POST_1"), false) << "no POST grade";
}

TEST(TransitionsTest, WithoutFotPostItemsNoFotPostDecisionExists) {
  TransitionTable t = transitionsOf(NormalFot(), NormalSpiro());
  // This one is made even without POST data, as false; the later POST decisions are missing from
  // the table instead. That includes SPIRO_POST_5 and SPIRO_POST_6, although spirometry is
  // supplied here.
  EXPECT_EQ(valueOf(t, "FOT_POST_1"), false);
  for (const char* n : {"FOT_POST_2", "FOT_POST_3", "FOT_POST_4", "FOT_POST_5", "FOT_POST_6",
                        "FOT_POST_7", "FOT_POST_8", "SPIRO_POST_5", "SPIRO_POST_6"}) {
    EXPECT_EQ(valueOf(t, n), std::nullopt) << n;
  }
}

TEST(TransitionsTest, FotPostGroupNeedsAtLeastOneChangeOfR5X5OrAx5) {
  FotReportParameters fot = NormalFot();
  // The three unset arguments leave the R5, X5 and AX5 changes empty, while the PrePost entry
  // itself exists and can be filled below.
  AddFotPost(fot, "B", std::nullopt, std::nullopt, std::nullopt);
  fot.Diff.PrePost->R20 = 50;  // not one of the three
  TransitionTable t = transitionsOf(fot, std::nullopt);
  // Grade B is enough for FOT_POST_1, so the missing FOT_POST_3 is due to the changes and not to
  // the grade.
  EXPECT_EQ(valueOf(t, "FOT_POST_1"), true);
  EXPECT_EQ(valueOf(t, "FOT_POST_3"), std::nullopt);

  // Only the X5 change: the group is made and the bronchodilator response rests on it alone.
  for (auto [x5, response] : {std::pair{60.0, true}, {50.0, false}, {-30.0, false}}) {
    fot.Diff.PrePost->X5 = x5;
    t = transitionsOf(fot, std::nullopt);
    // The X5 limit is strict: 60 is a response and exactly 50 is not.
    EXPECT_EQ(valueOf(t, "FOT_POST_6"), response) << x5;
    // Absent changes count as false flags and are not left out, so X5 keeps the middle position of
    // three.
    EXPECT_EQ(t.at("FOT_POST_6").Result.Factors.Fot, (Flags{false, response, false}));
    // Of the three values only -30 lies below -20. These flags go to FotBd, while those of
    // FOT_POST_6 go to Fot.
    EXPECT_EQ(valueOf(t, "FOT_POST_3"), x5 < -20) << x5;
    EXPECT_EQ(t.at("FOT_POST_3").Result.Factors.FotBd, (Flags{false, x5 < -20, false}));
  }
}

TEST(TransitionsTest, FotPostGroupDecisions) {
  FotReportParameters fot = NormalFot();
  // The changes are R5 45, X5 10 and AX5 81. Only the X5 one falls short of its limit, which gives
  // the flags true, false, true for FOT_POST_6.
  AddFotPost(fot, "C", 45.0, 10.0, 81.0);
  post(fot).R5 = Mean(0.6);  // RLOW_GT_ULN_POST
  TransitionTable t = transitionsOf(fot, std::nullopt);
  EXPECT_EQ(valueOf(t, "FOT_POST_6"), true);
  EXPECT_EQ(t.at("FOT_POST_6").Result.Factors.Fot, (Flags{true, false, true}));
  EXPECT_EQ(valueOf(t, "FOT_POST_5"), false);
  // The second position is the negated R5 finding, false because the POST R5 mean was raised above
  // its limit.
  EXPECT_EQ(t.at("FOT_POST_5").Result.Factors.Fot, (Flags{true, false, true, true, true}));
  EXPECT_EQ(valueOf(t, "FOT_POST_3"), false);
  EXPECT_EQ(valueOf(t, "FOT_POST_2"), true);
  EXPECT_EQ(t.at("FOT_POST_2").Result.Factors.FotBd, Flags{true});
  EXPECT_EQ(valueOf(t, "FOT_POST_8"), true) << "FOT_PRE_2: the PRE means are normal";
  // Its first condition is the PRE routing decision, true whenever the walk gets here, so
  // FOT_POST_4 is false even with every POST mean normal.
  post(fot).R5 = Mean(0.3);
  t = transitionsOf(fot, std::nullopt);
  EXPECT_EQ(valueOf(t, "FOT_POST_5"), true);
  EXPECT_EQ(valueOf(t, "FOT_POST_4"), false);
  EXPECT_EQ(t.at("FOT_POST_4").Result.Factors.Fot, (Flags{false, true, true, true, true}));

  // Grade C passed above, F does not. FOT_POST_2 turns false but stays in the table, because the
  // group depends on the changes and those are still there.
  fot.Grading->Post = "F";
  t = transitionsOf(fot, std::nullopt);
  EXPECT_EQ(valueOf(t, "FOT_POST_1"), false);
  EXPECT_EQ(valueOf(t, "FOT_POST_2"), false);
}

TEST(TransitionsTest, SpirometryPostGradesValidNeedsBothGradesNotFailed) {
  struct Case {
    std::optional<std::string> fev1, fvc;
    // In order: POST grading present, FEV1 graded, FVC graded, FEV1 not failed, FVC not failed. An
    // absent grade clears two flags, its "graded" and its "not failed": A without FVC gives true,
    // true, false, true, false.
    Flags parts;
  };
  const Case cases[] = {
      {"A", "B", {true, true, true, true, true}},
      {"F", "B", {true, true, true, false, true}},
      {"A", std::nullopt, {true, true, false, true, false}},
      {std::nullopt, std::nullopt, {true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    FotReportParameters fot = NormalFot();
    AddFotPost(fot, "B", 5.0, 5.0, 5.0);
    SpiroReportParameters spiro = NormalSpiro();
    AddSpiroPost(spiro, "A", "A", 5.0, 5.0);
    // Replaces the grading set by AddSpiroPost. Even with both grades empty the grading itself is
    // present, so the first flag stays true in the last row.
    spiro.Grading->Post = SpiroGrading{c.fev1, c.fvc};
    TransitionTable t = transitionsOf(fot, spiro);
    const bool valid = c.parts == Flags(5, true);
    for (const char* n : {"FOT_POST_7", "SPIRO_POST_5", "SPIRO_POST_1", "SPIRO_POST_2"}) {
      SCOPED_TRACE(n);
      EXPECT_EQ(valueOf(t, n), valid);
      const PIFactors& f = t.at(n).Result.Factors;
      // The same five flags are stored under Fot for FOT_POST_7 and under Spiro for the other
      // three. The std::string makes this compare characters, not pointers.
      EXPECT_EQ(std::string(n) == "FOT_POST_7" ? f.Fot : f.Spiro, c.parts);
    }
  }
  // No spirometry at all: all five parts false.
  FotReportParameters fot = NormalFot();
  AddFotPost(fot, "B", 5.0, 5.0, 5.0);
  TransitionTable t = transitionsOf(fot, std::nullopt);
  // FOT_POST_7 belongs to the FOT POST group, so it is made without spirometry; SPIRO_POST_1 is
  // not.
  EXPECT_EQ(t.at("FOT_POST_7").Result.Factors.Fot, Flags(5, false));
  EXPECT_EQ(valueOf(t, "SPIRO_POST_1"), std::nullopt);
}

TEST(TransitionsTest, SpiroPostSixNeedsPostMetricsAndReferences) {
  FotReportParameters fot = NormalFot();
  AddFotPost(fot, "B", 5.0, 5.0, 5.0);
  SpiroReportParameters spiro = NormalSpiro();
  EXPECT_EQ(valueOf(transitionsOf(fot, spiro), "SPIRO_POST_6"), std::nullopt) << "no POST";
  AddSpiroPost(spiro, "A", "A", 5.0, 5.0);
  TransitionTable t = transitionsOf(fot, spiro);
  EXPECT_EQ(valueOf(t, "SPIRO_POST_6"), true);
  EXPECT_EQ(t.at("SPIRO_POST_6").Result.Factors.SpiroDev, Flags{true});
  EXPECT_FALSE(t.at("SPIRO_POST_6").Result.Factors.Spiro.has_value());
  // FVC has to be above the limit, so a value equal to it gives false.
  spiro.Metrics.Post->Fvc = kFvcLln;
  EXPECT_EQ(valueOf(transitionsOf(fot, spiro), "SPIRO_POST_6"), false) << "at the LLN";
  // A missing FVC falls back to true, whereas missing references, below, remove the decision
  // altogether.
  spiro.Metrics.Post->Fvc.reset();
  EXPECT_EQ(valueOf(transitionsOf(fot, spiro), "SPIRO_POST_6"), true) << "not decidable";
  spiro.References.reset();
  EXPECT_EQ(valueOf(transitionsOf(fot, spiro), "SPIRO_POST_6"), std::nullopt);
}

TEST(TransitionsTest, SpirometryPreDecisions) {
  struct Case {
    const char* name;
    void (*change)(SpiroReportParameters&);
    // pre_4 is also the expected value of SPIRO_PRE_5 and the single flag of SPIRO_PRE_4.
    bool pre_2, pre_3, pre_4;
  };
  // The measured ratio is a percentage and its limit a fraction: 65 counts as 0.65, which is under
  // 0.70 and gives false, while 72 gives true. Exactly 70 gives false, so the ratio must exceed
  // the limit.
  const Case cases[] = {
      {"normal", [](auto&) {}, true, true, true},
      {"ratio 65 against 0.70", [](auto& s) { s.Metrics.Pre->RFev1Fvc = 65; }, true, false, true},
      {"ratio 72 against 0.70", [](auto& s) { s.Metrics.Pre->RFev1Fvc = 72; }, true, true, true},
      {"ratio exactly at the limit", [](auto& s) { s.Metrics.Pre->RFev1Fvc = 70; }, true, false,
       true},
      {"ratio absent",
       [](auto& s) {
         // With no ratio SPIRO_PRE_3 falls back to true. The low FVC set next makes SPIRO_PRE_4
         // false, so the two decisions are seen to be independent.
         s.Metrics.Pre->RFev1Fvc.reset();
         s.Metrics.Pre->Fvc = 2;
       },
       true, true, false},
      {"no references",
       [](auto& s) {
         // Without limits even a ratio of 30 counts as normal: both comparisons fall back to true.
         s.References.reset();
         s.Metrics.Pre->RFev1Fvc = 30;
       },
       true, true, true},
      {"FVC at the LLN", [](auto& s) { s.Metrics.Pre->Fvc = kFvcLln; }, true, true, false},
      {"FEV1 failed", [](auto& s) { s.Grading->Pre->Fev1 = "F"; }, false, true, true},
      {"FVC grade absent", [](auto& s) { s.Grading->Pre->Fvc.reset(); }, false, true, true},
      {"no PRE grading", [](auto& s) { s.Grading->Pre.reset(); }, false, true, true},
  };
  for (const Case& c : cases) {
    SpiroReportParameters spiro = NormalSpiro();
    c.change(spiro);
    TransitionTable t = transitionsOf(std::nullopt, spiro);
    EXPECT_EQ(valueOf(t, "SPIRO_PRE_2"), c.pre_2) << c.name;
    EXPECT_EQ(valueOf(t, "SPIRO_PRE_3"), c.pre_3) << c.name;
    EXPECT_EQ(valueOf(t, "SPIRO_PRE_4"), c.pre_4) << c.name;
    EXPECT_EQ(valueOf(t, "SPIRO_PRE_5"), c.pre_4) << c.name;
    EXPECT_EQ(t.at("SPIRO_PRE_4").Result.Factors.Spiro, Flags{c.pre_4}) << c.name;
  }
  SpiroReportParameters failed = NormalSpiro();
  // FEV1 comes first in the flags and FVC second, so the failed FEV1 gives false, true.
  failed.Grading->Pre = SpiroGrading{"F", "A"};
  EXPECT_EQ(transitionsOf(std::nullopt, failed).at("SPIRO_PRE_2").Result.Factors.Spiro,
            (Flags{false, true}));
  SpiroReportParameters ungraded = NormalSpiro();
  // Dropping the whole grading removes SPIRO_PRE_2, whereas dropping only its PRE part, as in the
  // last row above, leaves it false.
  ungraded.Grading.reset();
  EXPECT_EQ(valueOf(transitionsOf(std::nullopt, ungraded), "SPIRO_PRE_2"), std::nullopt);
}

TEST(TransitionsTest, SpirometryResponseNeedsBothFev1GradesAndTheChanges) {
  SpiroReportParameters spiro = NormalSpiro();
  AddSpiroPost(spiro, "A", "B", 12.0, 10.0);
  TransitionTable t = transitionsOf(std::nullopt, spiro);
  EXPECT_EQ(valueOf(t, "SPIRO_POST_3"), false) << "FVC change of exactly 10";
  EXPECT_EQ(valueOf(t, "SPIRO_POST_4"), true);
  // A missing change gives false, just as one that is too small does. The edits add up from here
  // on.
  spiro.Diff.PrePost->FvcPercent.reset();
  EXPECT_EQ(valueOf(transitionsOf(std::nullopt, spiro), "SPIRO_POST_3"), false);
  // A missing grade weighs more than a missing change: the decision is no longer made at all.
  spiro.Grading->Post->Fev1.reset();
  EXPECT_EQ(valueOf(transitionsOf(std::nullopt, spiro), "SPIRO_POST_4"), std::nullopt);
}

}  // namespace
}  // namespace pyra::report::interpretation
