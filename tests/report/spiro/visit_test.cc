// The spirometry report parameters of a simulated visit: manoeuvres of chosen FVC, FEV1 and
// PEF, sent as raw device packets, decoded, calibrated and analysed as the service does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/spiro/spiro.h"
#include "analysis/spiro_reference/spiro_reference.h"
#include "analysis/transform/transform_data.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "model/item_output.h"
#include "report/spiro/spiro.h"

namespace pyra::report::spiro {
namespace {

struct Blow {
  double fvc, fev1, pef;
};

// The FVC as the end-of-test rule measures it: the test ends where the second before moved
// 25 ml, so what the slow decay (time constant tau2) still expires after that point goes
// unmeasured: 25 ml / (e^(1/tau2) - 1), less what it would have expired after the blow
// stops (the end flow times tau2).
double EndOfTestVolume(const devsim::SpiroPatientOptions& o) {
  auto profile = devsim::SpiroPatientProfile(o);
  EXPECT_TRUE(profile.ok());
  for (const devsim::Phase& p : profile->Phases) {
    if (p.kind != devsim::Phase::Kind::kForced) continue;
    const double end_flow =
        p.Peak * std::exp(-(p.Knee - p.Rise) / p.Tau) * std::exp(-(p.Seconds - p.Knee) / p.Tau2);
    return o.Fvc - (0.025 / std::expm1(1 / p.Tau2) - end_flow * p.Tau2);
  }
  ADD_FAILURE() << "no forced expiration";
  return 0;
}

class SpiroVisitTest : public ::testing::Test {
 protected:
  // One measurement item per manoeuvre, PRE ones first, all in one visit.
  void Record(const std::vector<Blow>& blows, bool post, double period_ms = 5) {
    for (const Blow& b : blows) {
      devsim::Common common;
      common.Conditions = {1000, 22, 40};
      common.Device.SamplePeriodMs = period_ms;
      devsim::SpiroPatientOptions o;
      o.Fvc = b.fvc;
      o.Fev1 = b.fev1;
      o.Pef = b.pef;
      o.DeviceResistance = 0.03;  // 30 Pa*s/l, well within the limit of 50
      o.ExpirationSeconds = 8;    // long enough to end on a plateau
      o.RoomAirInspiration = true;
      o.Post = post;
      (post ? post_fvc_ : pre_fvc_).push_back(EndOfTestVolume(o));
      auto sim = devsim::SimulateSpiroPatient(common, o);
      ASSERT_TRUE(sim.ok()) << sim.message();
      // Through JSON, as the service receives it.
      auto text = json::Write(sim->Visit);
      ASSERT_TRUE(text.ok());
      auto input = json::Read<model::VisitInput>(*text);
      ASSERT_TRUE(input.ok()) << input.message();
      auto record = json::Read<calib::CalibData>(sim->CalibrationRecord);
      ASSERT_TRUE(record.ok()) << record.message();
      calibration_ = *record;
      visit_.Id = input->ID;
      visit_.Measurements.push_back(model::FromMeasurement(*input->Measurement));
    }
  }

  void Analyse() {
    visit_.IsReprocess = true;  // every item, not only the last one
    auto lookup = [this](std::string_view) { return calibration_; };
    const Status t = transform::TransformData(visit_, lookup);
    ASSERT_TRUE(t.ok()) << t.message();
    auto pages = pyra::spiro::CalculateSpiroValues(visit_);
    ASSERT_TRUE(pages.ok()) << pages.message();
    auto refs = spiro_reference::CalculateSpiroReferenceValues(visit_.Measurements.back());
    ASSERT_TRUE(refs.ok()) << refs.message();
    visit_.Measurements.back().Parameters.Spiro.References = *refs;
  }

  // What report assembly does with the spirometry items.
  SpiroReportParameters Parameters() {
    std::vector<Item> pre, post;
    for (const model::MeasurementOutput& m : visit_.Measurements) {
      (m.Mode.IsPre ? pre : post).push_back(&m);
    }
    const model::MeasurementOutput& current = visit_.Measurements.back();
    auto lookup = [this](std::string_view) { return calibration_; };
    SpiroReportParameters p;
    p.References = current.Parameters.Spiro.References;
    if (!pre.empty()) p.Metrics.Pre = GetMetrics(pre, current, lookup);
    if (!post.empty()) p.Metrics.Post = GetMetrics(post, current, lookup);
    if (p.Metrics.Pre) p.Zscores.Pre = GetZScores(*p.References, p.Metrics.Pre);
    if (p.Metrics.Post) p.Zscores.Post = GetZScores(*p.References, p.Metrics.Post);
    p.Diff.PrePost = GetDiffValues(p);
    p.Grading = GetGrading(p, current.Patient);
    return p;
  }

