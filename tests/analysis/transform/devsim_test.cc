// The simulator against hand-worked packets and physics, without the service's decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "devsim/packet.h"
#include "devsim/scenario.h"
#include "devsim/signals.h"

namespace pyra::devsim {
namespace {

// Identity curves at the calibration's own pressure: a count is the value times the scale.
Calibration identityAt(int64_t mbar) {
  Calibration c = IdentityCalibration();
  c.CalibrationPressure = mbar;
  c.PressureCoefficients = {0, 1, 0};
  return c;
}

TEST(DevsimPacketTest, HandWorkedRecords) {
  const struct {
    const char* name;
    std::vector<Segment> segments;
    std::string want;
  } cases[] = {
      {"the worked record: 8 ms, flow 300, pressure -200, then fillers",
       {{{8}, {300}, {-200}}},
       "10012CFF38FE00000000FE00000000FE00000000"},
      {"a break between segments; counts clamped at the limits",
       {{{0}, {1e9}, {-1e9}}, {{0.5}, {-32768}, {32767}}},
       "007FFF8000FD00000000018000"
       "7FFFFE00000000"},
      {"times wrap every 125 ms",
       {{{5, 100, 127, 127.5}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
       "0A00000000C80000000004000000000500000000"},
  };
  for (const auto& c : cases) {
    auto p = EncodePacket(c.segments, identityAt(966), {1, 1}, 966);
    ASSERT_TRUE(p.ok()) << c.name << ": " << p.message();
    EXPECT_EQ(p->Data, c.want) << c.name;
    EXPECT_EQ(p->Checksum, static_cast<int64_t>(c.want.size() / 40 + 2)) << c.name;
  }
}

TEST(DevsimPacketTest, ExpectedTimesCountFromTheSegmentsFirstByte) {
  // A segment starting at 1000 ms (byte 0 of the eighth wrap) and one at 1130.5 ms.
  std::vector<Segment> segments = {{{1000, 1005}, {0, 0}, {0, 0}},
                                   {{1130.5, 1250}, {0, 0}, {0, 0}}};
  auto p = EncodePacket(segments, identityAt(1013), {10, 10}, 1013);
  ASSERT_TRUE(p.ok()) << p.message();
  EXPECT_EQ(p->Expected[0].TimeMs, (std::vector<double>{0, 5}));
  EXPECT_EQ(p->Expected[1].TimeMs, (std::vector<double>{5.5, 125}));
}

TEST(DevsimPacketTest, RefusesWhatTheDeviceCannotSend) {
  const Calibration c = identityAt(1013);
  const struct {
    const char* name;
    std::vector<Segment> segments;
  } cases[] = {
      {"empty segment", {{}}},
      {"125 ms between samples: the wrap would be lost", {{{0, 125}, {0, 0}, {0, 0}}}},
      {"two samples on one tick", {{{0, 0.2}, {0, 0}, {0, 0}}}},
      {"lists of different lengths", {{{0, 5}, {0}, {0, 0}}}},
      {"negative time", {{{-1}, {0}, {0}}}},
  };
  for (const auto& x : cases) {
    EXPECT_FALSE(EncodePacket(x.segments, c, {10, 10}, 1013).ok()) << x.name;
  }
}

TEST(DevsimSignalsTest, LoadImpedance) {
  // R = 1, I = 0.01, C = 0.02 at 10 Hz: X = 2 pi 10 0.01 - 1 / (2 pi 10 0.02).
  auto z = LoadImpedance({1, 0.01, 0.02}, 10);
  EXPECT_DOUBLE_EQ(z.real(), 1);
  EXPECT_NEAR(z.imag(), 0.6283185307179586 - 0.7957747154594767, 1e-15);
  EXPECT_EQ(LoadImpedance({1.5, 0, 0}, 5), std::complex<double>(1.5, 0));

  // Flow 0.2 sin(2 pi 10 t): at 0 ms the pressure is the reactive part alone, a quarter
  // period later the resistive part alone (kPa to Pa).
  const auto times = SampleTimes(0, 1, 5);
  Segment s = OscillationSegment(times, 0, {1, 0.01, 0.02}, Tones({10}, 0.2, 1), nullptr);
  ASSERT_EQ(s.TimeMs.size(), 200u);
  EXPECT_NEAR(s.Pressure[0], 200 * z.imag(), 1e-9);
  EXPECT_NEAR(s.Flow[5], 0.2, 1e-12);
  EXPECT_NEAR(s.Pressure[5], 200 * z.real(), 1e-9);
}

// Midpoint sums over whole steps of at most 10 us.
double integrate(const FlowProfile& p, double from, double to) {
  const int64_t n = static_cast<int64_t>(std::ceil((to - from) / 1e-5));
  const double dt = (to - from) / static_cast<double>(n);
  double v = 0;
  for (int64_t i = 0; i < n; ++i) v += p.FlowAt(from + (static_cast<double>(i) + 0.5) * dt) * dt;
  return v;
}

TEST(DevsimSignalsTest, SpirometryVolumesAndPeaks) {
  SpiroPatientOptions o;
  o.Fvc = 4.2;
  o.Pef = 8.5;
  auto profile = SpiroPatientProfile(o);
  ASSERT_TRUE(profile.ok()) << profile.message();
  double start = 0;
  for (const Phase& ph : profile->Phases) {
    if (ph.kind == Phase::Kind::kForced) {
      EXPECT_NEAR(integrate(*profile, start, start + ph.Seconds), -4.2, 1e-6);
      EXPECT_NEAR(profile->FlowAt(start + ph.Rise), -8.5, 1e-12);
    }
    start += ph.Seconds;
  }
  EXPECT_NEAR(integrate(*profile, 0, profile->Seconds()), 0, 1e-6);

  const FlowProfile syringe = SyringeProfile({});
  // A nudge of 20 ml back, the stroke pairs and a last filling stroke.
  EXPECT_NEAR(integrate(syringe, 0, syringe.Seconds()), 3 - 0.02, 1e-6);
  EXPECT_NEAR(integrate(syringe, 2, 2.8), 3, 1e-6);
  EXPECT_NEAR(syringe.FlowAt(2.4), 3 * std::numbers::pi / (2 * 0.8), 1e-12);
}

// The forced expiration of a chosen FEV1: the volume by time zero + 1 s, time zero lying
// half-way up the rise, and the whole FVC by the end, with a flow that never jumps.
TEST(DevsimSignalsTest, ForcedExpirationOfChosenFev1) {
  const struct {
    double fvc, fev1, pef, seconds;
  } cases[] = {{4.5, 3.4, 8.0, 8}, {4.8, 3.8, 8.8, 6}, {2.0, 1.5, 3.0, 10}, {5.0, 4.6, 11, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fvc << " " << c.fev1 << " " << c.pef);
    auto forced = ForcedExpiration(c.fvc, c.pef, c.fev1, c.seconds, 0.1);
    ASSERT_TRUE(forced.ok()) << forced.message();
    FlowProfile p;
    p.Phases = {*forced, Pause(1)};
    EXPECT_NEAR(integrate(p, 0, 0.05 + 1), -c.fev1, 1e-6);
    EXPECT_NEAR(integrate(p, 0, c.seconds), -c.fvc, 1e-6);
    EXPECT_NEAR(p.FlowAt(0.1), -c.pef, 1e-12);
    EXPECT_NEAR(p.FlowAt(1.05 - 1e-9), p.FlowAt(1.05), 1e-6);
    EXPECT_LT(p.FlowAt(c.seconds - 1e-6), 0);
    EXPECT_EQ(p.FlowAt(c.seconds + 0.5), 0);
  }
  // An FEV1 at or beyond the FVC, below what the rise expires, or more than the peak flow
  // could expire in the second has no such course.
  for (double fev1 : {4.5, 4.6, 0.3, 8.5}) {
    EXPECT_FALSE(ForcedExpiration(4.5, 8.0, fev1, 6, 0.1).ok()) << fev1;
  }
  // Without a chosen FEV1 the course stays the single decay.
  auto single = ForcedExpiration(4.5, 9, 6, 0.1);
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(single->Knee, 0);
}

TEST(DevsimSignalsTest, BodyConditions) {
  // The printed saturation table: 259.9 Pa at -10 C (ice), 611.15 at 0 C (ice), 657.09 at
  // 1 C, 2645.3 at 22 C, 6282.3 at 37 C.
  const struct {
    double celsius, pascal;
  } table[] = {{-10, 259.9}, {0, 611.15}, {1, 657.09}, {22, 2645.3}, {37, 6282.3}, {50, 12352}};
  for (const auto& t : table) EXPECT_NEAR(SaturationVapourPressure(t.celsius), t.pascal, 0.5);
  EXPECT_NEAR(BodyConditionsFactor(22, 1000, 40), 1.109398, 2e-6);
  EXPECT_NEAR(BodyConditionsFactor(37, 950, 100), 1, 1e-12);

  // Room-air inspirations measure 1/BTPS of the lung volumes; expirations are unchanged.
  SpiroPatientOptions o;
  o.Fvc = 4.0;
  const double inspired = 1 / BodyConditionsFactor(22, 1000, 40);
  auto profile = SpiroPatientProfile(o, inspired);
  ASSERT_TRUE(profile.ok());
  double in = 0, out = 0;
  for (const Phase& ph : profile->Phases) (ph.Volume > 0 ? in : out) += ph.Volume;
  EXPECT_NEAR(in, inspired * (3 * 0.5 + 3.0 + 4.0), 1e-12);
  EXPECT_NEAR(out, -(3 * 0.5 + 4.0 + 3.0), 1e-12);

  Common common;
  common.Conditions.Humidity.reset();
  o.RoomAirInspiration = true;
  EXPECT_FALSE(SimulateSpiroPatient(common, o).ok());
}

TEST(DevsimSignalsTest, SyringeStrokes) {
  SyringeOptions o;
  EXPECT_EQ(o.Strokes, 6);  // the least a verification passes with
  for (int strokes : {1, 6, 8}) {
    o.Strokes = strokes;
    const FlowProfile p = SyringeProfile(o);
    std::vector<double> fills, empties;
    for (const Phase& ph : p.Phases) {
      if (ph.kind != Phase::Kind::kHalfSine) continue;
      if (ph.Volume == 3) fills.push_back(ph.Seconds);
      if (ph.Volume == -3) empties.push_back(ph.Seconds);
    }
    // The stroke times taken in turn, then a last filling stroke.
    ASSERT_EQ(empties.size(), static_cast<size_t>(strokes));
    ASSERT_EQ(fills.size(), static_cast<size_t>(strokes) + 1);
    for (int k = 0; k < strokes; ++k) {
      EXPECT_EQ(empties[k], o.StrokeSeconds[k % 3]);
      EXPECT_EQ(fills[k], o.StrokeSeconds[k % 3]);
    }
  }
  o.Strokes = 0;
  EXPECT_FALSE(SimulateSyringe(Common{}, o).ok());
}

}  // namespace
}  // namespace pyra::devsim
