// Measurement reports of visits recorded by the device simulator: airways and lungs of known
// physics, sent item by item through the service's decoding and analysis, then assembled.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devsim/scenario.h"
#include "report/assembly/assembly.h"
#include "report/assembly/simulated_visit.h"

namespace pyra::report {
namespace {

// A resistive airway with the lung's compliance: X5 about -0.11 kPa·s/L, resonance near
// 14 Hz, as an adult's.
devsim::FotPatientOptions fotTrial(double resistance, bool post) {
  devsim::FotPatientOptions o;
  o.Airway = {resistance, 0.0005, 0.25};
  o.Post = post;
  return o;
}

// A clean manoeuvre on a device of 30 Pa·s/L, below the 50 the acceptability allows.
devsim::SpiroPatientOptions spiroTrial(double fvc, double pef, bool post) {
  devsim::SpiroPatientOptions o;
  o.Fvc = fvc;
  o.Pef = pef;
  o.Post = post;
  o.DeviceResistance = 0.03;
  return o;
}

devsim::Common seeded(uint32_t seed) {
  devsim::Common c;
  c.Seed = seed;
  return c;
}

class AssemblySimulatedTest : public testing::SimulatedVisitTest {
 protected:
  MeasurementReport Assemble(const model::VisitOutput& visit, const std::string& locale = "en-us") {
    auto r = MeasurementReportParameters(visit, ReportLocale(locale));
    EXPECT_TRUE(r.ok()) << r.message();
    return r.ok() ? *r : MeasurementReport{};
  }
};

TEST_F(AssemblySimulatedTest, OneFotPreMeasurement) {
  model::VisitOutput visit;
  Add(visit, devsim::SimulateFotPatient({}, fotTrial(0.3, false)));
  ASSERT_FALSE(HasFatalFailure());
  const MeasurementReport r = Assemble(visit);

  EXPECT_EQ(r.Current, &visit.Measurements[0]);
  EXPECT_FALSE(r.Spiro.has_value());
  ASSERT_TRUE(r.Fot.has_value());
  const FotReportParameters& fot = *r.Fot;
  ASSERT_TRUE(fot.References.has_value());
  EXPECT_EQ(*fot.References, visit.Measurements[0].Parameters.Fot.References);
  ASSERT_TRUE(fot.Metrics.Pre.has_value());
  EXPECT_FALSE(fot.Metrics.Post.has_value());
  EXPECT_EQ(fot.Metrics.Pre->NumberOfTrials, 1);
  ASSERT_TRUE(fot.Metrics.Pre->Mean.R5.has_value());
  EXPECT_NEAR(fot.Metrics.Pre->Mean.R5->Value, 0.3, 0.3 * 0.02);
  EXPECT_TRUE(fot.Zscores.Pre.has_value());
  EXPECT_FALSE(fot.Zscores.Post.has_value());
  EXPECT_FALSE(fot.Diff.PrePost.has_value());
  // One usable trial with a negative X5 grades "U".
  ASSERT_TRUE(fot.Grading.has_value());
  EXPECT_EQ(fot.Grading->CurrentGrading, "U");
  ASSERT_TRUE(r.Quick.has_value());
  EXPECT_EQ(r.Quick->Type, "Fot");
  EXPECT_EQ(r.Quick->Statement, std::vector<std::string>{"U"});
  EXPECT_EQ(r.Quick->Grades, "U");
  EXPECT_EQ(r.Quick->Count, 1);
  EXPECT_EQ(r.Quick->Processable, fot.Metrics.Pre->Processable);
  EXPECT_EQ(fot.RowHeaders.Blocking, TextOf(Translate(ReportLocale("en-us")), "Tables.Blocking"));
}

// Two PRE trials close together grade "B", three POST trials "A"; the POST phase leads.
TEST_F(AssemblySimulatedTest, FotPreThenPost) {
  model::VisitOutput visit;
  uint32_t seed = 1;
  for (double r5 : {0.30, 0.32}) {
    Add(visit, devsim::SimulateFotPatient(seeded(seed++), fotTrial(r5, false)));
  }
  for (double r5 : {0.25, 0.26, 0.27}) {
    Add(visit, devsim::SimulateFotPatient(seeded(seed++), fotTrial(r5, true)));
  }
  ASSERT_FALSE(HasFatalFailure());
  const MeasurementReport r = Assemble(visit);

  EXPECT_EQ(r.Current, &visit.Measurements.back());
  ASSERT_TRUE(r.Fot.has_value());
  const FotReportParameters& fot = *r.Fot;
  ASSERT_TRUE(fot.Metrics.Pre && fot.Metrics.Post);
  EXPECT_EQ(fot.Metrics.Pre->NumberOfTrials, 2);
  EXPECT_EQ(fot.Metrics.Post->NumberOfTrials, 3);
  EXPECT_NEAR(fot.Metrics.Pre->Mean.R5->Value, 0.31, 0.31 * 0.02);
  EXPECT_NEAR(fot.Metrics.Post->Mean.R5->Value, 0.26, 0.26 * 0.02);
  EXPECT_TRUE(fot.Zscores.Pre && fot.Zscores.Post);
  // The references are those of the last FOT measurement, the one the last run computed.
  EXPECT_EQ(*fot.References, visit.Measurements.back().Parameters.Fot.References);
  // R5 falls from about 0.31 to 0.26: a change of about 16 % toward normal.
  ASSERT_TRUE(fot.Diff.PrePost.has_value());
  ASSERT_TRUE(fot.Diff.PrePost->R5.has_value());
  EXPECT_NEAR(*fot.Diff.PrePost->R5, 100 * (0.31 - 0.26) / 0.31, 4);

  ASSERT_TRUE(fot.Grading.has_value());
  EXPECT_EQ(fot.Grading->Pre, "B");
  EXPECT_EQ(fot.Grading->Post, "A");
  EXPECT_EQ(fot.Grading->CurrentGrading, "A");
  ASSERT_TRUE(r.Quick.has_value());
  EXPECT_EQ(r.Quick->Type, "Fot");
  EXPECT_EQ(r.Quick->Statement, std::vector<std::string>{"A"});
  EXPECT_EQ(r.Quick->Grades, "BA");
  EXPECT_EQ(r.Quick->Count, 3);
  EXPECT_EQ(r.Quick->Processable, fot.Metrics.Post->Processable);
}

TEST_F(AssemblySimulatedTest, FotMeasurementWithoutAPhase) {
  model::VisitOutput visit;
  Add(visit, devsim::SimulateFotPatient({}, fotTrial(0.3, false)));
  ASSERT_FALSE(HasFatalFailure());
  visit.Measurements[0].Mode.IsPre = false;
  const MeasurementReport r = Assemble(visit);
  EXPECT_EQ(r.Current, &visit.Measurements[0]);
  ASSERT_TRUE(r.Fot.has_value());
  EXPECT_TRUE(r.Fot->References.has_value());
  EXPECT_FALSE(r.Fot->Metrics.Pre || r.Fot->Metrics.Post);
  EXPECT_FALSE(r.Fot->Zscores.Pre || r.Fot->Zscores.Post);
  EXPECT_FALSE(r.Fot->Diff.PrePost.has_value());
  // A grading without any grade, and so no quick answer.
  ASSERT_TRUE(r.Fot->Grading.has_value());
  EXPECT_FALSE(r.Fot->Grading->CurrentGrading.has_value());
  EXPECT_FALSE(r.Quick.has_value());
}

TEST_F(AssemblySimulatedTest, SpirometryPreThenPost) {
  model::VisitOutput visit;
  Add(visit, devsim::SimulateSpiroPatient({}, spiroTrial(4.5, 9, false)));
  Add(visit, devsim::SimulateSpiroPatient({}, spiroTrial(4.8, 9.5, true)));
  ASSERT_FALSE(HasFatalFailure());
  const MeasurementReport r = Assemble(visit);

  EXPECT_EQ(r.Current, &visit.Measurements.back());
  EXPECT_FALSE(r.Fot.has_value());
  ASSERT_TRUE(r.Spiro.has_value());
  const SpiroReportParameters& spiro = *r.Spiro;
  ASSERT_TRUE(spiro.References.has_value());
  EXPECT_EQ(*spiro.References, visit.Measurements.back().Parameters.Spiro.References);
  ASSERT_TRUE(spiro.Metrics.Pre && spiro.Metrics.Post);
  ASSERT_TRUE(spiro.Metrics.Pre->Fvc && spiro.Metrics.Post->Fvc);
  EXPECT_NEAR(*spiro.Metrics.Pre->Fvc, 4.5, 0.02);
  EXPECT_NEAR(*spiro.Metrics.Post->Fvc, 4.8, 0.02);
  EXPECT_TRUE(spiro.Zscores.Pre && spiro.Zscores.Post);
  ASSERT_TRUE(spiro.Metrics.Pre->Processable && spiro.Metrics.Post->Processable);
  ASSERT_TRUE(spiro.Diff.PrePost.has_value());
  // FVC 4.5 -> 4.8 l: 0.3 l more, about 6.7 %.
  ASSERT_TRUE(spiro.Diff.PrePost->FvcMilliliter && spiro.Diff.PrePost->FvcPercent);
  EXPECT_NEAR(*spiro.Diff.PrePost->FvcMilliliter, 0.3, 0.03);
  EXPECT_NEAR(*spiro.Diff.PrePost->FvcPercent, 100 * 0.3 / 4.5, 0.7);
  ASSERT_TRUE(spiro.Grading.has_value());
  ASSERT_TRUE(spiro.Grading->CurrentGrading.has_value());
  const SpiroGrading& g = *spiro.Grading->CurrentGrading;
  ASSERT_TRUE(g.Fev1 && g.Fvc);
  ASSERT_TRUE(r.Quick.has_value());
  EXPECT_EQ(r.Quick->Type, "Spiro");
  EXPECT_EQ(r.Quick->Statement, (std::vector<std::string>{"FEV1: " + *g.Fev1, "FVC: " + *g.Fvc}));
  EXPECT_EQ(r.Quick->Count, 1);  // the POST trials
  EXPECT_EQ(r.Quick->Processable, spiro.Metrics.Post->Processable);
  // The POST grades lead; the letters run PRE FVC, PRE FEV1, POST FVC, POST FEV1.
  ASSERT_TRUE(spiro.Grading->Pre && spiro.Grading->Post);
  const SpiroGrading& pre = *spiro.Grading->Pre;
  const SpiroGrading& post = *spiro.Grading->Post;
  ASSERT_TRUE(pre.Fev1 && pre.Fvc && post.Fev1 && post.Fvc);
  EXPECT_EQ(g.Fev1, post.Fev1);
  EXPECT_EQ(g.Fvc, post.Fvc);
  EXPECT_EQ(r.Quick->Grades, *pre.Fvc + *pre.Fev1 + *post.Fvc + *post.Fev1);
}

// The trials of a phase are evaluated for the current item's patient (here an adult, so
// the rows from 14 years on are filled), but graded for the patient of the FOT item (a child
// of 12, whose R5 may vary by 15 % where an adult's may vary by 10 %).
TEST_F(AssemblySimulatedTest, FotRowsFollowTheCurrentItemGradesTheFotPatient) {
  model::VisitOutput visit;
  devsim::Common child;
  child.Patient.Age = 12;
  child.Patient.AgeDisplay = 12;
  child.Patient.Height = {"CM", 150};
  child.Patient.Weight = {"KG", 40};
  for (double r5 : {0.265, 0.30, 0.335}) {  // coefficient of variation about 0.117
    child.Seed += 1;
    Add(visit, devsim::SimulateFotPatient(child, fotTrial(r5, false)));
  }
  Add(visit, devsim::SimulateSpiroPatient({}, spiroTrial(4.5, 9, false)));
  ASSERT_FALSE(HasFatalFailure());
  const MeasurementReport r = Assemble(visit);
  ASSERT_TRUE(r.Fot.has_value());
  ASSERT_TRUE(r.Fot->Metrics.Pre.has_value());
  const FotMetrics& pre = *r.Fot->Metrics.Pre;
  ASSERT_TRUE(pre.Mean.R5.has_value());
  EXPECT_GT(pre.Mean.R5->Cov, 0.10);
  EXPECT_LT(pre.Mean.R5->Cov, 0.15);
  EXPECT_EQ(pre.Trials.All.Fres.size(), 3u);
  EXPECT_TRUE(pre.Mean.Fres.has_value());
  ASSERT_TRUE(r.Fot->Grading.has_value());
  EXPECT_EQ(r.Fot->Grading->Pre, "A");
  // The current item is the spirometry one: the FOT grade is no quick answer.
  ASSERT_TRUE(r.Quick.has_value());
  EXPECT_EQ(r.Quick->Type, "Spiro");
}

// An item flagged both oscillometry and spirometry is a trial of both kinds; the report
// answers with its spirometry grades.
TEST_F(AssemblySimulatedTest, AnItemThatIsBothFotAndSpirometry) {
  model::VisitOutput fot_visit;
  Add(fot_visit, devsim::SimulateFotPatient({}, fotTrial(0.3, false)));
  model::VisitOutput visit;
  Add(visit, devsim::SimulateSpiroPatient({}, spiroTrial(4.5, 9, false)));
  ASSERT_FALSE(HasFatalFailure());
  model::MeasurementOutput& both = visit.Measurements[0];
  both.Mode.IsOscillometry = true;
  both.Parameters.Fot = fot_visit.Measurements[0].Parameters.Fot;

  const MeasurementReport r = Assemble(visit);
  ASSERT_TRUE(r.Fot && r.Spiro);
  ASSERT_TRUE(r.Fot->Metrics.Pre && r.Spiro->Metrics.Pre);
  EXPECT_EQ(r.Fot->Metrics.Pre->NumberOfTrials, 1);
  EXPECT_EQ(r.Spiro->Metrics.Pre->NumberOfTrials, 1);
  ASSERT_TRUE(r.Fot->Grading && r.Fot->Grading->CurrentGrading);
  ASSERT_TRUE(r.Spiro->Grading && r.Spiro->Grading->CurrentGrading);
  ASSERT_TRUE(r.Quick.has_value());
  EXPECT_EQ(r.Quick->Type, "Spiro");
  EXPECT_EQ(r.Quick->Statement.size(), 2u);
  EXPECT_EQ(r.Quick->Statement[0].rfind("FEV1: ", 0), 0u);
}

// The verifications are the report's items whenever the visit holds any; they carry neither
// references nor a patient, so no z-scores, no grading and no quick answer.
TEST_F(AssemblySimulatedTest, AVisitWithVerificationsOnly) {
  model::VisitOutput visit;
  Add(visit, devsim::SimulateFotPatient({}, fotTrial(0.3, false)));
  devsim::FotVerificationOptions fot;
  fot.Load = {1.5, 0.0005, 0.25};  // a reactance below -0.01 at 5 Hz keeps the trial usable
  fot.SegmentSeconds = 8;
  Add(visit, devsim::SimulateFotVerification({}, fot));
  devsim::SyringeOptions syringe;
  syringe.StrokeSeconds.assign(6, 1.2);
  Add(visit, devsim::SimulateSyringe({}, syringe));
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(visit.Verifications.size(), 2u);
  // A verification that reports a phase still becomes a trial of it.
  visit.Verifications[0].Mode.IsPre = true;

  const MeasurementReport r = Assemble(visit);
  EXPECT_EQ(r.Current, &visit.Verifications[1]);
  ASSERT_TRUE(r.Fot && r.Spiro);
  EXPECT_FALSE(r.Fot->References.has_value());
  EXPECT_FALSE(r.Spiro->References.has_value());
  ASSERT_TRUE(r.Fot->Metrics.Pre.has_value());
  EXPECT_EQ(r.Fot->Metrics.Pre->NumberOfTrials, 1);  // the verification, not the measurement
  ASSERT_TRUE(r.Fot->Metrics.Pre->Mean.R5.has_value());
  EXPECT_NEAR(r.Fot->Metrics.Pre->Mean.R5->Value, 1.5, 0.01);
  EXPECT_FALSE(r.Fot->Zscores.Pre.has_value());
  EXPECT_FALSE(r.Fot->Grading.has_value());
  EXPECT_FALSE(r.Spiro->Metrics.Pre || r.Spiro->Metrics.Post);
  EXPECT_FALSE(r.Spiro->Grading.has_value());
  EXPECT_FALSE(r.Quick.has_value());
}

TEST_F(AssemblySimulatedTest, GermanRowHeaders) {
  model::VisitOutput visit;
  Add(visit, devsim::SimulateFotPatient({}, fotTrial(0.3, false)));
  Add(visit, devsim::SimulateSpiroPatient({}, spiroTrial(4.5, 9, false)));
  ASSERT_FALSE(HasFatalFailure());
  const MeasurementReport r = Assemble(visit, "de-de");
  ASSERT_TRUE(r.Fot && r.Spiro);
  EXPECT_EQ(r.Fot->RowHeaders.Blocking, "Glottisv.");
  EXPECT_EQ(r.Fot->RowHeaders.Quality, "Qualität");
  EXPECT_EQ(r.Fot->RowHeaders.R5, "R5");
  EXPECT_EQ(r.Fot->RowHeaders.Mean, "Mean");
  EXPECT_EQ(r.Fot->RowHeaders.Grading, "Grading");
  EXPECT_EQ(r.Spiro->RowHeaders.QFev1, "Qualität FEV1");
  // The current item is the spirometry one: its answer, with the FOT record still there.
  ASSERT_TRUE(r.Quick.has_value());
  EXPECT_EQ(r.Quick->Type, "Spiro");
  ASSERT_TRUE(r.Fot->Grading.has_value());
  EXPECT_TRUE(r.Fot->Grading->CurrentGrading.has_value());
}

}  // namespace
}  // namespace pyra::report
