/*
 * Checks the three summaries drawn from the report parameters: the criteria that are met, the
 * severity of each phase and the range of the quality grades. The tests start from normal FOT or
 * spirometry parameters, change a few means, z-scores, changes or grades, and compare the
 * resulting texts together with their order. Criteria come from means held against limits and from
 * the changes between PRE and POST, severity from z-scores, and quality from grade letters.
 * Throughout, an absent result means that nothing was evaluated, while a present empty list means
 * that nothing was met.
 */
#include "report/interpretation/criteria.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "report/interpretation/params.h"

namespace pyra::report::interpretation {
namespace {

using namespace testing;  // NOLINT
using Texts = std::vector<std::string>;

// ---- criteria ----

TEST(CriteriaTest, NormalValuesGivePresentEmptyListsAndNoBronchodilatorVerdicts) {
  PICriteria c = CalculateCriteria(NormalFot(), NormalSpiro());
  EXPECT_EQ(c.Fot, Texts{});
  EXPECT_EQ(c.Spiro, Texts{});
  // The normal parameters have no POST phase, so the verdict lists are absent and the flags stay
  // false.
  EXPECT_FALSE(c.FotBd.has_value());
  EXPECT_FALSE(c.FotBdPositive);
  EXPECT_FALSE(c.SpiroBd.has_value());
  EXPECT_FALSE(c.SpiroBdPositive);

  PICriteria none = CalculateCriteria(std::nullopt, std::nullopt);
  EXPECT_FALSE(none.Fot.has_value());
  EXPECT_FALSE(none.Spiro.has_value());
}

TEST(CriteriaTest, FotCriteriaComeInTheirOrderWhenThePreGradeIsPresent) {
  FotReportParameters fot = NormalFot();
  // A reference into fot, so the assignments further down change the input of the next call.
  FotMeans& m = fot.Metrics.Pre->Mean;
  m.R5 = Mean(0.6);
  m.R20 = Mean(0.5);
  m.X5 = Mean(-0.3);
  m.Ax5 = Mean(2.0);
  m.DR5R20 = Mean(0.2);
  m.Fres = Mean(25);
  m.Dx5 = Mean(0.3);
  m.Dax5 = Mean(0.1);
  EXPECT_EQ(CalculateCriteria(fot, std::nullopt).Fot,
            (Texts{"R5>95P", "R20>95P", "X5<5P", "AX>95P", "R5-R20>95P", "Fres>95P",
                   "X5in-X5ex>0.25", "AXex-AXin>0"}));

  // At the limits nothing is met.
  m.R5 = Mean(kR5Uln);
  m.X5 = Mean(kX5Lln);
  m.Fres = Mean(kFresUln);
  m.Dx5 = Mean(0.25);
  m.Dax5 = Mean(0);
  // R5, X5, Fres and the two differences now sit exactly on their thresholds and drop out, which
  // shows strict comparisons. R20, AX5 and R5-R20 keep their earlier values and remain.
  EXPECT_EQ(CalculateCriteria(fot, std::nullopt).Fot, (Texts{"R20>95P", "AX>95P", "R5-R20>95P"}));

  // The means are still beyond their limits; the missing PRE grade alone empties the list.
  fot.Grading->Pre.reset();
  EXPECT_EQ(CalculateCriteria(fot, std::nullopt).Fot, Texts{}) << "present and empty";
}

TEST(CriteriaTest, FotBronchodilatorVerdicts) {
  struct Case {
    std::optional<double> r5, x5, ax5;
    Texts expected;
    bool positive;
  };
  // Each parameter gives one text, on one side or the other of 40 for R5, 50 for X5 and 80 for
  // AX5. A change exactly on its threshold counts as below it, and so does a missing change. One
  // parameter above its threshold makes the verdict positive: the third row has no R5 change but
  // an X5 change of 51.
  const Case cases[] = {
      {45.0, 10.0, 10.0, {"R5>40%", "X5<50%", "AX5<80%"}, true},
      {40.0, 50.0, 80.0, {"R5<40%", "X5<50%", "AX5<80%"}, false},
      {std::nullopt, 51.0, 81.0, {"R5<40%", "X5>50%", "AX5>80%"}, true},
      {std::nullopt, std::nullopt, std::nullopt, {"R5<40%", "X5<50%", "AX5<80%"}, false},
  };
  for (const Case& c : cases) {
    FotReportParameters fot = NormalFot();
    AddFotPost(fot, "B", c.r5, c.x5, c.ax5);
    PICriteria got = CalculateCriteria(fot, std::nullopt);
    EXPECT_EQ(got.FotBd, c.expected);
    EXPECT_EQ(got.FotBdPositive, c.positive);
  }
  FotReportParameters no_post_grade = NormalFot();
  AddFotPost(no_post_grade, "B", 45.0, 0.0, 0.0);
  // With the changes still there, the missing POST grade withholds the verdicts altogether.
  no_post_grade.Grading->Post.reset();
  EXPECT_FALSE(CalculateCriteria(no_post_grade, std::nullopt).FotBd.has_value());
}

TEST(CriteriaTest, SpirometryCriteriaOfBothPhasesShareOneList) {
  SpiroReportParameters spiro = NormalSpiro();
  spiro.Metrics.Pre->RFev1Fvc = 65;  // below 100 x 0.70
  spiro.Metrics.Pre->Fvc = 3.0;
  EXPECT_EQ(CalculateCriteria(std::nullopt, spiro).Spiro, (Texts{"FVC<5P", "FEV1/FVC<5P"}));
  // The measured ratio is a percentage and its limit a fraction, so 72 is compared with 70 and
  // passes; the FVC criterion stays.
  spiro.Metrics.Pre->RFev1Fvc = 72;
  EXPECT_EQ(CalculateCriteria(std::nullopt, spiro).Spiro, Texts{"FVC<5P"});

  AddSpiroPost(spiro, "A", "A", 2.0, 2.0);
  spiro.Metrics.Post->Fvc = 3.2;
  spiro.Metrics.Post->Fev1 = 2.0;
  spiro.Metrics.Post->RFev1Fvc = 60;
  spiro.Metrics.Post->Pef = 5.0;
  // PRE comes first, then POST, and nothing is merged: the first "FVC<5P" is the PRE value of 3.0,
  // the second the POST value of 3.2.
  EXPECT_EQ(CalculateCriteria(std::nullopt, spiro).Spiro,
            (Texts{"FVC<5P", "FVC<5P", "FEV1<5P", "FEV1/FVC<5P", "PEF<5P"}));

  spiro.Grading.reset();
  EXPECT_EQ(CalculateCriteria(std::nullopt, spiro).Spiro, Texts{});
}

TEST(CriteriaTest, SpirometryBronchodilatorVerdictsNeedTheFev1Change) {
  SpiroReportParameters spiro = NormalSpiro();
  // A missing FVC change is reported as not above 10 percent, just as a small one is.
  AddSpiroPost(spiro, "A", "A", 12.0, std::nullopt);
  PICriteria c = CalculateCriteria(std::nullopt, spiro);
  EXPECT_EQ(c.SpiroBd, (Texts{"FEV1>10%", "FVC<=10%"}));
  EXPECT_TRUE(c.SpiroBdPositive);

  // 10.0 is not above 10, so FEV1 gives the negative text; the FVC change of 10.5 is enough for a
  // positive verdict.
  spiro.Diff.PrePost->Fev1Percent = 10.0;
  spiro.Diff.PrePost->FvcPercent = 10.5;
  c = CalculateCriteria(std::nullopt, spiro);
  EXPECT_EQ(c.SpiroBd, (Texts{"FEV1<=10%", "FVC>10%"}));
  EXPECT_TRUE(c.SpiroBdPositive);

  spiro.Diff.PrePost->FvcPercent = 3.0;
  EXPECT_FALSE(CalculateCriteria(std::nullopt, spiro).SpiroBdPositive);

  // Without an FEV1 change there are no verdicts, even with an FVC change as large as 30.
  spiro.Diff.PrePost->Fev1Percent.reset();
  spiro.Diff.PrePost->FvcPercent = 30;
  c = CalculateCriteria(std::nullopt, spiro);
  EXPECT_FALSE(c.SpiroBd.has_value());
  EXPECT_FALSE(c.SpiroBdPositive);
}

// ---- severity ----

TEST(SeverityTest, TheHighestGradeReachedKeepsOnlyItsOwnCriteria) {
  FotReportParameters fot = NormalFot();
  fot.Zscores.Pre->R5 = Z(4.2);
  // Alone this would give grade 1 with "X5<5P"; the R5 score of 4.2 reaches grade 3, so the text
  // is dropped.
  fot.Zscores.Pre->X5 = Z(-2.0);
  std::optional<PISeverity> s = CalculateSeverity(fot, std::nullopt).PreFot;
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Grade, 3);
  EXPECT_EQ(s->Criteria, Texts{"ZS-R5>4"});
  EXPECT_FALSE(s->OverRuledBy.has_value());
}

TEST(SeverityTest, StrictThresholdsForEveryParameter) {
  struct Case {
    const char* name;
    double z;
    int64_t grade;
    Texts criteria;
  };
  using F = FotZScoresValues;
  using S = SpiroZScoresValues;
  // The inner braces of a row fill the Case base. The pointer to member after them picks the
  // z-score to set, so one loop can reach different fields.
  struct FotCase : Case {
    std::optional<Zscore> F::*field;
  };
  struct SpiroCase : Case {
    std::optional<Zscore> S::*field;
  };
  // The grades begin beyond 1.645, 2.5 and 4. A score exactly on a boundary keeps the lower grade:
  // 2.5 is still grade 1 and 2.51 is grade 2. For X5 the same limits apply with a negative sign.
  const FotCase fot_cases[] = {
      {{"R5 1.645", 1.645, 0, {}}, &F::R5},
      {{"R5 1.646", 1.646, 1, {"R5>95P"}}, &F::R5},
      {{"R5 2.5", 2.5, 1, {"R5>95P"}}, &F::R5},
      {{"R5 2.51", 2.51, 2, {"ZS-R5>2.5"}}, &F::R5},
      {{"R5 4", 4.0, 2, {"ZS-R5>2.5"}}, &F::R5},
      {{"R5 4.01", 4.01, 3, {"ZS-R5>4"}}, &F::R5},
      {{"R5-R20 1.7", 1.7, 1, {"R5-20>95P"}}, &F::DR5R20},
      {{"R5-R20 3", 3.0, 2, {"ZS-R5-20>2.5"}}, &F::DR5R20},
      {{"R5-R20 5", 5.0, 3, {"ZS-R5-20>4"}}, &F::DR5R20},
      {{"X5 -1.645", -1.645, 0, {}}, &F::X5},
      {{"X5 -1.7", -1.7, 1, {"X5<5P"}}, &F::X5},
      {{"X5 -2.5", -2.5, 1, {"X5<5P"}}, &F::X5},
      {{"X5 -3", -3.0, 2, {"ZS-X5<-2.5"}}, &F::X5},
      {{"X5 -4.5", -4.5, 3, {"ZS-X5<-4"}}, &F::X5},
      {{"AX5 2", 2.0, 1, {"AX5>95P"}}, &F::Ax5},
      {{"AX5 3", 3.0, 2, {"ZS-AX5>2.5"}}, &F::Ax5},
      {{"AX5 9", 9.0, 3, {"ZS-AX5>4"}}, &F::Ax5},
      {{"R20 9 is not graded", 9.0, 0, {}}, &F::R20},
      {{"Fres 9 is not graded", 9.0, 0, {}}, &F::Fres},
  };
  for (const FotCase& c : fot_cases) {
    // Fresh normal parameters for each row, so that no score carries over into the next.
    FotReportParameters fot = NormalFot();
    (*fot.Zscores.Pre).*(c.field) = Z(c.z);
    std::optional<PISeverity> s = CalculateSeverity(fot, std::nullopt).PreFot;
    ASSERT_TRUE(s.has_value()) << c.name;
    EXPECT_EQ(s->Grade, c.grade) << c.name;
    EXPECT_EQ(s->Criteria, c.criteria) << c.name;
  }
  // Spirometry is graded on low scores only: +5 for FEV1 leaves grade 0.
  const SpiroCase spiro_cases[] = {
      {{"FEV1 -1.645", -1.645, 0, {}}, &S::Fev1},
      {{"FEV1 -2", -2.0, 1, {"FEV1<5P"}}, &S::Fev1},
      {{"FEV1 -2.6", -2.6, 2, {"ZS-FEV1<-2.5"}}, &S::Fev1},
      {{"FEV1 -4.1", -4.1, 3, {"ZS-FEV1<-4"}}, &S::Fev1},
      {{"FVC -2", -2.0, 1, {"FVC<5P"}}, &S::Fvc},
      {{"FVC -3", -3.0, 2, {"ZS-FVC<-2.5"}}, &S::Fvc},
      {{"FVC -5", -5.0, 3, {"ZS-FVC<-4"}}, &S::Fvc},
      {{"ratio -2", -2.0, 1, {"FEV1/FVC<5P"}}, &S::RFev1Fvc},
      {{"ratio -3", -3.0, 2, {"ZS-FEV1/FVC<2.5"}}, &S::RFev1Fvc},
      {{"ratio -4", -4.0, 2, {"ZS-FEV1/FVC<2.5"}}, &S::RFev1Fvc},
      {{"ratio -4.01", -4.01, 3, {"ZS-FEV1/FVC<4"}}, &S::RFev1Fvc},
      {{"FEV1 +5 is normal", 5.0, 0, {}}, &S::Fev1},
      {{"PEF -9 is not graded", -9.0, 0, {}}, &S::Pef},
  };
  for (const SpiroCase& c : spiro_cases) {
    SpiroReportParameters spiro = NormalSpiro();
    (*spiro.Zscores.Pre).*(c.field) = Z(c.z);
    std::optional<PISeverity> s = CalculateSeverity(std::nullopt, spiro).PreSpiro;
    ASSERT_TRUE(s.has_value()) << c.name;
    EXPECT_EQ(s->Grade, c.grade) << c.name;
    EXPECT_EQ(s->Criteria, c.criteria) << c.name;
  }
}

TEST(SeverityTest, CriteriaOfOneGradeKeepTheParameterOrder) {
  FotReportParameters fot = NormalFot();
  fot.Zscores.Pre->Ax5 = Z(3.0);
  fot.Zscores.Pre->R5 = Z(3.0);
  fot.Zscores.Pre->X5 = Z(-2.0);
  std::optional<PISeverity> s = CalculateSeverity(fot, std::nullopt).PreFot;
  EXPECT_EQ(s->Grade, 2);
  // The scores were set with AX5 first, but R5 is listed first; the X5 text belongs to grade 1 and
  // is left out.
  EXPECT_EQ(s->Criteria, (Texts{"ZS-R5>2.5", "ZS-AX5>2.5"}));
}

TEST(SeverityTest, EachPhaseIsEvaluatedWhereItHasZscores) {
  FotReportParameters fot = NormalFot();
  SpiroReportParameters spiro = NormalSpiro();
  Severities s = CalculateSeverity(fot, spiro);
  ASSERT_TRUE(s.PreFot && s.PreSpiro);
  EXPECT_EQ(s.PreFot->Grade, 0);
  EXPECT_EQ(s.PreFot->Criteria, Texts{});
  EXPECT_EQ(s.PreSpiro->Grade, 0);
  EXPECT_FALSE(s.PostFot.has_value());
  EXPECT_FALSE(s.PostSpiro.has_value());

  AddFotPost(fot, "B", 0.0, 0.0, 0.0);
  fot.Zscores.Post->X5 = Z(-3.0);
  fot.Zscores.Pre->R5 = Zscore{std::nullopt, ">6"};  // a tag without a value adds nothing
  // Spirometry is not passed this time, so its PRE severity becomes absent instead of grade 0.
  s = CalculateSeverity(fot, std::nullopt);
  EXPECT_EQ(s.PreFot->Grade, 0);
  ASSERT_TRUE(s.PostFot.has_value());
  EXPECT_EQ(s.PostFot->Grade, 2);
  EXPECT_FALSE(s.PreSpiro.has_value());

  fot.Zscores.Pre->R5.reset();
  // Comparisons with NaN are false in both directions, so neither a high nor a low threshold can
  // be met.
  fot.Zscores.Pre->X5 = Z(std::nan(""));
  EXPECT_EQ(CalculateSeverity(fot, std::nullopt).PreFot->Grade, 0) << "NaN meets no threshold";
}

// ---- quality ----

TEST(QualityTest, RangeOfTheGradesByLetter) {
  FotReportParameters fot = NormalFot();
  AddFotPost(fot, "U", 0.0, 0.0, 0.0);  // PRE "B"
  SpiroReportParameters spiro = NormalSpiro();
  AddSpiroPost(spiro, "C", "C", 0.0, 0.0);  // PRE "A", "A"
  // The grades of both tests and both phases are pooled: B, U, A, A, C, C. The text names the
  // first and the last letter, whichever test they come from.
  EXPECT_EQ(CalculateQuality(fot, spiro), "A-U");

  FotReportParameters only_pre = NormalFot();
  only_pre.Grading->Pre = "C";
  EXPECT_EQ(CalculateQuality(only_pre, std::nullopt), "C");
  EXPECT_EQ(CalculateQuality(std::nullopt, std::nullopt), "");

  AddFotPost(only_pre, "F", 0.0, 0.0, 0.0);
  EXPECT_EQ(CalculateQuality(only_pre, std::nullopt), "C-F");
  SpiroReportParameters spiro_a = NormalSpiro();
  EXPECT_EQ(CalculateQuality(only_pre, spiro_a), "A-F");
  // An empty grading adds no letter, which leaves the two PRE grades "A"; a range of one letter is
  // written without a dash.
  spiro.Grading->Post = SpiroGrading{};
  EXPECT_EQ(CalculateQuality(std::nullopt, spiro), "A") << "repeated grades count once";
  spiro.Grading.reset();
  fot.Grading.reset();
  EXPECT_EQ(CalculateQuality(fot, spiro), "");
}

}  // namespace
}  // namespace pyra::report::interpretation