  model::VisitOutput visit_;
  calib::CalibData calibration_;
  std::vector<double> pre_fvc_, post_fvc_;  // as the end-of-test rule measures them
};

std::vector<std::string> Marks(const SpiroMetrics& m) {
  std::vector<std::string> out;
  for (const SpiroTrial& t : m.Trials.All) {
    out.push_back(t.Acceptability.QFev1 + "/" + t.Acceptability.QFvc);
  }
  return out;
}

// The FVC is the integral of the flow; FEV1 is read at the sample nearest to one second
// after time zero (up to 2.5 ms of the flow there off); PEF is one flow sample.
constexpr double kFvc = 0.001;
constexpr double kFev1 = 0.004;
constexpr double kFlow = 0.001;

double Lms(const model::SpiroReferenceValueLlnLS& r, double v) {
  return (std::pow(v / r.Pred, r.L) - 1) / (r.L * r.S);
}

TEST_F(SpiroVisitTest, PreAndPostSessions) {
  // PRE: three manoeuvres whose two largest FVCs and FEV1s lie 0.08 and 0.05 l apart: "A".
  Record({{4.50, 3.40, 8.0}, {4.42, 3.35, 7.8}, {4.35, 3.30, 8.2}}, false);
  // POST: two manoeuvres 0.18 l apart in both: "C".
  Record({{4.80, 3.80, 8.8}, {4.62, 3.62, 8.6}}, true);
  Analyse();
  const SpiroReportParameters p = Parameters();

  ASSERT_TRUE(p.Metrics.Pre && p.Metrics.Post);
  const SpiroMetrics& pre = *p.Metrics.Pre;
  const SpiroMetrics& post = *p.Metrics.Post;
  EXPECT_EQ(Marks(pre), (std::vector<std::string>{"A/A", "A/A", "A/A"}));
  EXPECT_EQ(Marks(post), (std::vector<std::string>{"A/A", "A/A"}));
  EXPECT_TRUE(pre.Processable && post.Processable);
  EXPECT_EQ(pre.NumberOfTrials, 3);
  EXPECT_EQ(pre.NumberOfTrialsAcceptable, 3);
  EXPECT_EQ(post.NumberOfTrialsAcceptable, 2);
  // 22 C, 1000 mbar, 40 %.
  EXPECT_EQ(pre.BtpsIn, 110);

  // Best values: the largest of each, whichever manoeuvre gave it.
  EXPECT_NEAR(*pre.Fvc, pre_fvc_[0], kFvc);
  EXPECT_NEAR(*pre.Fev1, 3.40, kFev1);
  EXPECT_NEAR(*pre.Pef, 8.2, kFlow);
  EXPECT_EQ(pre.BestFvcIndex, 0);
  EXPECT_EQ(pre.BestFev1Index, 0);
  EXPECT_EQ(pre.BestPefIndex, 2);
  EXPECT_EQ(pre.BestCurveIndex, 0);
  EXPECT_EQ(pre.BestCurveArray, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_NEAR(*pre.RFev1Fvc, 3.40 / pre_fvc_[0] * 100, 0.1);
  EXPECT_NEAR(*post.Fvc, post_fvc_[0], kFvc);
  EXPECT_NEAR(*post.Fev1, 3.80, kFev1);
  EXPECT_NEAR(*post.Pef, 8.8, kFlow);
  // The inspiration after the blow refills the lungs from their true end of expiration with
  // room air; at body conditions that is the FVC, less what the end-of-test rule left out.
  const double btps = devsim::BodyConditionsFactor(22, 1000, 40);
  EXPECT_EQ(post.BestIvcIndex, 0);
  EXPECT_NEAR(*post.Ivc, 4.80 - btps * (4.80 - post_fvc_[0]), 0.003);
  ASSERT_TRUE(pre.Curves.FV && pre.Curves.FV->Plot);
  // The best flow/volume curve reaches the peak flow in mL/s.
  const auto& y = pre.Curves.FV->Plot->Y;
  EXPECT_NEAR(static_cast<double>(*std::min_element(y.begin(), y.end())), -8000, 1);

  ASSERT_TRUE(p.Grading && p.Grading->Pre && p.Grading->Post && p.Grading->CurrentGrading);
  EXPECT_EQ(p.Grading->Pre->Fvc, "A");
  EXPECT_EQ(p.Grading->Pre->Fev1, "A");
  EXPECT_EQ(p.Grading->Post->Fvc, "C");
  EXPECT_EQ(p.Grading->Post->Fev1, "C");
  EXPECT_EQ(p.Grading->CurrentGrading->Fvc, "C");
  EXPECT_EQ(p.Grading->CurrentGrading->Fev1, "C");
  EXPECT_TRUE(p.Grading->CurrentProcessable);
  EXPECT_EQ(p.Grading->Gradings, (std::vector<std::string>{"A", "A", "C", "C"}));
  EXPECT_EQ(p.Grading->CurrentCount, 2);

  // Changes of the best values; taken to hundredths first, so within a hundredth's share.
  ASSERT_TRUE(p.Diff.PrePost);
  const SpiroPrePost& d = *p.Diff.PrePost;
  const double pre_fvc = pre_fvc_[0], post_fvc = post_fvc_[0];
  EXPECT_NEAR(*d.FvcPercent, (post_fvc - pre_fvc) / pre_fvc * 100, 0.25);
  EXPECT_NEAR(*d.FvcMilliliter, post_fvc - pre_fvc, 2 * kFvc);  // litres
  EXPECT_NEAR(*d.Fev1Percent, (3.80 - 3.40) / 3.40 * 100, 0.35);
  EXPECT_NEAR(*d.Fev1Milliliter, 0.40, 2 * kFev1);
  EXPECT_NEAR(*d.PefPercent, (880.0 - 820) / 820 * 100, 1e-9);
  EXPECT_NEAR(*d.RFev1FvcPercent, (3.80 / post_fvc - 3.40 / pre_fvc) / (3.40 / pre_fvc) * 100, 0.3);

  // z-scores against the patient's GLI-2012 and ECCS values.
  const model::SpiroReferenceValues& r = p.References->Values;
  ASSERT_TRUE(p.Zscores.Post && p.Zscores.Post->Fev1 && p.Zscores.Post->Fvc &&
              p.Zscores.Post->RFev1Fvc && p.Zscores.Post->Pef);
  EXPECT_NEAR(*p.Zscores.Post->Fev1->Value, Lms(*r.Fev1, 3.80), 0.01);
  EXPECT_NEAR(*p.Zscores.Post->Fvc->Value, Lms(*r.Fvc, post_fvc), 0.01);
  EXPECT_NEAR(*p.Zscores.Post->RFev1Fvc->Value, Lms(*r.RFev1Fvc, 3.80 / post_fvc), 0.02);
  EXPECT_NEAR(*p.Zscores.Post->Pef->Value, (8.8 - r.Pef->Pred) / r.Pef->SD, 0.001);
  ASSERT_TRUE(p.Zscores.Pre && p.Zscores.Pre->Fev1);
  EXPECT_NEAR(*p.Zscores.Pre->Fev1->Value, Lms(*r.Fev1, 3.40), 0.01);
}

// The expiration is timed by the device's own clock, whatever its sample period.
TEST_F(SpiroVisitTest, ExpirationTimeOfAnotherSamplePeriod) {
  Record({{4.50, 3.40, 8.0}, {4.42, 3.35, 7.8}}, false, 10);
  Analyse();
  const SpiroReportParameters p = Parameters();
  ASSERT_TRUE(p.Metrics.Pre);
  for (const SpiroTrial& t : p.Metrics.Pre->Trials.All) {
    // An 8-second blow whose last 25 ml-per-second stretch begins after 6 s.
    EXPECT_GT(t.Fet->Value, 6);
    EXPECT_LT(t.Fet->Value, 8);
    EXPECT_FALSE(IsMissing(t.Fev6->Value));
  }
  EXPECT_NEAR(*p.Metrics.Pre->Fvc, pre_fvc_[0], 0.002);
  EXPECT_EQ(p.Grading->Pre->Fvc, "B");
}

}  // namespace
}  // namespace pyra::report::spiro
