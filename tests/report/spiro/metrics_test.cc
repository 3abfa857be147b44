// The trial metrics of one spirometry phase against hand-worked values.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/abort.h"
#include "report/spiro/manoeuvres.h"
#include "report/spiro/spiro.h"

namespace pyra::report::spiro {
namespace {

using testing::Manoeuvre;
using testing::Phase;

// 310.15 / 295.15 * (100000 - 0.4 * 2645.3) / 93717.7, kept to full double precision because some
// expectations below allow no more than a few units in the last place.
constexpr double kBtps = 1.1093983980004054;  // 22 C, 1000 mbar, 40 %

// The pair holds the inspiratory factor first and the expiratory one second; 1 leaves a volume as
// it is.
calib::CalibData Corrections(double in, double ex) {
  calib::CalibData c;
  c.Volume.AbsCorr = {in, ex};
  return c;
}

// The last item doubles as the current one, which supplies the device serial, the age and the air
// conditions. The phase must therefore not be empty. The lookup answers alike for any serial.
SpiroMetrics Metrics(const Phase& phase, double in = 1, double ex = 1) {
  return GetMetrics(phase.views(), *phase.views().back(),
                    [=](std::string_view) { return Corrections(in, ex); });
}

// One entry for each trial in recording order, the FEV1 mark before the FVC mark.
std::vector<std::string> Marks(const SpiroMetrics& m) {
  std::vector<std::string> out;
  for (const SpiroTrial& t : m.Trials.All) {
    out.push_back(t.Acceptability.QFev1 + "/" + t.Acceptability.QFvc);
  }
  return out;
}

// Two acceptable manoeuvres, one whose back-extrapolated volume is too large, and one whose
// inspiration exceeds the expiration (usable only).
Phase FourTrials() {
  // The margins behind the marks: trial 2's 300 ml is above 5 % of its FVC, 222.5 ml. Trial 3
  // inspires 4.60 * 1.1094 = 5.10 l at body conditions, far more than its 4.30 l FVC plus 5 %.
  // Trial 0 inspires 4.22 l against 4.40 l and passes.
  Manoeuvre m0;  // the defaults: FEV1 3.50, FVC 4.40
  Manoeuvre m1 = m0;
  m1.fev1 = 3.60, m1.fvc = 4.50, m1.ivca = 3.90, m1.pef = 8.5, m1.fef2575 = 3.8;
  m1.fef75 = 1.3, m1.fev3 = 4.2, m1.fev6 = 4.45;
  Manoeuvre m2 = m0;
  m2.fev1 = 3.55, m2.fvc = 4.45, m2.ivca = 3.85, m2.pef = 9.5, m2.ve = 300;
  Manoeuvre m3 = m0;
  m3.fev1 = 3.40, m3.fvc = 4.30, m3.ivca = 4.60, m3.pef = 9.0, m3.fef2575 = 3.2;
  m3.fef75 = 1.1, m3.fev6 = 4.25;
  Phase phase({m0, m1, m2, m3});
  // Only trial 1 gets curve samples, and their sign and fraction are chosen so that rounding,
  // flooring and truncating would give different integers.
  model::SpiroValues& v1 = phase[1].Parameters.Spiro.Values;
  v1.Volume = {json::List<double>({0, 0.0019, -0.0019, 1.2345})};
  phase[1].Parameters.Spiro.TransformedData.Flow = {
      json::List<double>({0, -5.5559, 5.5559, 0.0004})};
  return phase;
}

TEST(SpiroMetricsTest, FourTrialPhase) {
  const Phase phase = FourTrials();
  const SpiroMetrics m = Metrics(phase);

  EXPECT_EQ(Marks(m), (std::vector<std::string>{"A/A", "A/A", "N/N", "U/U"}));
  EXPECT_TRUE(m.Processable);
  EXPECT_EQ(m.NumberOfTrials, 4);
  EXPECT_EQ(m.NumberOfTrialsAcceptable, 2);
  EXPECT_EQ(m.NumberOfTrialsUsable, 1);
  // Ordered by FEV1 + FVC: 8.1 for trial 1 and 7.9 for trial 0, then the usable trial 3 with 7.7.
  // Trial 2 would come second with 8.0 but is left out, being neither acceptable nor usable.
  EXPECT_EQ(m.BestCurveArray, (std::vector<int64_t>{1, 0, 3}));
  EXPECT_EQ(m.BestCurveIndex, 1);
  EXPECT_EQ(m.BestCurveGrade, "A");
  EXPECT_EQ(m.BestFev1Grade, "A");
  EXPECT_EQ(m.BestFvcGrade, "A");
  EXPECT_EQ(m.BestFev1Index, 1);
  EXPECT_EQ(m.BestFvcIndex, 1);
  EXPECT_EQ(m.BestFev6Index, 1);
  EXPECT_EQ(m.BestFef2575Index, 1);
  EXPECT_EQ(m.BestFef75Index, 1);
  EXPECT_EQ(m.BestPefIndex, 3);  // a usable trial counts; the unacceptable one does not
  EXPECT_EQ(m.BestIvcIndex, 3);  // so does the trial with the large back-extrapolated volume
  EXPECT_EQ(m.Fev1Acceptable, (std::vector<double>{3.5, 3.6}));
  EXPECT_EQ(m.FvcAcceptable, (std::vector<double>{4.4, 4.5}));
  EXPECT_EQ(m.Fev1Usable, (std::vector<double>{3.4}));
  EXPECT_EQ(m.FvcUsable, (std::vector<double>{4.3}));
  EXPECT_EQ(m.Fev1, 3.6);
  EXPECT_EQ(m.Fvc, 4.5);
  EXPECT_EQ(m.Fev3, 4.2);
  EXPECT_DOUBLE_EQ(*m.RFev1Fvc, 80);
  EXPECT_DOUBLE_EQ(*m.RFev1Fev3, 3.6 / 4.2 * 100);
  EXPECT_EQ(m.Pef, 9.0);
  EXPECT_EQ(m.Fef2575, 3.8);
  EXPECT_EQ(m.Fef75, 1.3);
  EXPECT_NEAR(*m.Ivc, 4.6 * kBtps, 1e-12);
  // The factor times a hundred is 110.94, cut to 110 and not rounded to 111.
  EXPECT_EQ(m.BtpsIn, 110);
  EXPECT_FALSE(m.Fev6 || m.Fef25 || m.Fet || m.Curves.VT);
  ASSERT_TRUE(m.Measurements);
  EXPECT_EQ(*m.Measurements, phase.views());

  // The best curve is trial 1's, truncated toward zero.
  ASSERT_TRUE(m.Curves.FV && m.Curves.FV->Plot);
  EXPECT_EQ(m.Curves.FV->Plot->X, (std::vector<int64_t>{0, 1, -1, 1234}));
  EXPECT_EQ(m.Curves.FV->Plot->Y, (std::vector<int64_t>{0, -5555, 5555, 0}));
  // 7 s at 200 samples a second.
  EXPECT_EQ(m.Curves.FV->FvcIndices.End, 1400);

  const SpiroTrial& t0 = m.Trials.All[0];
  EXPECT_EQ(t0.Label, "1");
  EXPECT_EQ(m.Trials.All[3].Label, "4");
  EXPECT_EQ(t0.Ivc->Unit, "L");
  EXPECT_NEAR(t0.Ivc->Value, 3.8 * kBtps, 1e-12);
  EXPECT_EQ(t0.Fet->Unit, "s");
  EXPECT_EQ(t0.Fet->Value, 7);
  EXPECT_EQ(t0.RFev1Fvc->Unit, "%");
  EXPECT_DOUBLE_EQ(t0.RFev1Fvc->Value, 3.5 / 4.4 * 100);
  EXPECT_DOUBLE_EQ(t0.RBevFvc->Value, 80.0 / 1000 / 4.4 * 100);
  EXPECT_EQ(t0.Bev->Unit, "ml");
  EXPECT_EQ(t0.Bev->Value, 80);
  // A tenth of the best FEV1 and FVC of the phase, 3.6 and 4.5, whereas the 5 % figure further
  // down uses the trial's own FVC of 4.4.
  EXPECT_DOUBLE_EQ(t0.FEV1_BEST_10_Percent, 0.36);
  EXPECT_DOUBLE_EQ(t0.FVC_BEST_10_Percent, 0.45);
  EXPECT_NEAR(t0.D_FEV1_BEST_FEV1, 0.1, 1e-12);
  EXPECT_NEAR(t0.D_FVC_BEST_FVC, 0.1, 1e-12);
  EXPECT_DOUBLE_EQ(t0.FVC_5_Percent, 0.22);
  // Negative, about -0.18 l: the inspiration stayed below the expiration, so the limit of 0.22 l
  // is kept.
  EXPECT_DOUBLE_EQ(t0.D_FIVC_FVC, 3.8 * kBtps - 4.4);
  // 5 % of 4.4 l, in millilitres, while THRESHOLD_FIVC states the same share in litres.
  EXPECT_DOUBLE_EQ(t0.THRESHOLD_BEV, 220);
  EXPECT_EQ(t0.THRESHOLD_FEV1, 0.15);
  EXPECT_EQ(t0.THRESHOLD_FVC, 0.15);
  EXPECT_DOUBLE_EQ(t0.THRESHOLD_FIVC, 0.22);
  EXPECT_DOUBLE_EQ(t0.S_FVC_FEV1, 7.9);
  EXPECT_TRUE(t0.SRES);
  const SpiroAcceptability& a0 = t0.Acceptability;
  EXPECT_TRUE(a0.Fev1 && a0.Fvc && a0.Fivc && a0.Bev && a0.Eofe && a0.Sres && a0.FlowRange &&
              a0.VolumeRange);
  // Trial 3 lies 0.2 l below the best: repeatable neither in FEV1 nor in FVC.
  EXPECT_FALSE(m.Trials.All[3].Acceptability.Fev1 || m.Trials.All[3].Acceptability.Fvc);
  EXPECT_FALSE(m.Trials.All[2].Acceptability.Bev);

  // Both phases' grades come from the two acceptable manoeuvres, 0.1 l apart.
  SpiroReportParameters params;
  // With just PRE set, PRE also leads. Two acceptable values that agree reach B; an A needs three.
  params.Metrics.Pre = m;
  model::Patient adult;
  adult.Age = 40;
  const SpiroGradings g = GetGrading(params, adult);
  ASSERT_TRUE(g.CurrentGrading);
  EXPECT_EQ(g.CurrentGrading->Fev1, "B");
  EXPECT_EQ(g.CurrentGrading->Fvc, "B");
  std::string quick;
  for (const std::string& s : g.Gradings) quick += s;
  EXPECT_EQ(quick, "BB");
  EXPECT_EQ(g.CurrentCount, 4);
  EXPECT_TRUE(g.CurrentProcessable);
}

// FEV3 needs 3 s of expiration and FEV6 needs 6 s. The FVC needs 6 s as well, or 3 s when a
// plateau was reached: 5 s counts with a plateau and not without, and 2.9 s fails even with one.
// An expiration too short for a value turns it into the marker and does not remove the entry.
TEST(SpiroMetricsTest, ExpirationTimeRules) {
  const struct {
    double fet;
    bool plateau;
    bool fvc_missing, fev3_missing, fev6_missing;
  } cases[] = {
      {7, false, false, false, false}, {5, false, true, false, true},
      {5, true, false, false, true},   {2.9, true, true, true, true},
      {6, false, false, false, false}, {3, true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "FET " << c.fet << " plateau " << c.plateau);
    Manoeuvre m;
    m.fet = c.fet;
    m.plateau = c.plateau;
    // The Phase is gone after this statement, while Measurements would still refer to its items,
    // so the checks below must not follow those.
    const SpiroMetrics metrics = Metrics(Phase({m}));
    const SpiroTrial& t = metrics.Trials.All[0];
    EXPECT_DOUBLE_EQ(t.Fet->Value, c.fet);
    EXPECT_EQ(IsMissing(t.Fvc->Value), c.fvc_missing);
    EXPECT_EQ(IsMissing(t.Fev3->Value), c.fev3_missing);
    EXPECT_EQ(IsMissing(t.Fev6->Value), c.fev6_missing);
    // FEV1 does not depend on the expiration time and keeps its value even at 2.9 s.
    EXPECT_EQ(t.Fev1->Value, m.fev1);
    // A ratio with an invalid part is left out.
    EXPECT_EQ(t.RFev1Fvc.has_value(), !c.fvc_missing);
    EXPECT_EQ(t.RBevFvc.has_value(), !c.fvc_missing);
    EXPECT_EQ(t.RFev1Fev3.has_value(), !c.fev3_missing);
    if (c.fvc_missing) {
      // An invalid FVC grades nothing and is no best value.
      EXPECT_EQ(t.Acceptability.QFvc, "N");
      EXPECT_FALSE(metrics.Fvc);
      EXPECT_FALSE(metrics.RFev1Fvc);
    }
  }
}

// The expiration is timed on the samples' own clock: a device sampling every 10 ms takes
// 700 samples for 7 s.
TEST(SpiroMetricsTest, ExpirationTimeFollowsTheTimeList) {
  Manoeuvre m;
  Phase phase({m});
  std::vector<double> time;
  for (int i = 0; i < 1000; ++i) time.push_back(100 + 10.0 * i);
  phase[0].Parameters.Spiro.TransformedData.Time = {json::List<double>(time)};
  // End comes first, then start. On the time list these are 7600 and 600 ms, so 7 s. Counted at 5
  // ms a sample, the 700 samples would make 3.5 s, and with the plateau switched off below that
  // would invalidate the FVC. The list starts at 100 ms so that using the end time alone fails
  // too.
  phase[0].Parameters.Spiro.Values.FvcIndices = {750, 50};
  phase[0].Parameters.Spiro.Values.Plateau = false;
  const SpiroTrial t = Metrics(phase).Trials.All[0];
  EXPECT_DOUBLE_EQ(t.Fet->Value, 7.0);
  EXPECT_FALSE(IsMissing(t.Fvc->Value));
}

TEST(SpiroMetricsTest, VolumeCorrectionsAndBtps) {
  Manoeuvre m;
  m.fet = 2.9;  // FEV3 and FVC invalid
  Phase phase({m});
  // Two different factors, so that swapping inspiration and expiration would show in the results.
  const SpiroMetrics metrics = Metrics(phase, 1.02, 1.6);
  const SpiroTrial& t = metrics.Trials.All[0];
  EXPECT_DOUBLE_EQ(t.Fev1->Value, 3.5 * 1.6);
  // Expiratory only, never the invalid marker, and not the flows.
  EXPECT_EQ(t.Fev6->Value, missingValue);
  EXPECT_EQ(t.Fvc->Value, missingValue);
  EXPECT_EQ(t.Fev3->Value, missingValue);
  EXPECT_EQ(t.Pef->Value, 8.0);
  EXPECT_EQ(t.Fef2575->Value, 3.5);
  // Inspiratory: the larger IVC, corrected, then to body conditions.
  EXPECT_DOUBLE_EQ(t.Ivc->Value, 3.8 * 1.02 * kBtps);

  m.fet = 7;
  const SpiroTrial kept = Metrics(Phase({m}), 1.02, 1.6).Trials.All[0];
  EXPECT_DOUBLE_EQ(kept.Fvc->Value, 4.4 * 1.6);
  EXPECT_DOUBLE_EQ(kept.Fev3->Value, 4.1 * 1.6);
  EXPECT_DOUBLE_EQ(kept.Fev6->Value, 4.35 * 1.6);
}

// The phase's item and the current item carry different serials. The lookup must be asked once,
// for the current one, and its expiratory factor of 2 then doubles the phase's FEV1 from 3.5 to
// 7.0.
TEST(SpiroMetricsTest, CalibrationOfTheCurrentDevice) {
  Phase phase({Manoeuvre{}});
  model::MeasurementOutput current = testing::MakeItem(Manoeuvre{});
  current.Vub.Serial = "ZUNO-VUB-000042";
  std::vector<std::string> asked;
  auto lookup = [&](std::string_view serial) {
    asked.emplace_back(serial);
    return Corrections(1, 2);
  };
  EXPECT_DOUBLE_EQ(GetMetrics(phase.views(), current, lookup).Trials.All[0].Fev1->Value, 7.0);
  EXPECT_EQ(asked, (std::vector<std::string>{"ZUNO-VUB-000042"}));

  // Without a device serial there is no record to look up: no correction.
  current.Vub.Serial.clear();
  asked.clear();
  EXPECT_DOUBLE_EQ(GetMetrics(phase.views(), current, lookup).Trials.All[0].Fev1->Value, 3.5);
  EXPECT_TRUE(asked.empty());

  // A device without a record aborts, as every lookup does.
  current.Vub.Serial = "ZUNO-VUB-000001";
  // The exception has to pass through unchanged; carrying on with a factor of 1 would present
  // uncorrected volumes as corrected ones.
  EXPECT_THROW(GetMetrics(phase.views(), current,
                          [](std::string_view) -> calib::CalibData { throw Abort("none"); }),
               Abort);
}

// At -0.3 C the vapour term is 0.4 * 611.15 Pa, and the factor 1.2099 becomes 120. Without that
// term it would be 1.2129 and become 121, so the integer is enough to tell the two apart.
TEST(SpiroMetricsTest, BtpsOfTheCurrentItem) {
  const struct {
    double temperature;
    int64_t pressure;
    std::optional<double> humidity;
    int64_t btps_in;
  } cases[] = {
      {22, 1000, 40, 110},
      {22, 1000, std::nullopt, 110},
      {25, 1013, 50, 109},
      {-0.3, 1000, 40, 120},  // the 0 C entry, not a missing "-0.0" one (121)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.temperature);
    Phase phase({Manoeuvre{}});
    phase[0].Environment.Temperature.Value = c.temperature;
    phase[0].Environment.BarometricPressure.Value = c.pressure;
    phase[0].Environment.Humidity.Value = c.humidity;
    EXPECT_EQ(Metrics(phase).BtpsIn, c.btps_in);
  }
}

// Just above absolute zero the factor grows without bound: past what an integer holds its
// hundredfold is left out rather than cut.
TEST(SpiroMetricsTest, BtpsBeyondAnIntegerIsLeftOut) {
  const struct {
    int64_t pressure;  // mbar; 63 lies just above the vapour pressure at 37 C
    bool present;
  } cases[] = {{1000, true}, {63, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pressure);
    Phase phase({Manoeuvre{}});
    // The nearest double above -273.15 leaves a divisor of about 5.7e-14 K. At 1000 mbar the
    // hundredfold factor is about 5.8e17, which still fits in 64 bits. At 63 mbar the pressure
    // ratio adds a factor of 6300 / 17.7, about 356, and the result near 1.9e20 does not fit.
    phase[0].Environment.Temperature.Value = std::nextafter(-273.15, 0.0);
    phase[0].Environment.BarometricPressure.Value = c.pressure;
    phase[0].Environment.Humidity.Value = 0;
    const SpiroMetrics m = Metrics(phase);
    ASSERT_EQ(m.BtpsIn.has_value(), c.present);
    if (c.present) {
      EXPECT_GT(*m.BtpsIn, int64_t{100'000'000'000'000'000});
    }
  }
}

// Up to 6 years the FEV1 and FVC limits are a tenth of the best value, at least 0.1 l: a best FEV1
// of 1.2 gives 0.12. From 7 years they are 0.15. Without a patient the child's rule applies, so
// 1.6 gives 0.16. The BEV limit is 5 % of the FVC but at least 100 ml, and the FIVC limit the same
// share but at least 0.1 l, so an FVC of 1.5 stays at both floors.
TEST(SpiroMetricsTest, Thresholds) {
  const struct {
    const char* what;
    double age;
    bool patient;
    std::vector<double> fev1, fvc;
    double threshold_fev1, threshold_fvc, threshold_bev, threshold_fivc;
  } cases[] = {
      {"adult, FVC 3.0", 40, true, {2.5}, {3.0}, 0.15, 0.15, 150, 0.15},
      {"adult, FVC 1.5", 40, true, {1.2}, {1.5}, 0.15, 0.15, 100, 0.1},
      {"5 years, best FEV1 1.2", 5, true, {1.2, 1.1}, {1.3, 1.25}, 0.12, 0.13, 100, 0.1},
      {"6 years is a child", 6, true, {0.9}, {0.95}, 0.1, 0.1, 100, 0.1},
      {"7 years", 7, true, {1.2, 1.1}, {1.3, 1.25}, 0.15, 0.15, 100, 0.1},
      {"no patient", 40, false, {1.6}, {2.0}, 0.16, 0.2, 100, 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Phase phase;
    for (size_t i = 0; i < c.fev1.size(); ++i) {
      Manoeuvre m;
      // IVCB is zeroed because the larger inspiration is taken, and the default of 3.7 would dwarf
      // these small volumes.
      m.fev1 = c.fev1[i], m.fvc = c.fvc[i], m.ivca = c.fvc[i], m.ivcb = 0;
      phase.Add(testing::MakeItem(m));
    }
    // The current item decides the age; a verification has no patient.
    model::MeasurementOutput measurement = testing::MakeItem(Manoeuvre{});
    // The items in the phase keep their age of 40, so a limit taken from them would fail the child
    // cases.
    measurement.Patient.Age = c.age;
    model::VerificationOutput verification;
    // The cast gives both branches the common base type, so the reference binds to the object
    // itself and not to a sliced copy.
    const model::MeasurementOrVerification& current =
        c.patient ? static_cast<const model::MeasurementOrVerification&>(measurement)
                  : verification;
    const SpiroTrial t = GetMetrics(phase.views(), current, [](std::string_view) {
                           return Corrections(1, 1);
                         }).Trials.All[0];
    EXPECT_DOUBLE_EQ(t.THRESHOLD_FEV1, c.threshold_fev1);
    EXPECT_DOUBLE_EQ(t.THRESHOLD_FVC, c.threshold_fvc);
    EXPECT_DOUBLE_EQ(t.THRESHOLD_BEV, c.threshold_bev);
    EXPECT_DOUBLE_EQ(t.THRESHOLD_FIVC, c.threshold_fivc);
  }
}

// A failed check of BEV, device resistance, flow or volume range costs both marks (N). Too large
// an inspiration lowers both to U, and an incomplete expiration lowers just the FVC. The limits
// are inclusive: a resistance of 50 passes and 50.5 fails. A zero BEV counts as passed, while a
// zero resistance or FEV1 does not. The BEV of 230 ml exceeds 5 % of 4.4 l, 220 ml.
TEST(SpiroMetricsTest, TrialMarks) {
  const struct {
    const char* what;
    void (*change)(Manoeuvre&);
    const char* marks;
  } cases[] = {
      {"everything passes", [](Manoeuvre&) {}, "A/A"},
      {"no end of expiration", [](Manoeuvre& m) { m.plateau = false; }, "A/U"},
      {"inspiration beyond the expiration", [](Manoeuvre& m) { m.ivca = 5.0; }, "U/U"},
      {"back-extrapolated volume too large", [](Manoeuvre& m) { m.ve = 230; }, "N/N"},
      {"device resistance too high", [](Manoeuvre& m) { m.mean_dev_res = 50.5; }, "N/N"},
      {"device resistance at the limit", [](Manoeuvre& m) { m.mean_dev_res = 50; }, "A/A"},
      {"no device resistance", [](Manoeuvre& m) { m.mean_dev_res = 0; }, "N/N"},
      {"flow beyond the sensor", [](Manoeuvre& m) { m.pef = 14.5; }, "N/N"},
      {"range excess", [](Manoeuvre& m) { m.range_excess = true; }, "N/N"},
      {"volume beyond 8 l", [](Manoeuvre& m) { m.fvc = 8.2, m.ivca = 8.1; }, "N/N"},
      {"no BEV computed", [](Manoeuvre& m) { m.ve = 0; }, "A/A"},
      {"no FEV1", [](Manoeuvre& m) { m.fev1 = 0; }, "N/N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Two trials, so that repeatability can hold; the second one is unchanged. Without a
    // plateau the end of expiration then rests on the FVC's repeatability.
    Manoeuvre changed, other;
    // 10 s is long enough to keep the FVC valid without a plateau, yet below the 15 s that would
    // by themselves prove the end of expiration.
    changed.fet = other.fet = 10;
    c.change(changed);
    // This puts the FVC 0.2 l below the other trial's, beyond the 0.15 l for repeatability. The
    // case is found by its text, so rewording the entry in the table means changing this line as
    // well; otherwise the trial would be marked A/A.
    if (std::string(c.what) == "no end of expiration") changed.fvc = other.fvc - 0.2;
    const SpiroMetrics m = Metrics(Phase({changed, other}));
    EXPECT_EQ(Marks(m)[0], c.marks);
  }
}

// A lone trial has nothing to be compared with, so both repeatability checks are false. That alone
// does not cost it an A: a plateau or an expiration of at least 15 s still proves the end, and
// 14.9 s without a plateau does not.
TEST(SpiroMetricsTest, OneTrialRestsOnPlateauAndTime) {
  const struct {
    bool plateau;
    double fet;
    const char* marks;
  } cases[] = {{true, 7, "A/A"}, {false, 7, "A/U"}, {false, 15, "A/A"}, {false, 14.9, "A/U"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.plateau << " " << c.fet);
    Manoeuvre m;
    m.plateau = c.plateau;
    m.fet = c.fet;
    const SpiroMetrics metrics = Metrics(Phase({m}));
    const SpiroAcceptability& a = metrics.Trials.All[0].Acceptability;
    EXPECT_FALSE(a.Fev1);
    EXPECT_FALSE(a.Fvc);
    EXPECT_EQ(Marks(metrics)[0], c.marks);
  }
}

// Both trials add up to 6.0, and the earlier one stays in front although the other has the larger
// FVC. Both inspirations are lowered to 2.9 because the default 3.8 would exceed these small FVCs
// and cost the A marks.
TEST(SpiroMetricsTest, EqualSumsKeepTheFirstCurve) {
  Manoeuvre a, b;
  a.fev1 = 2.8, a.fvc = 3.2, a.ivca = a.ivcb = 2.9;
  b.fev1 = 2.7, b.fvc = 3.3, b.ivca = b.ivcb = 2.9;
  const SpiroMetrics m = Metrics(Phase({a, b}));
  EXPECT_EQ(Marks(m), (std::vector<std::string>{"A/A", "A/A"}));
  EXPECT_EQ(m.BestCurveIndex, 0);
  EXPECT_EQ(m.BestCurveArray, (std::vector<int64_t>{0, 1}));
}

TEST(SpiroMetricsTest, UsableTrialsStandIn) {
  // Every trial's inspiration exceeds its expiration: all usable, none acceptable.
  Phase phase;
  // The volumes are deliberately out of order: the usable list must keep the recording order,
  // while the best value is still the largest.
  for (double fev1 : {3.0, 2.0, 2.5}) {
    Manoeuvre m;
    m.fev1 = fev1, m.fvc = fev1 + 0.5, m.ivca = fev1 + 2, m.fev3 = fev1 + 0.3;
    phase.Add(testing::MakeItem(m));
  }
  const SpiroMetrics m = Metrics(phase);
  EXPECT_EQ(Marks(m), (std::vector<std::string>{"U/U", "U/U", "U/U"}));
  EXPECT_EQ(m.BestFev1Index, 0);
  EXPECT_EQ(m.Fev1, 3.0);
  EXPECT_EQ(m.BestFev1Grade, "U");
  EXPECT_EQ(m.BestFvcIndex, 0);
  EXPECT_EQ(m.Fvc, 3.5);
  EXPECT_EQ(m.BestFvcGrade, "U");
  EXPECT_DOUBLE_EQ(*m.Fev3, 3.3);
  EXPECT_EQ(m.NumberOfTrialsUsable, 3);
  EXPECT_EQ(m.NumberOfTrialsAcceptable, 0);
  EXPECT_TRUE(m.Fev1Acceptable.empty());
  EXPECT_EQ(m.Fev1Usable, (std::vector<double>{3.0, 2.0, 2.5}));
  EXPECT_EQ(m.BestCurveIndex, 0);
  EXPECT_EQ(m.BestCurveGrade, "U");
}

// Trial 1 leads the curve list although its FEV1 + FVC is 7.7 against 7.9 for trial 2. It counts
// as usable because its FVC is marked U, and so the best curve is graded U even though its FEV1 is
// an A.
TEST(SpiroMetricsTest, FirstUsableMovesToTheFrontOfTheCurves) {
  Manoeuvre bad, acceptable_fev1, usable;
  bad.ve = 500;  // N/N, but the first curve found
  acceptable_fev1.plateau = false;
  acceptable_fev1.fvc = 4.2;  // A/U: FVC not repeatable, no plateau
  usable.ivca = 6;            // U/U
  const SpiroMetrics m = Metrics(Phase({bad, acceptable_fev1, usable}));
  EXPECT_EQ(Marks(m), (std::vector<std::string>{"N/N", "A/U", "U/U"}));
  EXPECT_EQ(m.BestCurveIndex, 1);
  EXPECT_EQ(m.BestCurveGrade, "U");
  EXPECT_EQ(m.BestCurveArray, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(m.NumberOfTrialsUsable, 2);
  // FEV1 from the acceptable trial, FVC from the usable ones.
  EXPECT_EQ(m.BestFev1Grade, "A");
  EXPECT_EQ(m.Fev1, 3.5);
  EXPECT_EQ(m.BestFvcGrade, "U");
  EXPECT_EQ(m.Fvc, 4.4);
  // Trial 0 has the same FVC of 4.4 but is marked N and cannot provide the best value.
  EXPECT_EQ(m.BestFvcIndex, 2);
}

// With no acceptable or usable trial, the best volumes stay empty and the grades are empty
// strings. The curve index is still 0, so the index alone does not show that a best curve was
// found; the empty BestCurveArray does.
TEST(SpiroMetricsTest, WithoutGradedTrials) {
  Manoeuvre a, b;
  a.ve = b.ve = 900;  // N/N
  a.pef = 7.5, b.pef = 8.0;
  const SpiroMetrics m = Metrics(Phase({a, b}));
  EXPECT_EQ(Marks(m), (std::vector<std::string>{"N/N", "N/N"}));
  EXPECT_TRUE(m.Processable);  // SRES holds
  EXPECT_FALSE(m.Fev1 || m.Fvc || m.RFev1Fvc);
  EXPECT_EQ(m.BestIvcIndex, 0);  // judged trials still offer their IVC
  EXPECT_TRUE(m.Ivc);
  EXPECT_EQ(m.BestFev1Grade, "");
  EXPECT_EQ(m.BestCurveIndex, 0);
  EXPECT_EQ(m.BestCurveGrade, "");
  EXPECT_TRUE(m.BestCurveArray.empty());
  // The largest PEF within the sensor's range.
  EXPECT_EQ(m.Pef, 8.0);
  EXPECT_EQ(m.BestPefIndex, 1);

  // Not when the first trial exceeded the range, and never a PEF beyond it.
  b.range_excess = true;
  // The second trial's 8.0 would be larger, but its range excess rules it out and the first
  // trial's 7.5 remains.
  EXPECT_EQ(Metrics(Phase({a, b})).Pef, 7.5);
  a.range_excess = true;
  EXPECT_FALSE(Metrics(Phase({a, b})).Pef);
}

// 80 exceeds the resistance limit of 50, which makes the phase unprocessable. A range excess makes
// it processable again without improving the marks.
TEST(SpiroMetricsTest, ProcessableBySresOrRangeExcess) {
  Manoeuvre m;
  m.mean_dev_res = 80;
  EXPECT_FALSE(Metrics(Phase({m})).Processable);
  m.range_excess = true;
  const SpiroMetrics metrics = Metrics(Phase({m}));
  EXPECT_TRUE(metrics.Processable);
  EXPECT_EQ(Marks(metrics)[0], "N/N");
}

// With neither FEV1 nor FVC the trials are not judged at all: their limits stay 0 and SRES stays
// false, although the default resistance of 30 would pass. Zero limits here mean not computed, not
// that nothing is tolerated.
TEST(SpiroMetricsTest, PhaseWithoutForcedValues) {
  Manoeuvre m;
  m.fev1 = 0;
  m.fvc = 0;
  Phase phase({m, m});
  phase[1].Parameters.Spiro.Values.Volume = {json::List<double>({0, 0.5})};
  phase[1].Parameters.Spiro.TransformedData.Flow = {json::List<double>({0, -1})};
  const SpiroMetrics metrics = Metrics(phase);
  EXPECT_FALSE(metrics.Processable);
  EXPECT_EQ(Marks(metrics), (std::vector<std::string>{"N/N", "N/N"}));
  for (const SpiroTrial& t : metrics.Trials.All) {
    EXPECT_EQ(t.THRESHOLD_FEV1, 0);
    EXPECT_EQ(t.THRESHOLD_BEV, 0);
    EXPECT_FALSE(t.SRES);
    EXPECT_FALSE(t.Fev1 || t.Fvc || t.RFev1Fvc);
    EXPECT_TRUE(t.Pef && t.Ivc);  // what the trial had
  }
  // Best curve 0 has no curve data: none.
  EXPECT_FALSE(metrics.Curves.FV);
  // The second trial does have a curve, but the phase shows the curve of its best index or none;
  // it does not borrow another trial's.
  EXPECT_TRUE(metrics.Trials.All[1].Curves.FV);
}

// Each plot needs its two lists to be equally long: volume and flow for FV, time and volume for
// VT. A faulty flow list therefore costs just the first plot and a short time list just the
// second. A volume too large for an integer drops both, as both use it.
TEST(SpiroMetricsTest, Curves) {
  const struct {
    const char* what;
    std::vector<double> volume, flow, time;
    bool fv, vt;
  } cases[] = {
      {"whole", {0.1, 0.2}, {-1, -2}, {0, 5}, true, true},
      {"flow list shorter", {0.1, 0.2, 0.3}, {-1, -2}, {0, 5, 10}, false, true},
      {"flow list longer", {0.1, 0.2}, {-1, -2, -3}, {0, 5}, false, true},
      {"time list shorter", {0.1, 0.2}, {-1, -2}, {0}, true, false},
      {"empty volume curve", {}, {}, {}, false, false},
      {"a sample beyond any integer", {0.1, 1e300}, {-1, -2}, {0, 5}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Phase phase({Manoeuvre{}});
    phase[0].Parameters.Spiro.Values.Volume = {json::List<double>(c.volume)};
    phase[0].Parameters.Spiro.Values.IvcaIndices = {12, 7};
    auto& data = phase[0].Parameters.Spiro.TransformedData;
    data.Flow = {json::List<double>(c.flow)};
    data.Time = {json::List<double>(c.time)};
    const SpiroMetrics m = Metrics(phase);
    const SpiroCurves& curves = m.Trials.All[0].Curves;
    EXPECT_EQ(curves.FV.has_value(), c.fv);
    EXPECT_EQ(curves.VT.has_value(), c.vt);
    EXPECT_EQ(m.Curves.FV.has_value(), c.fv);
    if (c.fv) {
      // Volumes and flows are scaled by a thousand, so 0.1 l becomes 100 and -1 l/s becomes -1000.
      // In the time plot the volume moves to the Y axis.
      EXPECT_EQ(curves.FV->Plot->X, (std::vector<int64_t>{100, 200}));
      EXPECT_EQ(curves.FV->Plot->Y, (std::vector<int64_t>{-1000, -2000}));
      EXPECT_EQ(curves.FV->IvcaIndices, (model::SpiroTransformedDataIndices{12, 7}));
    }
    if (c.vt) {
      EXPECT_EQ(curves.VT->Plot->X.front(), 0);
      EXPECT_EQ(curves.VT->Plot->Y.front(), 100);
      EXPECT_EQ(curves.VT->FvcIndices, testing::expiration(7));
    }
  }
  // Without any volume curve neither plot is made.
  Phase phase({Manoeuvre{}});
  // A flow list alone is not enough, because the volume supplies the X axis.
  phase[0].Parameters.Spiro.TransformedData.Flow = {json::List<double>({-1})};
  EXPECT_FALSE(Metrics(phase).Trials.All[0].Curves.FV);
}

}  // namespace
}  // namespace pyra::report::spiro
