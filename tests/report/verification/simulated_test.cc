// Verifications recorded by the device simulator against loads of known physics, through
// the service's decoding and analysis, then judged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devsim/scenario.h"
#include "report/assembly/simulated_visit.h"
#include "report/verification/verification.h"

namespace pyra::report {
namespace {

// Simulates device verifications, adds them to a visit and checks the judgement that
// CalibrationReportParameters gives. The resistance tests judge one recorded visit repeatedly
// while SetReferences swaps the references in the shared calibration map, so a changed verdict can
// come only from the references. The syringe test varies the stroke count instead, building a new
// visit for each case.
class SimulatedVerificationTest : public testing::SimulatedVisitTest {
 protected:
  // Rewrites the reference resistances of the simulated device.
  void SetReferences(bool noise, const std::vector<std::pair<int64_t, double>>& resistances) {
    // A copy of the shared map: edits to it take effect only once SetCalibDataMap stores the whole
    // map again.
    calib::CalibDataMap map = calib::calibDataMap();
    // at() throws if no record is stored under the default device's serial.
    calib::CalibData& record = map.at(devsim::Device{}.Serial);
    calib::ImpRef& ref = noise ? record.Impedance.RefPRNImp : record.Impedance.RefSFOImp;
    // Earlier references are dropped, so repeated calls replace rather than add; the other list,
    // noise or single-frequency, stays as it was.
    ref.References.clear();
    for (const auto& [hz, r] : resistances) ref.References.push_back({hz, r, 0});
    calib::SetCalibDataMap(std::move(map));
  }
};

const devsim::Load kLoad{1.5, 0.001, 0};

TEST_F(SimulatedVerificationTest, SingleFrequencyLoadAgainstItsReference) {
  model::VisitOutput visit;
  devsim::FotVerificationOptions o;
  o.Load = kLoad;
  o.SegmentSeconds = 8;
  Add(visit, devsim::SimulateFotVerification({}, o));
  // A fatal assertion inside a helper returns only from that helper, so the test has to stop
  // itself here.
  ASSERT_FALSE(HasFatalFailure());

  // The simulator's record holds the load's own resistance: deviations near zero.
  auto r = CalibrationReportParameters(visit);
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_TRUE(r->Fot.has_value());
  EXPECT_EQ(r->Fot->Mode, "FOT_SF");
  EXPECT_TRUE(r->Fot->Passed);
  for (const char* name : {"R5", "R10", "R20"}) {
    ASSERT_TRUE(r->Fot->Values.at(name).has_value()) << name;
    EXPECT_NEAR(*r->Fot->Values.at(name), 0, 0.005) << name;
  }
  EXPECT_EQ(r->Quick->Grades, "P");

  // References 8 % and 12 % below the load: the measured 1.5 deviates by +8.7 % (passes)
  // and +13.6 % (fails).
  const struct {
    double reference;
    bool passed;
  } cases[] = {{1.5 / 1.087, true}, {1.5 / 1.136, false}};
  for (const auto& c : cases) {
    // Only the references change; the recording in the visit is judged again as it is.
    SetReferences(false, {{5, c.reference}, {10, c.reference}, {20, c.reference}});
    auto judged = CalibrationReportParameters(visit);
    ASSERT_TRUE(judged.ok());
    EXPECT_EQ(judged->Fot->Passed, c.passed) << c.reference;
    // Deviations are fractions of the reference, not percentages: 1.5 / (1.5 / 1.087) - 1 = 0.087.
    EXPECT_NEAR(*judged->Fot->Values.at("R10"), 1.5 / c.reference - 1, 0.005);
    EXPECT_EQ(judged->Quick->Grades, c.passed ? "P" : "F");
  }
}

TEST_F(SimulatedVerificationTest, PseudoRandomNoiseUsesItsOwnReferences) {
  model::VisitOutput visit;
  devsim::FotVerificationOptions o;
  o.Load = kLoad;
  o.PseudoRandomNoise = true;
  o.SegmentSeconds = 8;
  Add(visit, devsim::SimulateFotVerification({}, o));
  ASSERT_FALSE(HasFatalFailure());
  // This single entry still has to yield all three of R5, R10 and R20 below.
  ASSERT_EQ(visit.Verifications.back().Parameters.Fot.TransformedData.Frequencies.size(), 1u);

  // The simulator's own record, like a real one, holds noise references at 5, 10 and 20 Hz.
  auto own = CalibrationReportParameters(visit);
  ASSERT_TRUE(own.ok()) << own.message();
  EXPECT_EQ(own->Fot->Mode, "FOT_PRN");
  EXPECT_TRUE(own->Fot->Passed);

  // Right noise references, single-frequency references twice too high.
  SetReferences(true, {{5, 1.5}, {10, 1.5}, {20, 1.5}});
  // Judged against these, the load would deviate by 1.5 / 3.0 - 1 = -0.5, so near-zero values
  // prove that the noise list was used.
  SetReferences(false, {{5, 3.0}, {10, 3.0}, {20, 3.0}});
  auto r = CalibrationReportParameters(visit);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->Fot->Mode, "FOT_PRN");
  EXPECT_TRUE(r->Fot->Passed);
  for (const char* name : {"R5", "R10", "R20"}) {
    ASSERT_TRUE(r->Fot->Values.at(name).has_value()) << name;
    EXPECT_NEAR(*r->Fot->Values.at(name), 0, 0.01) << name;
  }
}

TEST_F(SimulatedVerificationTest, ThreeLitreSyringe) {
  // The cases straddle the minimum: six strokes each way are judged, five are not.
  const struct {
    int strokes;  // 0: the simulator's default
    bool judged;
  } cases[] = {{0, true}, {6, true}, {9, true}, {5, false}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.strokes << " strokes each way");
    model::VisitOutput visit;
    devsim::SyringeOptions o;
    if (c.strokes > 0) o.Strokes = c.strokes;
    Add(visit, devsim::SimulateSyringe({}, o));
    ASSERT_FALSE(HasFatalFailure());
    const model::SpiroValues& v = visit.Verifications.back().Parameters.Spiro.Values;
    // Strokes are counted even when there are too few to judge; for case 0, o.Strokes still holds
    // the default.
    EXPECT_EQ(v.StrokesIn, o.Strokes);
    EXPECT_EQ(v.StrokesOut, o.Strokes);

    auto r = CalibrationReportParameters(visit);
    ASSERT_TRUE(r.ok()) << r.message();
    // Too few strokes is not an error: the call succeeds but leaves Spiro empty, and Quick carries
    // the "F".
    EXPECT_EQ(r->Spiro.has_value(), c.judged);
    ASSERT_TRUE(r->Quick.has_value());
    EXPECT_EQ(r->Quick->Grades, c.judged ? "P" : "F");
    EXPECT_EQ(r->Quick->Processable, c.judged);
    // Spiro is empty for these cases and must not be dereferenced below.
    if (!c.judged) continue;
    EXPECT_TRUE(r->Spiro->Passed);
    EXPECT_NEAR(*r->Spiro->Values.at("ExMl"), 0, 10);
    EXPECT_NEAR(*r->Spiro->Values.at("InMl"), 0, 10);

    auto t = TypeTestingCalibrationReportParameters(visit);
    ASSERT_TRUE(t.ok());
    // The measured volumes themselves, in litres, where the values above are deviations from the
    // expected volume.
    EXPECT_NEAR(*t->Spiro->VolumeEx, 3, 0.01);
    EXPECT_NEAR(*t->Spiro->VolumeIn, 3, 0.01);
  }
}

}  // namespace
}  // namespace pyra::report
