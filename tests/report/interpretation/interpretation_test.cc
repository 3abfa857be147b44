/*
 * Runs the interpretation on hand-made FOT and spirometry parameters and checks both the walk
 * through the decision states and the record made from it. Means, grades and changes decide the
 * path; the states on it supply sentences, codes, the action and the criteria, while severity,
 * quality and the bronchodilator response are worked out beside it. Later tests cover what the
 * record says when a test could not be read. The reachability tests compare the walks with the
 * state definitions, so a changed state or transition also needs changes to the scenarios here.
 */
#include "report/interpretation/interpretation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "report/interpretation/params.h"
#include "report/interpretation/tables.h"
#include "report/interpretation/transitions.h"
#include "report/interpretation/walk.h"

namespace pyra::report::interpretation {
namespace {

using namespace testing;  // NOLINT
using Texts = std::vector<std::string>;

// Fails the running test if the call fails or reports errors, and then hands back an empty record,
// so that the caller's checks go on without touching a missing result.
report::PhysiologicalInterpretation interpret(const std::optional<FotReportParameters>& fot,
                                              const std::optional<SpiroReportParameters>& spiro,
                                              const model::Patient& patient = Adult(),
                                              const std::string& locale = "en-us") {
  auto r =
      PhysiologicalInterpretation(fot, spiro, nullptr, std::nullopt, ReportLocale(locale), patient);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
  EXPECT_TRUE(r.ok() && r->Errors.empty());
  return r.ok() ? *r : report::PhysiologicalInterpretation{};
}

// The whole walk, start and end included.
Texts fullPath(const std::optional<FotReportParameters>& fot,
               const std::optional<SpiroReportParameters>& spiro, const model::Patient& patient) {
  // Findings are computed only from a processable PRE phase; otherwise the transitions receive
  // none. The table goes in as an optional because an absent table differs from one with false
  // entries.
  std::optional<TransitionTable> findings;
  if (fot && fot->Metrics.Pre && fot->Metrics.Pre->Processable)
    findings = CalculateFotCriteria(*fot);
  auto states = LoadStateDefinitions();
  EXPECT_TRUE(states.ok());
  if (!states.ok()) return {};
  return WalkStates(*states, CalculateTransitions(fot, spiro, findings, patient));
}

Texts codes(const std::vector<PIState>& states) {
  Texts out;
  // A state without a code becomes "-", so the list keeps one entry per state and positions still
  // match.
  for (const PIState& s : states) out.push_back(s.Code.value_or("-"));
  return out;
}
Texts ids(const std::vector<PIState>& states) {
  Texts out;
  for (const PIState& s : states) out.push_back(s.Id);
  return out;
}
Texts sentences(const report::PhysiologicalInterpretation& r) {
  Texts out;
  for (const PIInterpretation& s : r.Conclusion.Interpretation) out.push_back(s.Value);
  return out;
}

// The shipped English texts of a state.
const PILocalizedState& english(const std::string& id) {
  // Translated once and kept for the rest of the run, so the references handed out stay valid.
  static const PILocalizedStates texts = Translate(ReportLocale("en"));
  return *texts.at(id);
}
std::string englishConclusion(const std::string& id) {
  // The state must have a conclusion with at least one sentence, and its first sentence is taken.
  // States without texts, such as FOT_POST_8_FALSE, cannot be asked for.
  return english(id).Conclusion->Interpretation.at(0).Value;
}

// Inputs that move a normal visit to one finding or another.
void rlow(FotReportParameters& f) { f.Metrics.Pre->Mean.R5 = Mean(0.60); }
// Despite the names, rlow raises R5 above its upper limit, while this puts X5 below its lower one.
// Both set the mean alone; the z-scores stay as NormalFot made them.
void xlow(FotReportParameters& f) { f.Metrics.Pre->Mean.X5 = Mean(-0.30); }

TEST(PhysiologicalInterpretationTest, NormalSpirometryPreOnly) {
  auto r = interpret(std::nullopt, NormalSpiro());
  EXPECT_EQ(r.Path, (Texts{"ROUTING_1_FALSE", "ROUTING_2_TRUE", "SPIRO_PRE_2_TRUE",
                           "SPIRO_PRE_3_TRUE", "SPIRO_PRE_5_TRUE"}));
  // The record's path leaves out the start and end states, so the closing state can be seen only
  // in the full walk.
  EXPECT_EQ(fullPath(std::nullopt, NormalSpiro(), Adult()).back(), "GLOBAL_END_TRUE");
  EXPECT_EQ(r.FinalState, "SPIRO_PRE_5_TRUE");
  EXPECT_EQ(r.FinalLevel, "PRE");
  EXPECT_TRUE(r.IsFinalAction);
  EXPECT_FALSE(r.IsWarning);
  EXPECT_EQ(ids(r.States), Texts{"SPIRO_PRE_5_TRUE"});
  EXPECT_EQ(codes(r.States), Texts{"N"});
  ASSERT_TRUE(r.State);
  EXPECT_EQ(r.State->Id, "SPIRO_PRE_5_TRUE");
  EXPECT_EQ(sentences(r), Texts{englishConclusion("SPIRO_PRE_5_TRUE")});
  EXPECT_EQ(r.Action, english("SPIRO_PRE_5_TRUE").Action);
  EXPECT_TRUE(r.PlotDetails);
  EXPECT_FALSE(r.BdResponse.has_value());
  EXPECT_EQ(r.Quality, "A");
  // Criteria holds what the states on the path name, OtherCriteria what was met besides. This path
  // names none, so the first is absent, while the second shows that spirometry was evaluated.
  EXPECT_FALSE(r.Criteria.Fot.has_value());
  EXPECT_FALSE(r.Criteria.Spiro.has_value());
  EXPECT_EQ(r.OtherCriteria.Spiro, Texts{}) << "evaluated, nothing met";
  EXPECT_FALSE(r.OtherCriteria.Fot.has_value());
  ASSERT_TRUE(r.Severity.Pre.Spiro.has_value());
  EXPECT_EQ(r.Severity.Pre.Spiro->Grade, 0);
  EXPECT_FALSE(r.Severity.Pre.Fot.has_value());
  EXPECT_FALSE(r.Severity.Post.Spiro.has_value());
  EXPECT_TRUE(r.Conclusion.LocTags.empty());
}

TEST(PhysiologicalInterpretationTest, NormalFotPreOnlyAdult) {
  auto r = interpret(NormalFot(), std::nullopt);
  EXPECT_EQ(r.Path,
            (Texts{"ROUTING_1_TRUE", "FOT_PRE_1_TRUE", "FOT_PRE_IRREGULAR_FALSE", "AGE_PRE_1_FALSE",
                   "FOT_PRE_2_TRUE", "FOT_PRE_2a_FALSE", "SPIRO_PRE_1_FALSE"}));
  // The walk goes on to SPIRO_PRE_1_FALSE, but that state is not a final one, so the last final
  // state passed before it stands. FinalState and the end of the path therefore need not agree.
  EXPECT_EQ(r.FinalState, "FOT_PRE_2a_FALSE");
  EXPECT_EQ(codes(r.States), Texts{"NR"});
  EXPECT_FALSE(r.IsFinalAction);
  EXPECT_EQ(r.Action, english("FOT_PRE_2a_FALSE").Action);
  EXPECT_NE(r.Action.find("#SMOKER#"), std::string::npos) << "the renderer fills it";
  EXPECT_EQ(r.Quality, "B");
}

TEST(PhysiologicalInterpretationTest, ChildWithNormalFotPreAndNoPost) {
  auto r = interpret(NormalFot(), std::nullopt, PatientAged(10));
  // An age under 14 turns the walk at AGE_PRE_1 to the children's branch, which ends here without
  // asking for spirometry.
  EXPECT_EQ(fullPath(NormalFot(), std::nullopt, PatientAged(10)),
            (Texts{"GLOBAL_START", "ROUTING_1_TRUE", "FOT_PRE_1_TRUE", "FOT_PRE_IRREGULAR_FALSE",
                   "AGE_PRE_1_TRUE", "FOT_PRE_7_FALSE", "GLOBAL_END_TRUE"}))
      << "FOT_POST_2 does not exist without POST items";
  EXPECT_EQ(r.FinalState, "FOT_PRE_7_FALSE");
  EXPECT_TRUE(r.IsFinalAction);
  EXPECT_EQ(codes(r.States), Texts{"NR"});
}

// PRE R5 high only, POST R5 still high, R5 up by 45 percent and nothing worse.
TEST(PhysiologicalInterpretationTest, BronchodilatorResponseOverrulesThePreConclusion) {
  FotReportParameters fot = NormalFot();
  rlow(fot);
  // The change of 45 percent is taken as given. Means of 0.60 and 0.50 would make about 17
  // percent, so the response is not recomputed from them.
  AddFotPost(fot, "B", 45.0, 10.0, 10.0);
  fot.Metrics.Post->Mean.R5 = Mean(0.50);
  auto r = interpret(fot, std::nullopt);
  EXPECT_EQ(fullPath(fot, std::nullopt, Adult()),
            (Texts{"GLOBAL_START", "ROUTING_1_TRUE", "FOT_PRE_1_TRUE", "FOT_PRE_IRREGULAR_FALSE",
                   "AGE_PRE_1_FALSE", "FOT_PRE_2_FALSE", "FOT_PRE_3_FALSE", "FOT_PRE_4_FALSE",
                   "FOT_PRE_5_TRUE", "FOT_POST_1_TRUE", "FOT_POST_3_FALSE", "FOT_POST_4_FALSE",
                   "FOT_POST_5_FALSE", "FOT_POST_6_TRUE", "FOT_POST_8_FALSE", "GLOBAL_END_TRUE"}));
  EXPECT_EQ(r.Path.size(), 14u);
  // The sentence of FOT_PRE_5_TRUE is replaced by the one of the response, yet States below still
  // lists both states with their codes.
  EXPECT_EQ(sentences(r), Texts{englishConclusion("FOT_POST_6_TRUE")});
  EXPECT_EQ(r.State->Id, "FOT_POST_6_TRUE");
  EXPECT_EQ(ids(r.States), (Texts{"FOT_PRE_5_TRUE", "FOT_POST_6_TRUE"}));
  EXPECT_EQ(codes(r.States), (Texts{"PCO", "PO"}));
  EXPECT_EQ(r.BdResponse, true);
  // The last final state on the path has no texts. State, the sentence and the action therefore
  // come from FOT_POST_6_TRUE, while FinalState and its level name this one.
  EXPECT_EQ(r.FinalState, "FOT_POST_8_FALSE");
  EXPECT_EQ(r.FinalLevel, "POST");
  EXPECT_TRUE(r.IsFinalAction);
  EXPECT_EQ(r.Action, english("FOT_POST_6_TRUE").Action);
  EXPECT_EQ(r.Criteria.Fot, Texts{"R5>95P"});
  EXPECT_EQ(r.Quality, "B");
  // The bronchodilator criteria are reported whole; the positive verdict only without a
  // response on the path.
  EXPECT_EQ(r.OtherCriteria.FotBd, (Texts{"R5>40%", "X5<50%", "AX5<80%"}));
  EXPECT_FALSE(r.OtherCriteria.FotBdPositive);
  EXPECT_FALSE(r.Criteria.FotBd.has_value());
}

// Worked by hand: R5 above its ULN and X5 below its LLN, no POST, no spirometry.
TEST(PhysiologicalInterpretationTest, FotPreWithHighR5AndLowX5) {
  FotReportParameters fot = NormalFot();
  rlow(fot);
  xlow(fot);
  auto r = interpret(fot, std::nullopt);
  EXPECT_EQ(r.Path,
            (Texts{"ROUTING_1_TRUE", "FOT_PRE_1_TRUE", "FOT_PRE_IRREGULAR_FALSE", "AGE_PRE_1_FALSE",
                   "FOT_PRE_2_FALSE", "FOT_PRE_3_FALSE", "FOT_PRE_4_FALSE", "FOT_PRE_5_TRUE",
                   "FOT_POST_1_FALSE", "SPIRO_PRE_1_FALSE"}));
  // The two states after it only find that there is no POST phase and no spirometry, so they do
  // not take over as the final state.
  EXPECT_EQ(r.FinalState, "FOT_PRE_5_TRUE");
  EXPECT_EQ(codes(r.States), Texts{"PCO"});
  EXPECT_EQ(r.Criteria.Fot, Texts{"R5>95P"});
  EXPECT_EQ(r.OtherCriteria.Fot, Texts{"X5<5P"}) << "met, not named by the path";
  EXPECT_FALSE(r.OtherCriteria.FotBd.has_value());
  EXPECT_EQ(r.Quality, "B");
  EXPECT_EQ(sentences(r), Texts{englishConclusion("FOT_PRE_5_TRUE")});
  // The placeholder is still in the text, so the record carries no finished severity wording here.
  EXPECT_NE(sentences(r)[0].find("#SEVERITY.ACC#"), std::string::npos);
  EXPECT_FALSE(r.BdResponse.has_value());
}

// Worked by hand: FEV1/FVC 60 percent against a limit of 0.70, z-score -3.
TEST(PhysiologicalInterpretationTest, SpirometryPreWithALowRatio) {
  SpiroReportParameters spiro = NormalSpiro();
  spiro.Metrics.Pre->RFev1Fvc = 60;
  spiro.Zscores.Pre->RFev1Fvc = Z(-3.0);
  spiro.Zscores.Pre->Fev1 = Z(-1.0);
  auto r = interpret(std::nullopt, spiro);
  EXPECT_EQ(r.Path, (Texts{"ROUTING_1_FALSE", "ROUTING_2_TRUE", "SPIRO_PRE_2_TRUE",
                           "SPIRO_PRE_3_FALSE", "SPIRO_PRE_4_TRUE", "SPIRO_POST_2_FALSE"}));
  EXPECT_EQ(fullPath(std::nullopt, spiro, Adult()).back(), "GLOBAL_END_TRUE");
  // SPIRO_POST_2_FALSE follows on the path because there is no POST phase; the final state remains
  // the one that names the finding.
  EXPECT_EQ(r.FinalState, "SPIRO_PRE_4_TRUE");
  EXPECT_EQ(codes(r.States), Texts{"O"});
  ASSERT_TRUE(r.Severity.Pre.Spiro.has_value());
  // -3.0 lies below -2.5 but not below -4, which makes grade 2. The FEV1 score of -1.0 meets no
  // threshold and adds no text.
  EXPECT_EQ(r.Severity.Pre.Spiro->Grade, 2);
  EXPECT_EQ(r.Severity.Pre.Spiro->Criteria, Texts{"ZS-FEV1/FVC<2.5"});
  // Inverted: the ratio criterion stands for the decision that went false.
  EXPECT_EQ(r.Criteria.Spiro, Texts{"FEV1/FVC<5P"});
  // The ratio is the one criterion met and the path already names it, so the remainder is present
  // and empty.
  EXPECT_EQ(r.OtherCriteria.Spiro, Texts{});
  EXPECT_EQ(r.Action, english("SPIRO_PRE_4_TRUE").Action);
}

TEST(PhysiologicalInterpretationTest, TheLowerSeverityIsOverruledByTheOtherKind) {
  struct Case {
    double fot_r5_z, spiro_fev1_z;
    std::optional<std::string> fot_overruled, spiro_overruled;
  };
  const Case cases[] = {
      {2.0, -3.0, "SPIRO", std::nullopt},       // grades 1 and 2
      {4.5, -2.0, std::nullopt, "FOT"},         // grades 3 and 1
      {0.0, -1.0, std::nullopt, std::nullopt},  // both 0
      {2.0, -2.0, std::nullopt, std::nullopt},  // both 1
  };
  // Both tests read as beyond their limits (a high R5, a low ratio), as their z-scores say;
  // a test read as normal would have grade 0 whatever its z-scores.
  for (const Case& c : cases) {
    FotReportParameters fot = NormalFot();
    // The mean and the z-score are set apart from each other and have to tell the same story: the
    // mean decides whether the test reads as normal, the z-score how severe it is.
    fot.Metrics.Pre->Mean.R5->Value = kR5Uln + 0.1;
    fot.Zscores.Pre->R5 = Z(c.fot_r5_z);
    SpiroReportParameters spiro = NormalSpiro();
    spiro.Metrics.Pre->RFev1Fvc = 60;
    // Only the FEV1 score carries the severity; the low ratio above is there so that the
    // spirometry does not read as normal.
    spiro.Zscores.Pre->Fev1 = Z(c.spiro_fev1_z);
    auto r = interpret(fot, spiro);
    ASSERT_TRUE(r.Severity.Pre.Fot && r.Severity.Pre.Spiro);
    // The test with the lower grade names the kind that outranks it. With equal grades neither
    // does, so the last two rows expect no entry on either side.
    EXPECT_EQ(r.Severity.Pre.Fot->OverRuledBy, c.fot_overruled) << c.fot_r5_z;
    EXPECT_EQ(r.Severity.Pre.Spiro->OverRuledBy, c.spiro_overruled) << c.spiro_fev1_z;
  }
  // POST is weighed apart from PRE, and a kind alone is never overruled.
  FotReportParameters fot = NormalFot();
  fot.Metrics.Pre->Mean.R5->Value = kR5Uln + 0.1;
  fot.Zscores.Pre->R5 = Z(2.0);
  AddFotPost(fot, "B", 0.0, 0.0, 0.0);
  fot.Zscores.Post->R5 = Z(3.0);
  SpiroReportParameters spiro = NormalSpiro();
  spiro.Metrics.Pre->RFev1Fvc = 60;
  spiro.Zscores.Pre->Fev1 = Z(-3.0);
  auto r = interpret(fot, spiro);
  // PRE compares FOT grade 1 with spirometry grade 2. POST has a FOT severity alone, so there is
  // nothing to outrank its grade 2.
  EXPECT_EQ(r.Severity.Pre.Fot->OverRuledBy, "SPIRO");
  EXPECT_EQ(r.Severity.Post.Fot->Grade, 2);
  EXPECT_FALSE(r.Severity.Post.Fot->OverRuledBy.has_value());
  EXPECT_FALSE(r.Severity.Post.Spiro.has_value());
}

// The mend: a normal FOT result leads on to spirometry whose trials are all fully
// acceptable; the usable count alone (0 here) would end the walk.
TEST(PhysiologicalInterpretationTest, FotNormalThenAllAcceptableSpirometryIsInterpreted) {
  SpiroReportParameters spiro = NormalSpiro();
  // These two checks pin the premise: if the normal parameters ever counted usable trials, the
  // test would pass without showing that acceptable trials are enough.
  ASSERT_EQ(spiro.Metrics.Pre->NumberOfTrialsUsable, 0);
  ASSERT_EQ(spiro.Metrics.Pre->NumberOfTrialsAcceptable, 3);
  auto r = interpret(NormalFot(), spiro);
  EXPECT_EQ(r.Path,
            (Texts{"ROUTING_1_TRUE", "FOT_PRE_1_TRUE", "FOT_PRE_IRREGULAR_FALSE", "AGE_PRE_1_FALSE",
                   "FOT_PRE_2_TRUE", "FOT_PRE_2a_FALSE", "SPIRO_PRE_1_TRUE", "SPIRO_PRE_2_TRUE",
                   "SPIRO_PRE_3_TRUE", "SPIRO_PRE_5_TRUE"}));
  EXPECT_EQ(r.FinalState, "SPIRO_PRE_5_TRUE");
  EXPECT_TRUE(r.IsFinalAction);
  // SPIRO_PRE_5_TRUE keeps the history: both conclusions are shown.
  EXPECT_EQ(sentences(r),
            (Texts{englishConclusion("FOT_PRE_2a_FALSE"), englishConclusion("SPIRO_PRE_5_TRUE")}));
  EXPECT_EQ(codes(r.States), (Texts{"NR", "N"}));
  // The letters come from both tests: "B" from the FOT and "A" from the spirometry.
  EXPECT_EQ(r.Quality, "A-B");

  // With neither usable nor acceptable trials the walk stops at the spirometry entrance, although
  // the grades and values are still there.
  spiro.Metrics.Pre->NumberOfTrialsAcceptable = 0;
  EXPECT_EQ(interpret(NormalFot(), spiro).Path.back(), "SPIRO_PRE_1_FALSE");
}

// SPIRO_POST_3_FALSE stands for "FVC not up" and says negative; FEV1 rose by 15 %, so the
// response the report shows is positive.
TEST(PhysiologicalInterpretationTest, SpirometryResponseOfTheChangesOutweighsANegativePath) {
  SpiroReportParameters spiro = NormalSpiro();
  spiro.Metrics.Pre->RFev1Fvc = 60;
  // A low ratio together with a low FVC takes the mixed branch through SPIRO_PRE_4_FALSE, where
  // the FVC change decides about the response.
  spiro.Metrics.Pre->Fvc = 3.0;
  AddSpiroPost(spiro, "A", "A", 15.0, 5.0);  // FEV1 up, FVC not
  auto r = interpret(std::nullopt, spiro);
  EXPECT_EQ(r.Path.back(), "SPIRO_POST_3_FALSE");
  // The path alone would say no, because FVC rose by only 5 percent. The FEV1 change of 15 is
  // above 10 and turns the reported response positive.
  EXPECT_EQ(r.BdResponse, true);
  EXPECT_EQ(r.OtherCriteria.SpiroBd, (Texts{"FEV1>10%", "FVC<=10%"}));
  EXPECT_TRUE(r.OtherCriteria.SpiroBdPositive);
  EXPECT_EQ(r.Criteria.Spiro, Texts{"FVC<5P"}) << "replaced at SPIRO_PRE_4_FALSE";
  EXPECT_EQ(r.OtherCriteria.Spiro, Texts{"FEV1/FVC<5P"});
}

TEST(PhysiologicalInterpretationTest, ExpiratoryFlowLimitationTag) {
  FotReportParameters fot = NormalFot();
  // Above the 0.25 at which the difference between inspiratory and expiratory X5 counts. The tag
  // is added without changing any other input.
  fot.Metrics.Pre->Mean.Dx5 = Mean(0.30);
  EXPECT_EQ(interpret(fot, std::nullopt).Conclusion.LocTags, Texts{"Diagnosis.Indications.EFL"});
  // Without a processable PRE phase no findings are computed, so the same difference of 0.30 no
  // longer produces the tag.
  fot.Metrics.Pre->Processable = false;  // no findings at all
  EXPECT_TRUE(interpret(fot, std::nullopt).Conclusion.LocTags.empty());
}

TEST(PhysiologicalInterpretationTest, TextsFollowTheLocale) {
  const std::string en = englishConclusion("SPIRO_PRE_5_TRUE");
  // A regional English locale gets the same texts as plain English, and "zh" below gets those of
  // "zh-cn".
  EXPECT_EQ(sentences(interpret(std::nullopt, NormalSpiro(), Adult(), "en-gb")), Texts{en});
  Texts zh = sentences(interpret(std::nullopt, NormalSpiro(), Adult(), "zh"));
  EXPECT_EQ(zh, Texts{Translate(ReportLocale("zh-cn"))["SPIRO_PRE_5_TRUE"]
                          ->Conclusion->Interpretation[0]
                          .Value});
  // Guards the comparison above, which would also pass if both Chinese locales fell back to the
  // English texts.
  EXPECT_NE(zh, Texts{en});
}

TEST(PhysiologicalInterpretationTest, NothingToInterpret) {
  auto r = interpret(std::nullopt, std::nullopt);
  EXPECT_EQ(r.Path, (Texts{"ROUTING_1_FALSE", "ROUTING_2_FALSE"}));
  EXPECT_EQ(r.FinalState, "ROUTING_2_FALSE");
  // ROUTING_2_FALSE counts as a final state but has nothing to show, so State is null and callers
  // have to test it before use.
  EXPECT_FALSE(r.State);
  EXPECT_FALSE(r.PlotDetails);
  EXPECT_EQ(r.Quality, "");
  EXPECT_FALSE(r.Severity.Pre.Fot || r.Severity.Pre.Spiro || r.Severity.Post.Fot ||
               r.Severity.Post.Spiro);
}

// ---- every state that inputs can reach ----

struct Scenario {
  const char* name;
  // Factories instead of values, so that a scenario's parameters are built when its turn comes and
  // none share an object.
  std::function<std::optional<FotReportParameters>()> fot;
  std::function<std::optional<SpiroReportParameters>()> spiro;
  double age;
  Texts path;  // without GLOBAL_START and the closing GLOBAL_END_TRUE
};

std::optional<FotReportParameters> noFot() { return std::nullopt; }
std::optional<SpiroReportParameters> noSpiro() { return std::nullopt; }

// FOT PRE with findings, and optionally a POST phase.
std::function<std::optional<FotReportParameters>()> fotWith(
    std::function<void(FotReportParameters&)> change) {
  // The change is captured by value, because the returned function is called long after the
  // argument is gone. It starts from fresh normal parameters on each call.
  return [change] {
    FotReportParameters f = NormalFot();
    change(f);
    return std::optional<FotReportParameters>(f);
  };
}
std::function<std::optional<SpiroReportParameters>()> spiroWith(
    std::function<void(SpiroReportParameters&)> change) {
  return [change] {
    SpiroReportParameters s = NormalSpiro();
    change(s);
    return std::optional<SpiroReportParameters>(s);
  };
}
void obstructed(SpiroReportParameters& s) { s.Metrics.Pre->RFev1Fvc = 60; }
// obstructed puts the ratio at 60 against a limit of 70; this adds a low FVC, which separates
// SPIRO_PRE_4_FALSE from SPIRO_PRE_4_TRUE. Neither touches the z-scores.
void mixed(SpiroReportParameters& s) {
  obstructed(s);
  s.Metrics.Pre->Fvc = 3.0;
}
// PRE R5 high; POST R5 still high with little change.
void persistent(FotReportParameters& f) {
  // The PRE mean leads into the branch for a high R5. The POST mean must be raised as well, or
  // FOT_POST_5 would find the patient back to normal, and changes of 5 percent stay below the
  // response thresholds.
  rlow(f);
  AddFotPost(f, "B", 5.0, 5.0, 5.0);
  f.Metrics.Post->Mean.R5 = Mean(0.60);
}

const Texts kFotStart = {"ROUTING_1_TRUE", "FOT_PRE_1_TRUE", "FOT_PRE_IRREGULAR_FALSE"};
// The steps that an adult takes with a high R5 while R20 and R5-R20 are within their limits: the
// earlier questions fail one by one until FOT_PRE_5 asks about R5.
const Texts kAdultHighR5 = {"AGE_PRE_1_FALSE", "FOT_PRE_2_FALSE", "FOT_PRE_3_FALSE",
                            "FOT_PRE_4_FALSE", "FOT_PRE_5_TRUE"};
// Shared by the spirometry scenarios without a FOT whose PRE grades are usable; a failed PRE grade
// leaves at SPIRO_PRE_2 instead.
const Texts kSpiroStart = {"ROUTING_1_FALSE", "ROUTING_2_TRUE", "SPIRO_PRE_2_TRUE"};

Texts join(std::initializer_list<Texts> parts) {
  Texts out;
  for (const Texts& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<Scenario>& scenarios() {
  // Built on the first call and kept. Each row is meant to add at least a turn that other rows do
  // not take, so removing one can leave a state unreached and fail the test below.
  static const std::vector<Scenario> all = {
      {"nothing", noFot, noSpiro, 45, {"ROUTING_1_FALSE", "ROUTING_2_FALSE"}},
      {"spirometry normal", noFot, spiroWith([](auto&) {}), 45,
       join({kSpiroStart, {"SPIRO_PRE_3_TRUE", "SPIRO_PRE_5_TRUE"}})},
      {"spirometry FVC low", noFot, spiroWith([](auto& s) { s.Metrics.Pre->Fvc = 3.0; }), 45,
       join({kSpiroStart, {"SPIRO_PRE_3_TRUE", "SPIRO_PRE_5_FALSE"}})},
      {"spirometry ratio low", noFot, spiroWith(obstructed), 45,
       join({kSpiroStart, {"SPIRO_PRE_3_FALSE", "SPIRO_PRE_4_TRUE", "SPIRO_POST_2_FALSE"}})},
      {"spirometry mixed, FVC response", noFot, spiroWith([](auto& s) {
         mixed(s);
         // In the mixed branch the FVC change is asked about: 12 is above 10, so SPIRO_POST_3 is
         // true although FEV1 rose by only 5.
         AddSpiroPost(s, "A", "B", 5.0, 12.0);
       }),
       45,
       join(
           {kSpiroStart,
            {"SPIRO_PRE_3_FALSE", "SPIRO_PRE_4_FALSE", "SPIRO_POST_1_TRUE", "SPIRO_POST_3_TRUE"}})},
      {"spirometry mixed, no FVC response", noFot, spiroWith([](auto& s) {
         mixed(s);
         // The mirror image of the row before: FEV1 rose by 15, but with an FVC change of 5 this
         // branch still answers no.
         AddSpiroPost(s, "A", "B", 15.0, 5.0);
       }),
       45,
       join({kSpiroStart,
             {"SPIRO_PRE_3_FALSE", "SPIRO_PRE_4_FALSE", "SPIRO_POST_1_TRUE",
              "SPIRO_POST_3_FALSE"}})},
      {"spirometry mixed, POST FEV1 failed", noFot, spiroWith([](auto& s) {
         mixed(s);
         // The grade is looked at before the changes. An "F" for the POST FEV1 ends the walk at
         // SPIRO_POST_1_FALSE, although both changes are 15.
         AddSpiroPost(s, "F", "B", 15.0, 15.0);
       }),
       45, join({kSpiroStart, {"SPIRO_PRE_3_FALSE", "SPIRO_PRE_4_FALSE", "SPIRO_POST_1_FALSE"}})},
      {"spirometry obstructed, FEV1 response", noFot, spiroWith([](auto& s) {
         obstructed(s);
         // With a normal FVC the obstructed branch asks about FEV1 instead, so 15 is a response
         // and the FVC change of 5 has no say.
         AddSpiroPost(s, "B", "B", 15.0, 5.0);
       }),
       45,
       join({kSpiroStart,
             {"SPIRO_PRE_3_FALSE", "SPIRO_PRE_4_TRUE", "SPIRO_POST_2_TRUE", "SPIRO_POST_4_TRUE"}})},
      {"spirometry obstructed, no FEV1 response", noFot, spiroWith([](auto& s) {
         obstructed(s);
         // An FEV1 change of 5 is below the threshold, so the same branch ends in
         // SPIRO_POST_4_FALSE.
         AddSpiroPost(s, "B", "B", 5.0, 5.0);
       }),
       45,
       join(
           {kSpiroStart,
            {"SPIRO_PRE_3_FALSE", "SPIRO_PRE_4_TRUE", "SPIRO_POST_2_TRUE", "SPIRO_POST_4_FALSE"}})},
      {"spirometry PRE FEV1 failed",
       noFot,
       spiroWith([](auto& s) { s.Grading->Pre->Fev1 = "F"; }),
       45,
       {"ROUTING_1_FALSE", "ROUTING_2_TRUE", "SPIRO_PRE_2_FALSE"}},
      {"FOT normal", fotWith([](auto&) {}), noSpiro, 45,
       join({kFotStart,
             {"AGE_PRE_1_FALSE", "FOT_PRE_2_TRUE", "FOT_PRE_2a_FALSE", "SPIRO_PRE_1_FALSE"}})},
      {"FOT suspicious R5-R20, spirometry normal",
       fotWith([](auto& f) { f.Zscores.Pre->DR5R20 = Z(1.2); }), spiroWith([](auto&) {}), 45,
       join({kFotStart,
             {"AGE_PRE_1_FALSE", "FOT_PRE_2_TRUE", "FOT_PRE_2a_TRUE", "SPIRO_PRE_1_TRUE",
              "SPIRO_PRE_2_TRUE", "SPIRO_PRE_3_TRUE", "SPIRO_PRE_5_TRUE"}})},
      {"FOT irregular",
       fotWith([](auto& f) { f.Metrics.Pre->Mean.R5 = Mean(0.04); }),
       noSpiro,
       45,
       {"ROUTING_1_TRUE", "FOT_PRE_1_TRUE", "FOT_PRE_IRREGULAR_TRUE"}},
      {"FOT ungraded",
       fotWith([](auto& f) { f.Grading->Pre.reset(); }),
       noSpiro,
       45,
       {"ROUTING_1_TRUE", "FOT_PRE_1_FALSE", "ROUTING_2_FALSE"}},
      {"FOT central", fotWith([](auto& f) { f.Metrics.Pre->Mean.R20 = Mean(0.5); }), noSpiro, 45,
       join({kFotStart,
             {"AGE_PRE_1_FALSE", "FOT_PRE_2_FALSE", "FOT_PRE_3_TRUE", "FOT_PRE_3a_FALSE",
              "FOT_POST_1_FALSE", "SPIRO_PRE_1_FALSE"}})},
      {"FOT central and peripheral", fotWith([](auto& f) {
         f.Metrics.Pre->Mean.R20 = Mean(0.5);
         // The low X5 beside a high R20 is what turns FOT_PRE_3a from false to true; the rest of
         // the path is that of the row before.
         xlow(f);
       }),
       noSpiro, 45,
       join({kFotStart,
             {"AGE_PRE_1_FALSE", "FOT_PRE_2_FALSE", "FOT_PRE_3_TRUE", "FOT_PRE_3a_TRUE",
              "FOT_POST_1_FALSE", "SPIRO_PRE_1_FALSE"}})},
      {"FOT R5-R20 high", fotWith([](auto& f) { f.Metrics.Pre->Mean.DR5R20 = Mean(0.2); }), noSpiro,
       45,
       join({kFotStart,
             {"AGE_PRE_1_FALSE", "FOT_PRE_2_FALSE", "FOT_PRE_3_FALSE", "FOT_PRE_4_TRUE",
              "FOT_POST_1_FALSE", "SPIRO_PRE_1_FALSE"}})},
      {"FOT R5 high and X5 low", fotWith([](auto& f) {
         rlow(f);
         // The low X5 does not change the route: with R5 high the walk stops at FOT_PRE_5_TRUE and
         // does not get to FOT_PRE_6.
         xlow(f);
       }),
       noSpiro, 45, join({kFotStart, kAdultHighR5, {"FOT_POST_1_FALSE", "SPIRO_PRE_1_FALSE"}})},
      {"FOT AX5 high", fotWith([](auto& f) { f.Metrics.Pre->Mean.Ax5 = Mean(2.0); }), noSpiro, 45,
       join({kFotStart,
             {"AGE_PRE_1_FALSE", "FOT_PRE_2_FALSE", "FOT_PRE_3_FALSE", "FOT_PRE_4_FALSE",
              "FOT_PRE_5_FALSE", "FOT_PRE_6_TRUE", "FOT_POST_1_FALSE", "SPIRO_PRE_1_FALSE"}})},
      {"child FOT normal", fotWith([](auto&) {}), noSpiro, 10,
       join({kFotStart, {"AGE_PRE_1_TRUE", "FOT_PRE_7_FALSE"}})},
      {"child FOT R5 high", fotWith(rlow), noSpiro, 10,
       join({kFotStart,
             {"AGE_PRE_1_TRUE", "FOT_PRE_7_TRUE", "FOT_POST_1_FALSE", "SPIRO_PRE_1_FALSE"}})},
      {"FOT response", fotWith([](auto& f) {
         persistent(f);
         // Overrides the 5 percent from persistent. 45 is above 40, and with the POST R5 still
         // high the walk reaches FOT_POST_6_TRUE.
         f.Diff.PrePost->R5 = 45;
       }),
       noSpiro, 45,
       join({kFotStart,
             kAdultHighR5,
             {"FOT_POST_1_TRUE", "FOT_POST_3_FALSE", "FOT_POST_4_FALSE", "FOT_POST_5_FALSE",
              "FOT_POST_6_TRUE", "FOT_POST_8_FALSE"}})},
      {"FOT worse after the bronchodilator", fotWith([](auto& f) {
         persistent(f);
         // A positive change means toward normal, so -25 is a worsening. It is asked about first
         // after the POST grade, and the walk ends there.
         f.Diff.PrePost->R5 = -25;
       }),
       noSpiro, 45, join({kFotStart, kAdultHighR5, {"FOT_POST_1_TRUE", "FOT_POST_3_TRUE"}})},
      {"FOT normal after the bronchodilator", fotWith([](auto& f) {
         persistent(f);
         // The POST mean is back inside its limit, so FOT_POST_5 is true and the size of the
         // change is not asked about. FOT_POST_8 is false here because the PRE phase was abnormal;
         // the child that was normal before gets true.
         f.Metrics.Post->Mean.R5 = Mean(0.3);
       }),
       noSpiro, 45,
       join({kFotStart,
             kAdultHighR5,
             {"FOT_POST_1_TRUE", "FOT_POST_3_FALSE", "FOT_POST_4_FALSE", "FOT_POST_5_TRUE",
              "FOT_POST_8_FALSE"}})},
      {"child FOT normal before and after",
       fotWith([](auto& f) { AddFotPost(f, "B", 5.0, 5.0, 5.0); }), noSpiro, 10,
       join({kFotStart,
             {"AGE_PRE_1_TRUE", "FOT_PRE_7_FALSE", "FOT_POST_2_TRUE", "FOT_POST_3_FALSE",
              "FOT_POST_4_FALSE", "FOT_POST_5_TRUE", "FOT_POST_8_TRUE"}})},
      {"child FOT POST failed", fotWith([](auto& f) { AddFotPost(f, "F", 5.0, 5.0, 5.0); }),
       noSpiro, 10, join({kFotStart, {"AGE_PRE_1_TRUE", "FOT_PRE_7_FALSE", "FOT_POST_2_FALSE"}})},
      {"FOT no response, no spirometry", fotWith(persistent), noSpiro, 45,
       join({kFotStart,
             kAdultHighR5,
             {"FOT_POST_1_TRUE", "FOT_POST_3_FALSE", "FOT_POST_4_FALSE", "FOT_POST_5_FALSE",
              "FOT_POST_6_FALSE", "FOT_POST_7_FALSE", "AGE_POST_1_FALSE", "SPIRO_POST_5_FALSE"}})},
      {"child FOT no response", fotWith(persistent), noSpiro, 10,
       join({kFotStart,
             {"AGE_PRE_1_TRUE", "FOT_PRE_7_TRUE", "FOT_POST_1_TRUE", "FOT_POST_3_FALSE",
              "FOT_POST_4_FALSE", "FOT_POST_5_FALSE", "FOT_POST_6_FALSE", "FOT_POST_7_FALSE",
              "AGE_POST_1_TRUE"}})},
      {"FOT no response, spirometry POST FVC normal", fotWith(persistent),
       spiroWith([](auto& s) { AddSpiroPost(s, "A", "A", 2.0, 2.0); }), 45,
       join({kFotStart,
             kAdultHighR5,
             {"FOT_POST_1_TRUE", "FOT_POST_3_FALSE", "FOT_POST_4_FALSE", "FOT_POST_5_FALSE",
              "FOT_POST_6_FALSE", "FOT_POST_7_TRUE", "SPIRO_POST_5_TRUE", "SPIRO_POST_6_TRUE"}})},
      {"FOT no response, spirometry POST FVC low", fotWith(persistent), spiroWith([](auto& s) {
         AddSpiroPost(s, "A", "A", 2.0, 2.0);
         // The only difference from the row before: a POST FVC of 3.0 is below its limit and turns
         // SPIRO_POST_6 to false.
         s.Metrics.Post->Fvc = 3.0;
       }),
       45,
       join({kFotStart,
             kAdultHighR5,
             {"FOT_POST_1_TRUE", "FOT_POST_3_FALSE", "FOT_POST_4_FALSE", "FOT_POST_5_FALSE",
              "FOT_POST_6_FALSE", "FOT_POST_7_TRUE", "SPIRO_POST_5_TRUE", "SPIRO_POST_6_FALSE"}})},
  };
  return all;
}

// No input reaches these: GLOBAL_END is always true; FOT_PRE_6 is met by the only findings
// left once FOT_PRE_2 has failed; FOT_POST_4 needs the PRE routing decision false after it
// was true.
const std::set<std::string> kUnreachable = {"GLOBAL_END_FALSE", "FOT_PRE_6_FALSE",
                                            "FOT_POST_4_TRUE"};

TEST(ReachabilityTest, EveryReachableStateIsReachedByAScenario) {
  std::set<std::string> reached;
  for (const Scenario& s : scenarios()) {
    SCOPED_TRACE(s.name);
    const auto fot = s.fot();
    const auto spiro = s.spiro();
    auto r = interpret(fot, spiro, PatientAged(s.age));
    // The expected path is written out in the scenario, so a walk that reaches the right end by a
    // different route fails too.
    EXPECT_EQ(r.Path, s.path);
    Texts full = fullPath(fot, spiro, PatientAged(s.age));
    ASSERT_GE(full.size(), 2u);
    EXPECT_EQ(full.back(), "GLOBAL_END_TRUE");
    EXPECT_FALSE(r.FinalState.empty()) << "every walk passes a final state";
    // The full walk is collected and not the record's path, since GLOBAL_START and GLOBAL_END_TRUE
    // are among the defined states that have to be covered.
    reached.insert(full.begin(), full.end());
  }
  auto states = LoadStateDefinitions();
  ASSERT_TRUE(states.ok());
  std::set<std::string> expected;
  for (const auto& [id, state] : *states) {
    if (!kUnreachable.count(id)) expected.insert(id);
  }
  // A fixed count beside the set comparison: adding or removing a state fails here, so that the
  // change is noticed and the number adjusted together with the scenarios or kUnreachable.
  EXPECT_EQ(expected.size(), 66u);
  EXPECT_EQ(reached, expected);
}

// Every combination of the FOT findings (the DX5 one decides nothing), for a child and an
// adult, with and without POST phases and spirometry: the unreachable states stay unreached.
TEST(ReachabilityTest, NoCombinationOfFindingsReachesTheUnreachableStates) {
  // The ids must match those the transitions look up, as the findings table is filled under these
  // names. The later ones with the POST ending are the findings of the second phase.
  const char* kNames[] = {"RLOW_GT_ULN",        "FOT_PRE_IRREGULAR", "RHIGH_GT_ULN",
                          "RDELTA_GT_ULN",      "RDELTA_SUSPICIOUS", "XLOW_LT_LLN",
                          "AX_GT_ULN",          "RLOW_GT_ULN_POST",  "RHIGH_GT_ULN_POST",
                          "RDELTA_GT_ULN_POST", "XLOW_LT_LLN_POST",  "AX_GT_ULN_POST"};
  constexpr int kCount = sizeof(kNames) / sizeof(kNames[0]);
  auto states = LoadStateDefinitions();
  ASSERT_TRUE(states.ok());

  std::vector<std::optional<FotReportParameters>> fots;
  fots.push_back(NormalFot());
  // Four POST phases with the R5 change as the difference: a response, no response, a worsening
  // and a failed grade. Together with the FOT without POST they make five inputs.
  for (auto [grade, r5] : {std::pair{"B", 45.0}, {"B", 5.0}, {"B", -25.0}, {"F", 5.0}}) {
    FotReportParameters f = NormalFot();
    AddFotPost(f, grade, r5, 5.0, 5.0);
    fots.push_back(f);
  }
  SpiroReportParameters spiro = NormalSpiro();
  AddSpiroPost(spiro, "A", "A", 2.0, 2.0);
  const std::optional<SpiroReportParameters> spiros[] = {std::nullopt, spiro};

  std::set<std::string> reached;
  // Twelve findings make 4096 combinations. With two ages, five FOT inputs and two spirometry
  // inputs this comes to 81920 walks.
  for (int bits = 0; bits < (1 << kCount); ++bits) {
    // The findings are made up directly instead of computed from means, so combinations are tried
    // that real measurements would hardly give. An unreached state is therefore ruled out more
    // firmly.
    TransitionTable findings;
    for (int i = 0; i < kCount; ++i) {
      PITransition t;
      t.Id = kNames[i];
      // Bit i of the counter is the answer of finding i: the value 5 sets the first and the third
      // and clears the others.
      t.Result.Value = (bits >> i) & 1;
      findings[kNames[i]] = t;
    }
    for (double age : {10.0, 45.0}) {
      for (const auto& fot : fots) {
        for (const auto& sp : spiros) {
          // The states are loaded once outside the loops and walked directly, without building the
          // full interpretation record for each combination.
          Texts path =
              WalkStates(*states, CalculateTransitions(fot, sp, findings, PatientAged(age)));
          reached.insert(path.begin(), path.end());
        }
      }
    }
  }
  for (const std::string& id : kUnreachable) EXPECT_EQ(reached.count(id), 0u) << id;
  // Without this check the test would also pass if the walks stopped early. Reaching the opposite
  // answer of two of the unreachable states shows that their questions were really asked.
  for (const char* id : {"FOT_PRE_6_TRUE", "FOT_POST_4_FALSE", "FOT_POST_8_TRUE", "AGE_POST_1_TRUE",
                         "SPIRO_POST_6_TRUE"}) {
    EXPECT_EQ(reached.count(id), 1u) << id << ": the enumeration reaches its neighbours";
  }
}

// The listed walks of visits with one test: path, final state, the states whose sentences
// are shown, the codes and the response, as before FOT and spirometry were read side by
// side.
TEST(PhysiologicalInterpretationTest, ListedWalksOfOneTestVisits) {
  struct Case {
    const char* name;
    // Receives both parameters as empty optionals and fills in the one it needs, so the other test
    // stays absent.
    std::function<void(std::optional<FotReportParameters>&, std::optional<SpiroReportParameters>&)>
        make;
    double age;
    Texts path;
    const char* final_state;
    Texts shown;  // the states whose sentences stand, in order
    Texts codes;
    std::optional<bool> bd_response;
  };
  const Case cases[] = {
      {"normal spirometry PRE",
       [](auto&, auto& spiro) { spiro = NormalSpiro(); },
       45,
       {"ROUTING_1_FALSE", "ROUTING_2_TRUE", "SPIRO_PRE_2_TRUE", "SPIRO_PRE_3_TRUE",
        "SPIRO_PRE_5_TRUE"},
       "SPIRO_PRE_5_TRUE",
       {"SPIRO_PRE_5_TRUE"},
       {"N"},
       std::nullopt},
      {"normal adult FOT PRE",
       [](auto& fot, auto&) { fot = NormalFot(); },
       45,
       {"ROUTING_1_TRUE", "FOT_PRE_1_TRUE", "FOT_PRE_IRREGULAR_FALSE", "AGE_PRE_1_FALSE",
        "FOT_PRE_2_TRUE", "FOT_PRE_2a_FALSE", "SPIRO_PRE_1_FALSE"},
       "FOT_PRE_2a_FALSE",
       {"FOT_PRE_2a_FALSE"},
       {"NR"},
       std::nullopt},
      {"normal child FOT PRE",
       [](auto& fot, auto&) { fot = NormalFot(); },
       10,
       {"ROUTING_1_TRUE", "FOT_PRE_1_TRUE", "FOT_PRE_IRREGULAR_FALSE", "AGE_PRE_1_TRUE",
        "FOT_PRE_7_FALSE"},
       "FOT_PRE_7_FALSE",
       {"FOT_PRE_7_FALSE"},
       {"NR"},
       std::nullopt},
      {"adult R5 high, POST R5 still high and 45 % lower",
       [](auto& fot, auto&) {
         fot = NormalFot();
         rlow(*fot);
         AddFotPost(*fot, "A", 45.0, 0.0, 0.0);
         // Still above the limit after a drop from 0.60. With a normal POST R5 the walk would turn
         // at FOT_POST_5_TRUE and not reach the response.
         fot->Metrics.Post->Mean.R5 = Mean(0.50);
       },
       45,
       {"ROUTING_1_TRUE", "FOT_PRE_1_TRUE", "FOT_PRE_IRREGULAR_FALSE", "AGE_PRE_1_FALSE",
        "FOT_PRE_2_FALSE", "FOT_PRE_3_FALSE", "FOT_PRE_4_FALSE", "FOT_PRE_5_TRUE",
        "FOT_POST_1_TRUE", "FOT_POST_3_FALSE", "FOT_POST_4_FALSE", "FOT_POST_5_FALSE",
        "FOT_POST_6_TRUE", "FOT_POST_8_FALSE"},
       "FOT_POST_8_FALSE",
       {"FOT_POST_6_TRUE"},
       {"PCO", "PO"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FotReportParameters> fot;
    std::optional<SpiroReportParameters> spiro;
    c.make(fot, spiro);
    const auto r = interpret(fot, spiro, PatientAged(c.age));
    EXPECT_EQ(r.Path, c.path);
    EXPECT_EQ(r.FinalState, c.final_state);
    Texts shown;
    for (const std::string& id : c.shown) shown.push_back(englishConclusion(id));
    EXPECT_EQ(sentences(r), shown);
    // Stops this test before the next line dereferences a null state.
    ASSERT_TRUE(r.State != nullptr);
    // State is the one behind the last sentence shown, which need not be the final state: in the
    // last case they are FOT_POST_6_TRUE and FOT_POST_8_FALSE.
    EXPECT_EQ(r.State->Id, c.shown.back());
    EXPECT_EQ(codes(r.States), c.codes);
    EXPECT_EQ(r.BdResponse, c.bd_response);
  }
}

// The response of the measured changes where the path gives none or a negative one.
TEST(PhysiologicalInterpretationTest, ResponseOfTheChangesWhereThePathSaysNothingOrNo) {
  struct Case {
    const char* name;
    std::function<void(std::optional<FotReportParameters>&, std::optional<SpiroReportParameters>&)>
        make;
    double age;
    const char* last;
    // Three outcomes: a response, none, and nothing to say. The last is expected where there is no
    // POST phase to compare.
    std::optional<bool> bd_response;
  };
  const Case cases[] = {
      // Obstruction, FEV1 +5 %, FVC +12 %: SPIRO_POST_4_FALSE says no, FVC says yes.
      {"spirometry FVC up, FEV1 not",
       [](auto&, auto& spiro) {
         spiro = NormalSpiro();
         spiro->Metrics.Pre->RFev1Fvc = 60;
         AddSpiroPost(*spiro, "A", "A", 5.0, 12.0);
       },
       45, "SPIRO_POST_4_FALSE", true},
      {"spirometry neither up",
       [](auto&, auto& spiro) {
         spiro = NormalSpiro();
         spiro->Metrics.Pre->RFev1Fvc = 60;
         // Both changes are at most 10, so the negative answer of the path stands and the response
         // is false, not absent.
         AddSpiroPost(*spiro, "A", "A", 5.0, 8.0);
       },
       45, "SPIRO_POST_4_FALSE", false},
      // Central obstruction back to normal with R5 -45 %: FOT_POST_8_FALSE has no texts.
      {"FOT central obstruction, R5 down 45 %",
       [](auto& fot, auto&) {
         fot = NormalFot();
         fot->Metrics.Pre->Mean.R5 = Mean(0.60);
         fot->Metrics.Pre->Mean.R20 = Mean(0.55);
         // The path ends in a state without texts and so gives no answer on the response; the R5
         // change of 45, above 40, supplies the positive one.
         AddFotPost(*fot, "A", 45.0, 0.0, 0.0);
       },
       45, "FOT_POST_8_FALSE", true},
      {"child FOT, every change below its threshold",
       [](auto& fot, auto&) {
         fot = NormalFot();
         // One below each of the thresholds 40, 50 and 80. With a usable POST phase the answer is
         // then a definite no.
         AddFotPost(*fot, "A", 39.0, 49.0, 79.0);
       },
       10, "FOT_POST_8_TRUE", false},
      {"adult FOT worse after the bronchodilator",
       [](auto& fot, auto&) {
         fot = NormalFot();
         fot->Metrics.Pre->Mean.R5 = Mean(0.60);
         fot->Metrics.Pre->Mean.R20 = Mean(0.55);
         AddFotPost(*fot, "A", -25.0, 0.0, 0.0);
       },
       45, "FOT_POST_3_TRUE", false},
      // One test without a POST phase: nothing to say, as before.
      {"spirometry PRE only",
       [](auto&, auto& spiro) {
         spiro = NormalSpiro();
         spiro->Metrics.Pre->RFev1Fvc = 60;
       },
       45, "SPIRO_POST_2_FALSE", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FotReportParameters> fot;
    std::optional<SpiroReportParameters> spiro;
    c.make(fot, spiro);
    const auto r = interpret(fot, spiro, PatientAged(c.age));
    ASSERT_FALSE(r.Path.empty());
    EXPECT_EQ(r.Path.back(), c.last);
    EXPECT_EQ(r.BdResponse, c.bd_response);
  }
}

// The changes make a response only between phases the walk reads: a failed POST, or a PRE
// that looks like a leak, claims none however large the change; the criteria behind the
// changes are still kept.
TEST(PhysiologicalInterpretationTest, NoResponseFromAPostTheWalkSetsAside) {
  struct Case {
    const char* name;
    std::function<void(std::optional<FotReportParameters>&, std::optional<SpiroReportParameters>&)>
        make;
    // Absent means that no response is claimed or denied. The flags below it come from the changes
    // alone, which is why they can be true beside an absent response.
    std::optional<bool> bd_response;
    bool fot_bd_positive, spiro_bd_positive;  // of OtherCriteria
  };
  const Case cases[] = {
      {"FOT leak before and after, R5 halved",
       [](auto& fot, auto&) {
         fot = NormalFot();
         // An R5 of 0.04 is what the walk takes for an irregular measurement, so it stops before
         // any POST question. The change of 50 would otherwise count as a response.
         fot->Metrics.Pre->Mean.R5 = Mean(0.04);
         AddFotPost(*fot, "A", 50.0, 0.0, 0.0);
         fot->Metrics.Post->Mean.R5 = Mean(0.02);
       },
       std::nullopt, true, false},
      {"FOT PRE X5 at -0.01, R5 down 45 %",
       [](auto& fot, auto&) {
         fot = NormalFot();
         // R5 is normal in this row; an X5 of -0.01 alone is enough for the PRE phase to be set
         // aside.
         fot->Metrics.Pre->Mean.X5 = Mean(-0.01);
         AddFotPost(*fot, "A", 45.0, 0.0, 0.0);
       },
       std::nullopt, true, false},
      {"FOT POST graded F, R5 down 45 %",
       [](auto& fot, auto&) {
         fot = NormalFot();
         AddFotPost(*fot, "F", 45.0, 0.0, 0.0);
       },
       std::nullopt, true, false},
      {"FOT POST usable, R5 down 45 %",
       [](auto& fot, auto&) {
         fot = NormalFot();
         // The counterpart of the row before: the same change of 45 with a "C" instead of an "F"
         // does count, so the grade makes the difference.
         AddFotPost(*fot, "C", 45.0, 0.0, 0.0);
       },
       true, true, false},
      {"spirometry POST FEV1 graded F, FEV1 up 15 %",
       [](auto&, auto& spiro) {
         spiro = NormalSpiro();
         spiro->Metrics.Pre->RFev1Fvc = 60;
         AddSpiroPost(*spiro, "F", "A", 15.0, 2.0);
       },
       std::nullopt, false, true},
      {"spirometry POST FVC graded F, FVC up 15 %",
       [](auto&, auto& spiro) {
         spiro = NormalSpiro();
         spiro->Metrics.Pre->RFev1Fvc = 60;
         // Both grades matter: FVC failed while FEV1 has an "A", and no response is claimed.
         AddSpiroPost(*spiro, "A", "F", 2.0, 15.0);
       },
       std::nullopt, false, true},
      {"spirometry POST without an FVC grade, FEV1 up 15 %",
       [](auto&, auto& spiro) {
         spiro = NormalSpiro();
         spiro->Metrics.Pre->RFev1Fvc = 60;
         AddSpiroPost(*spiro, "A", "A", 15.0, 2.0);
         // A missing grade is treated like a failed one, although the FEV1 grade and its change of
         // 15 are in order.
         spiro->Grading->Post->Fvc.reset();
       },
       std::nullopt, false, true},
      // A failed FOT POST leaves the spirometry's response of FVC +12 % standing, where the
      // path (FEV1 +5 %) says no.
      {"FOT POST graded F beside a spirometry response",
       [](auto& fot, auto& spiro) {
         fot = NormalFot();
         AddFotPost(*fot, "F", 45.0, 0.0, 0.0);
         spiro = NormalSpiro();
         spiro->Metrics.Pre->RFev1Fvc = 60;
         AddSpiroPost(*spiro, "A", "A", 5.0, 12.0);
       },
       true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FotReportParameters> fot;
    std::optional<SpiroReportParameters> spiro;
    c.make(fot, spiro);
    const auto r = interpret(fot, spiro);
    EXPECT_EQ(r.BdResponse, c.bd_response);
    EXPECT_EQ(r.OtherCriteria.FotBdPositive, c.fot_bd_positive);
    EXPECT_EQ(r.OtherCriteria.SpiroBdPositive, c.spiro_bd_positive);
    // Each FOT in these cases has a POST phase with a grade, so its verdict texts are present even
    // where the response is withheld.
    EXPECT_EQ(r.OtherCriteria.FotBd.has_value(), fot.has_value());
  }
}

// An X5 z-score of -inf is the most abnormal reactance: grade 3 by "ZS-X5<-4" although every
// other z-score lies below 2.5; NaN adds nothing.
TEST(PhysiologicalInterpretationTest, InfiniteZscoreGradesSevereNaNAddsNothing) {
  FotReportParameters fot = NormalFot();
  fot.Metrics.Pre->Mean.X5->Value = kX5Lln - 0.3;  // read as beyond its limit too
  // Above 1.645 but not above 2.5, so R5 and AX5 are worth grade 1 by themselves. That grade shows
  // again below, once X5 adds nothing.
  fot.Zscores.Pre->R5 = Z(2.4);
  fot.Zscores.Pre->Ax5 = Z(2.4);
  fot.Zscores.Pre->X5 = Zscore{-INFINITY, "<-6"};
  auto r = interpret(fot, std::nullopt);
  ASSERT_TRUE(r.Severity.Pre.Fot.has_value());
  EXPECT_EQ(r.Severity.Pre.Fot->Grade, 3);
  EXPECT_EQ(r.Severity.Pre.Fot->Criteria, Texts{"ZS-X5<-4"});

  // The X5 mean stays beyond its limit; only the score becomes NaN. The severity then falls back
  // to grade 1 from the two scores of 2.4.
  fot.Zscores.Pre->X5 = Z(NAN);
  r = interpret(fot, std::nullopt);
  ASSERT_TRUE(r.Severity.Pre.Fot.has_value());
  EXPECT_EQ(r.Severity.Pre.Fot->Grade, 1);
}

// FOT and spirometry each keep their first conclusion; Overrule and KeepHistory act within
// their own test.
TEST(PhysiologicalInterpretationTest, FotAndSpirometryConcludeSideBySide) {
  struct Case {
    const char* name;
    std::function<void(FotReportParameters&, SpiroReportParameters&)> make;
    Texts shown;
    const char* state;
  };
  const Case cases[] = {
      {"slight frequency dependence, then an obstructive ratio",
       [](auto& fot, auto& spiro) {
         // The mean of R5-R20 stays normal. The score of 1.2 alone is below the 1.645 of severity
         // grade 1, yet it leads to FOT_PRE_2a_TRUE.
         fot.Zscores.Pre->DR5R20 = Z(1.2);
         spiro.Metrics.Pre->RFev1Fvc = 60;
       },
       {"FOT_PRE_2a_TRUE", "SPIRO_PRE_4_TRUE"},
       "SPIRO_PRE_4_TRUE"},
      {"normal FOT, then an obstructive ratio",
       [](auto&, auto& spiro) { spiro.Metrics.Pre->RFev1Fvc = 60; },
       {"FOT_PRE_2a_FALSE", "SPIRO_PRE_4_TRUE"},
       "SPIRO_PRE_4_TRUE"},
      {"R5 high, then normal spirometry",
       [](auto& fot, auto&) { rlow(fot); },
       {"FOT_PRE_5_TRUE", "SPIRO_PRE_5_TRUE"},
       "SPIRO_PRE_5_TRUE"},
      // FOT_PRE_4_TRUE, no response (FOT_POST_6_FALSE), then the spirometry POST FVC below
      // its limit: SPIRO_POST_6_FALSE overrules only what spirometry said.
      {"peripheral obstruction with POST, then SPIRO_POST_6_FALSE",
       [](auto& fot, auto& spiro) {
         fot.Metrics.Pre->Mean.DR5R20 = Mean(0.20);
         // Changes of 10 stay below the FOT thresholds, so the walk passes the response question
         // with a no and goes on to the spirometry's POST phase.
         AddFotPost(fot, "A", 10.0, 10.0, 10.0);
         fot.Metrics.Post->Mean.DR5R20 = Mean(0.20);
         AddSpiroPost(spiro, "A", "A", 2.0, 2.0);
         spiro.Metrics.Post->Fvc = 3.0;
       },
       {"FOT_PRE_4_TRUE", "SPIRO_POST_6_FALSE"},
       "SPIRO_POST_6_FALSE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FotReportParameters fot = NormalFot();
    SpiroReportParameters spiro = NormalSpiro();
    c.make(fot, spiro);
    const auto r = interpret(fot, spiro);
    Texts shown;
    for (const std::string& id : c.shown) shown.push_back(englishConclusion(id));
    EXPECT_EQ(sentences(r), shown) << ::testing::PrintToString(r.Path);
    // Each sentence knows its test, so that its severity words can be its own.
    Texts types;
    for (const PIInterpretation& sentence : r.Conclusion.Interpretation) {
      types.push_back(sentence.Type);
    }
    // The sentences follow the order of the walk, FOT before spirometry, and the same pair is
    // expected in each case.
    EXPECT_EQ(types, (Texts{"FOT", "SPIRO"}));
    ASSERT_TRUE(r.State != nullptr);
    // With both tests read, State is the spirometry's, since it was the last to conclude.
    EXPECT_EQ(r.State->Id, c.state);
  }
}

// A spirometry whose reference lookup gave the empty record, as over 90 years: every value
// measured, no limit to compare one with, no z-score.
SpiroReportParameters UnreferencedSpiro() {
  SpiroReportParameters p = NormalSpiro();
  // The record is present with no limits in it, which is not the same as an absent record; the
  // test below tries both. The ratio of 47 would be clearly low if there were a limit to hold it
  // against.
  p.References = model::SpiroReferences{};
  p.Metrics.Pre->Fev1 = 0.75;
  p.Metrics.Pre->Fvc = 1.60;
  p.Metrics.Pre->RFev1Fvc = 47;
  p.Zscores.Pre = SpiroZScoresValues{};
  return p;
}

Texts keys(const report::PhysiologicalInterpretation& r) {
  Texts out;
  // A sentence of a state carries its text and an empty key. A sentence added beside the walk
  // carries a key and an empty text, to be worded from the key.
  for (const PIInterpretation& s : r.Conclusion.Interpretation) out.push_back(s.Key);
  return out;
}

// Without reference values the walk's absent-value rules pass the spirometry as normal; the
// interpretation says instead that it could not read it, draws no normal picture and grades
// nothing, and the FOT beside it is read as before.
TEST(PhysiologicalInterpretationTest, NoReferenceValuesNoNormal) {
  FotReportParameters fot = NormalFot();
  fot.Metrics.Pre->Mean.R20 = Mean(0.50);  // above its limit alone: central obstruction
  const model::Patient man = PatientAged(91);
  // Both shapes of a missing reference must lead to the same record, so the checks run unchanged
  // for each.
  for (const bool no_record : {false, true}) {
    SCOPED_TRACE(no_record ? "no reference record" : "the empty reference record");
    SpiroReportParameters spiro = UnreferencedSpiro();
    if (no_record) spiro.References.reset();

    auto both = interpret(fot, spiro, man);
    // The walk is the one it always was.
    EXPECT_EQ(both.Path.back(), "SPIRO_PRE_5_TRUE");
    EXPECT_EQ(sentences(both), (Texts{englishConclusion("FOT_PRE_3a_FALSE"), ""}));
    EXPECT_EQ(keys(both), (Texts{"", "Interpretation.NoReference.Spiro"}));
    EXPECT_EQ(both.Conclusion.Interpretation.at(1).Type, "SPIRO");
    // The unread spirometry still has an entry among the shown states, but without a code, which
    // the helper writes as "-".
    EXPECT_EQ(codes(both.States), (Texts{"CO", "-"}));
    EXPECT_EQ(both.Action, english("FOT_PRE_3a_FALSE").Action);
    // The final state and the action fall back to what the FOT concluded, not to the normal
    // spirometry at the end of the path.
    EXPECT_EQ(both.FinalState, "FOT_PRE_3a_FALSE");
    EXPECT_FALSE(both.IsFinalAction);
    ASSERT_TRUE(both.Severity.Pre.Fot.has_value());
    EXPECT_FALSE(both.Severity.Pre.Fot->OverRuledBy.has_value());
    EXPECT_FALSE(both.Severity.Pre.Spiro.has_value());

    auto alone = interpret(std::nullopt, spiro, man);
    EXPECT_EQ(keys(alone), Texts{"Interpretation.NoReference.Spiro"});
    EXPECT_EQ(codes(alone.States), Texts{"-"});
    ASSERT_TRUE(alone.State) << "the section is still printed";
    EXPECT_EQ(alone.Action, "");
    EXPECT_EQ(alone.FinalState, "ROUTING_1_FALSE") << "the routing, not the normal spirometry";
    EXPECT_FALSE(alone.IsFinalAction);
    EXPECT_FALSE(alone.Severity.Pre.Spiro.has_value());
    // Quality is taken from the grades and needs no references, so it is still reported.
    EXPECT_EQ(alone.Quality, "A");
  }
  // One limit is enough to read the test by.
  SpiroReportParameters partial = UnreferencedSpiro();
  // With the ratio's limit back, 47 is compared with 70 and found low. The spirometry is read as
  // obstructive although the limits of FEV1 and FVC are still missing.
  partial.References->Values.RFev1Fvc = SpiroLimit(kRatioLln);
  auto read = interpret(std::nullopt, partial, man);
  EXPECT_EQ(keys(read), Texts{""});
  EXPECT_EQ(codes(read.States), Texts{"O"});

  // A FOT without references says so the same way.
  FotReportParameters bare = NormalFot();
  bare.References.reset();
  auto fot_alone = interpret(bare, std::nullopt);
  EXPECT_EQ(keys(fot_alone), Texts{"Interpretation.NoReference.Fot"});
  EXPECT_FALSE(fot_alone.Severity.Pre.Fot.has_value());
}

// Under 14 years a normal FOT ends the walk; a spirometry measured beside it is left unread,
// and one sentence says so. Read spirometries get no such sentence.
TEST(PhysiologicalInterpretationTest, SpirometryLeftUnreadUnder14IsNamed) {
  SpiroReportParameters obstructive = NormalSpiro();
  obstructive.Metrics.Pre->RFev1Fvc = 73;
  // A ratio of 73 would pass the usual limit of 70; against 81 it is low. So the spirometry that
  // the walk leaves unread is an abnormal one.
  obstructive.References->Values.RFev1Fvc = SpiroLimit(0.81);
  obstructive.Zscores.Pre->RFev1Fvc = Z(-2.70);

  auto girl = interpret(NormalFot(), obstructive, PatientAged(12.5));
  EXPECT_EQ(sentences(girl), (Texts{englishConclusion("FOT_PRE_7_FALSE"), ""}));
  EXPECT_EQ(keys(girl), (Texts{"", "Interpretation.NotInterpreted.Spiro.Child"}));
  EXPECT_EQ(girl.Conclusion.Interpretation.at(1).Type, "SPIRO");
  EXPECT_EQ(codes(girl.States), Texts{"NR"});
  EXPECT_EQ(girl.FinalState, "FOT_PRE_7_FALSE");
  // The severities stay what the z-scores give; the picture reads only the FOT's.
  ASSERT_TRUE(girl.Severity.Pre.Spiro.has_value());
  // -2.70 is below -2.5. The grade is kept in the record even though no sentence speaks of the
  // spirometry's result.
  EXPECT_EQ(girl.Severity.Pre.Spiro->Grade, 2);

  // Read: at 14, with an abnormal FOT, or without a spirometry.
  auto adolescent = interpret(NormalFot(), obstructive, PatientAged(14));
  EXPECT_EQ(keys(adolescent), (Texts{"", ""}));
  FotReportParameters high = NormalFot();
  rlow(high);
  // An abnormal FOT in a child leads on through the missing POST phase to the spirometry, so it is
  // read and needs no extra sentence.
  EXPECT_EQ(keys(interpret(high, obstructive, PatientAged(12.5))), (Texts{"", ""}));
  EXPECT_EQ(keys(interpret(NormalFot(), std::nullopt, PatientAged(12.5))), Texts{""});
}

// Each test's finding, made once beside the walk, and what it changes in the record.
TEST(PhysiologicalInterpretationTest, FindingsOfEachTest) {
  // A normal spirometry whose z-scores alone would grade it: read as normal, graded 0.
  SpiroReportParameters z_only = NormalSpiro();
  // The score alone is worth grade 1, but the FVC value is still inside its limit. A test read as
  // normal is graded 0 whatever its scores say.
  z_only.Zscores.Pre->Fvc = Z(-2.0);
  auto r = interpret(std::nullopt, z_only);
  ASSERT_EQ(r.Findings.size(), 1u);
  EXPECT_TRUE(r.Findings[0].Normal && r.Findings[0].Read && r.Findings[0].Shown);
  EXPECT_EQ(r.Severity.Pre.Spiro->Grade, 0);

  // FEV1 below its limit with the ratio and FVC inside theirs: the preserved-ratio sentence,
  // and the FEV1's grade.
  SpiroReportParameters prism = NormalSpiro();
  prism.Metrics.Pre->Fev1 = kFev1Lln - 0.2;
  prism.Zscores.Pre->Fev1 = Z(-2.0);
  r = interpret(std::nullopt, prism);
  EXPECT_EQ(keys(r), Texts{"Interpretation.PreservedRatio.Spiro"});
  EXPECT_FALSE(r.Findings[0].Normal);
  EXPECT_TRUE(r.Findings[0].Read);
  // Here the value is below its limit as well as the score, so the -2.0 counts and gives grade 1.
  // The walk itself asks about the ratio and FVC and would call this normal.
  EXPECT_EQ(r.Severity.Pre.Spiro->Grade, 1);

  // An obstruction whose z-scores grade nothing is at least mild.
  SpiroReportParameters obstructed = NormalSpiro();
  obstructed.Metrics.Pre->RFev1Fvc = 60;
  r = interpret(std::nullopt, obstructed);
  EXPECT_EQ(r.FinalState, "SPIRO_PRE_4_TRUE");
  // The scores are still normal and would give 0; the finding of an obstruction raises the grade
  // to 1.
  EXPECT_EQ(r.Severity.Pre.Spiro->Grade, 1);

  // A POST graded F, or one with no severity z-score, has no severity and no response.
  SpiroReportParameters failed = obstructed;
  // Changes of 15 would be a response with usable grades. The two "F" grades take away both the
  // response and the POST severity.
  AddSpiroPost(failed, "F", "F", 15.0, 15.0);
  r = interpret(std::nullopt, failed);
  EXPECT_FALSE(r.Severity.Post.Spiro.has_value());
  EXPECT_FALSE(r.Findings[0].PostUsable);
  EXPECT_FALSE(r.Findings[0].BdResponse.has_value());
  SpiroReportParameters no_z = obstructed;
  AddSpiroPost(no_z, "A", "A", 15.0, 15.0);
  no_z.Zscores.Post = SpiroZScoresValues{};
  r = interpret(std::nullopt, no_z);
  EXPECT_FALSE(r.Severity.Post.Spiro.has_value());
  EXPECT_TRUE(r.Findings[0].PostUsable);
  // Usability depends on the grades and the response on the changes, so neither needs z-scores;
  // only the severity is lost with them.
  EXPECT_EQ(r.Findings[0].BdResponse, true);

  // A PRE graded F beside a usable POST: named as not read, with a shown state so that the
  // section is drawn.
  SpiroReportParameters pre_failed = NormalSpiro();
  // Both PRE grades fail, so the walk has no baseline to read, however good the POST phase is.
  pre_failed.Grading->Pre = SpiroGrading{"F", "F"};
  AddSpiroPost(pre_failed, "A", "A", 5.0, 5.0);
  r = interpret(std::nullopt, pre_failed);
  EXPECT_EQ(keys(r), Texts{"Interpretation.NotInterpreted.Spiro.PreUnusable"});
  // The state is set even though the spirometry was not read, because without one the section
  // would not be drawn.
  EXPECT_TRUE(r.State != nullptr);
  EXPECT_FALSE(r.Findings[0].Read);
  EXPECT_EQ(r.Findings[0].NotReadKey, "Interpretation.NotInterpreted.Spiro.PreUnusable");

  // A FOT that looks like a leak ends the walk: the spirometry beside it is named.
  FotReportParameters leak = NormalFot();
  leak.Metrics.Pre->Mean.R5->Value = 0.03;
  r = interpret(leak, NormalSpiro());
  // With both tests present the FOT's finding comes first, so index 0 is the questionable FOT.
  ASSERT_EQ(r.Findings.size(), 2u);
  EXPECT_TRUE(r.Findings[0].Questionable);
  // The first sentence is the one of the irregular FOT. The second names the spirometry, which was
  // normal and usable but lies behind the point where the walk stopped.
  EXPECT_EQ(keys(r), (Texts{"", "Interpretation.NotInterpreted.Spiro.FotQuestionable"}));
}

}  // namespace
}  // namespace pyra::report::interpretation
