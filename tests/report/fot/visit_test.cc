// The FOT report parameters of simulated visits: PRE and POST trials of known airway physics
// recorded by the device simulator, decoded, calibrated and analysed as the service does,
// then graded.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "analysis/fot/fot_values.h"
#include "analysis/fot_reference/fot_reference.h"
#include "analysis/transform/transform_data.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "model/item_output.h"
#include "report/fot/fot.h"

namespace pyra::report::fot {
namespace {

// Both the visit output and each simulated trial carry this id, so the trials belong to the visit
// they are collected in.
constexpr char kVisitId[] = "0b6f8d5e-3c1a-4e7b-9a2d-5f4c3b2a1908";

// A capacitive airway: X5 about -0.09, resonance near 13 Hz.
devsim::Load airway(double resistance) { return {resistance, 0.0005, 0.3}; }

// pre and post hold views into output.Measurements, so that vector must not grow or be reassigned
// once they are filled. Moving a Visit keeps the views valid, because a moved vector hands over
// its storage; the views of a copied Visit would still point into the source.
struct Visit {
  model::VisitOutput output;
  std::vector<Item> pre, post;
  // The trial appended last, which is a POST trial where the visit has one, since simulate adds
  // the PRE trials first. The vector must not be empty.
  const model::MeasurementOutput& current() const { return output.Measurements.back(); }
};

// PRE trials, then POST trials, into one visit, analysed together.
Visit simulate(const std::vector<devsim::Load>& pre, const std::vector<devsim::Load>& post,
               const model::Patient& patient) {
  Visit v;
  v.output.Id = kVisitId;
  v.output.IsReprocess = true;  // analyse every trial, not only the last
  std::string record_json;
  // The seed runs on across both phases, so no two trials share a seed or a time: the first trial
  // lies 60 s after start, the fourth 240 s.
  uint32_t seed = 1;
  const Time start = Time::FromUnix(1'717'000'000);
  for (const auto* phase : {&pre, &post}) {
    for (const devsim::Load& load : *phase) {
      devsim::Common c;
      c.VisitId = kVisitId;
      c.Patient = patient;
      c.Seed = seed;
      c.Now = Time::FromUnix(start.UnixSeconds() + 60 * seed);
      ++seed;
      devsim::FotPatientOptions o;
      o.Airway = load;
      // The loop runs over the addresses of the two vectors, so comparing pointers tells the phase
      // even when both hold equal loads.
      o.Post = phase == &post;
      auto sim = devsim::SimulateFotPatient(c, o);
      EXPECT_TRUE(sim.ok()) << sim.message();
      // An ASSERT macro cannot be used in a function that returns a value, so a failure is
      // recorded with EXPECT and the function returns by hand with the trials collected so far.
      if (!sim.ok()) return v;
      // The trial goes out as JSON text and is read back, so what is analysed has passed through
      // the codec and is not the simulator's own object.
      auto text = json::Write(sim->Visit);
      EXPECT_TRUE(text.ok());
      auto input = json::Read<model::VisitInput>(*text);
      EXPECT_TRUE(input.ok() && input->Measurement) << input.message();
      if (!input.ok() || !input->Measurement) return v;
      v.output.Measurements.push_back(model::FromMeasurement(*input->Measurement));
      // Overwritten on each pass: the record of the last trial is the one that serves the whole
      // visit below.
      record_json = sim->CalibrationRecord;
    }
  }
  auto record = json::Read<calib::CalibData>(record_json);
  EXPECT_TRUE(record.ok()) << record.message();
  if (!record.ok()) return v;
  // The key is ignored, as there is a single record to give. The lambda refers to the local record
  // and must not outlive this function.
  auto lookup = [&](std::string_view) { return *record; };
  const Status t = transform::TransformData(v.output, lookup);
  EXPECT_TRUE(t.ok()) << t.message();
  // The pages are checked only for success. The values used later are read from the trials inside
  // v.output, which the analysis fills in.
  auto pages = pyra::fot::CalculateFotValues(v.output, lookup);
  EXPECT_TRUE(pages.ok()) << pages.message();

  // References are computed for and stored in the last trial alone; parameters() fetches them from
  // there through current().
  auto references = fot_reference::CalculateFotReferenceValues(v.output.Measurements.back());
  EXPECT_TRUE(references.ok()) << references.message();
  if (references.ok()) v.output.Measurements.back().Parameters.Fot.References = *references;

  // The views are taken only now that Measurements has its final size, since an earlier push_back
  // could have moved the trials. The trial's own mode decides its list, not the loop that made it.
  for (const auto& m : v.output.Measurements) (m.Mode.IsPost ? v.post : v.pre).push_back(&m);
  return v;
}

// Both age fields are set together; the displayed one drops the fraction, so 45.5 shows as 45.
model::Patient patientAged(double age, double height) {
  model::Patient p = devsim::DefaultPatient();
  p.Age = age;
  p.AgeDisplay = static_cast<int64_t>(age);
  p.Height.Value = height;
  return p;
}

// The order matters: the grading and the differences read the metrics already placed in p, and the
// z-scores read the metrics and the references. The references must be present, so simulate has to
// have run to its end.
FotReportParameters parameters(const Visit& v) {
  FotReportParameters p;
  p.References = *v.current().GetFotReferences();
  // A phase without trials keeps absent metrics instead of empty ones, and the later steps accept
  // that.
  if (!v.pre.empty()) p.Metrics.Pre = GetMetrics(v.pre, v.current());
  if (!v.post.empty()) p.Metrics.Post = GetMetrics(v.post, v.current());
  p.Grading = GetGrading(p, v.current().Patient);
  p.Diff.PrePost = GetDiffValues(p);
  p.Zscores.Pre = GetZScoresFot(p.Metrics.Pre, *p.References);
  p.Zscores.Post = GetZScoresFot(p.Metrics.Post, *p.References);
  return p;
}

TEST(FotReportVisitTest, AnAdultImprovesAfterTheBronchodilator) {
  // PRE R 0.25, 0.30, 0.35: COV 0.167, beyond 1.5 x 0.10: "D". POST R 0.24 to 0.26: COV 0.04.
  const Visit v = simulate({airway(0.25), airway(0.30), airway(0.35)},
                           {airway(0.24), airway(0.25), airway(0.26)}, patientAged(45.5, 178));
  ASSERT_EQ(v.pre.size(), 3u);
  ASSERT_EQ(v.post.size(), 3u);
  const FotReportParameters p = parameters(v);

  const FotMetrics& pre = *p.Metrics.Pre;
  EXPECT_EQ(pre.NumberOfTrials, 3);
  EXPECT_EQ(pre.NumberOfTrialsUsable, 3);
  EXPECT_EQ(pre.NumberOfTrialsWithoutArtificat, 3);
  // Qualities are stored as character codes, so 'A' is compared as an integer.
  EXPECT_EQ(pre.Trials.TrialsQuality, (std::vector<int64_t>{'A', 'A', 'A'}));
  EXPECT_EQ(pre.Indices, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_NEAR(pre.Mean.R5->Value, 0.30, 0.001);
  // The sample standard deviation of 0.25, 0.30 and 0.35 is sqrt((0.0025 + 0 + 0.0025) / 2) =
  // 0.05, divided here by the mean.
  EXPECT_NEAR(pre.Mean.R5->Cov, 0.05 / 0.30, 0.001);
  EXPECT_NEAR(pre.Mean.X5->Value, std::imag(devsim::LoadImpedance(airway(0.3), 5)), 0.01);
  // The analysis places the resonance on the line between the 10 and 20 Hz reactances.
  const double x10 = std::imag(devsim::LoadImpedance(airway(0.3), 10));
  const double x20 = std::imag(devsim::LoadImpedance(airway(0.3), 20));
  ASSERT_TRUE(pre.Mean.Fres.has_value());
  // The zero of the line through both points. With reactances of -0.02 and 0.04, for example, it
  // lies at 10 + 10 x 0.02 / 0.06 = 13.3 Hz.
  EXPECT_NEAR(pre.Mean.Fres->Value, 10 - 10 * x10 / (x20 - x10), 0.1);
  EXPECT_TRUE(pre.Processable);
  EXPECT_EQ(pre.Curve->R->X.size(), 170u);
  EXPECT_EQ(pre.Trials.All.IsPrn, (std::vector<bool>{false, false, false}));

  const FotGrading& g = *p.Grading;
  EXPECT_EQ(g.Pre, "D");
  EXPECT_EQ(g.Post, "A");
  EXPECT_EQ(g.CurrentGrading, "A");
  EXPECT_EQ(g.Gradings, (std::vector<std::string>{"D", "A"}));
  EXPECT_EQ(g.CurrentCount, 3);
  EXPECT_TRUE(g.CurrentProcessable);

  // R5 30 to 25 hundredths: 1/6 toward normal.
  ASSERT_TRUE(p.Diff.PrePost && p.Diff.PrePost->R5);
  // The means are merely close to 0.30 and 0.25, so a tolerance of 1e-9 can hold only because the
  // change is taken from values rounded to hundredths: (30 - 25) / 30 x 100.
  EXPECT_NEAR(*p.Diff.PrePost->R5, 100.0 / 6, 1e-9);

  ASSERT_TRUE(p.Zscores.Pre && p.Zscores.Post);
  for (const auto* z :
       {&p.Zscores.Pre->R5, &p.Zscores.Post->R5, &p.Zscores.Pre->X5, &p.Zscores.Pre->Fres}) {
    ASSERT_TRUE(z->has_value());
    ASSERT_TRUE((*z)->Value.has_value());
    EXPECT_TRUE(std::isfinite(*(*z)->Value));
  }
  // A lower resistance after the bronchodilator scores lower.
  EXPECT_LT(*p.Zscores.Post->R5->Value, *p.Zscores.Pre->R5->Value);
}

TEST(FotReportVisitTest, AChildIsGradedWithTheWiderLimit) {
  // The same spread of PRE trials at 12 years: 1.5 x 0.15 admits it, "C".
  const Visit v = simulate({airway(0.25), airway(0.30), airway(0.35)}, {}, patientAged(12, 150));
  const FotReportParameters p = parameters(v);
  ASSERT_TRUE(p.Metrics.Pre.has_value());
  EXPECT_FALSE(p.Metrics.Post.has_value());
  const FotMetrics& pre = *p.Metrics.Pre;
  // For this patient no resonance or AX5 values are collected, so their means are absent and the
  // AX5 z-score below is too.
  EXPECT_TRUE(pre.Trials.All.Fres.empty());
  EXPECT_FALSE(pre.Mean.Fres || pre.Mean.Ax5);
  EXPECT_EQ(p.Grading->Pre, "C");
  EXPECT_EQ(p.Grading->CurrentGrading, "C");
  EXPECT_FALSE(p.Grading->Post.has_value());
  EXPECT_FALSE(p.Diff.PrePost.has_value());
  ASSERT_TRUE(p.Zscores.Pre.has_value());
  EXPECT_FALSE(p.Zscores.Pre->Ax5.has_value());
  ASSERT_TRUE(p.Zscores.Pre->R5.has_value());
  EXPECT_TRUE(p.Zscores.Pre->R5->Value.has_value());
}

TEST(FotReportVisitTest, AnInductiveAirwayHasNoUsableTrial) {
  // Without compliance X5 is positive: no trial is usable, so no means, no curves, no grade.
  const devsim::Load inductive{0.3, 0.0005, 0};
  const Visit v = simulate({inductive, inductive, inductive}, {}, patientAged(45.5, 178));
  const FotReportParameters p = parameters(v);
  const FotMetrics& pre = *p.Metrics.Pre;
  EXPECT_EQ(pre.NumberOfTrials, 3);
  EXPECT_EQ(pre.NumberOfTrialsUsable, 0);
  // The unusable trials are still listed with their measured values; they are left out of the
  // means only.
  EXPECT_GT(pre.Trials.All.X5[0], -0.01);
  EXPECT_FALSE(pre.Mean.R5.has_value());
  // The curve record itself exists, with neither of its two curves filled.
  EXPECT_FALSE(pre.Curve->R || pre.Curve->X);
  EXPECT_FALSE(pre.Processable);
  EXPECT_FALSE(p.Grading->Pre.has_value());
  EXPECT_FALSE(p.Grading->CurrentGrading.has_value());
  EXPECT_FALSE(p.Zscores.Pre.has_value());
}

}  // namespace
}  // namespace pyra::report::fot
