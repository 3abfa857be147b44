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
       "007FFF8000FD00000000018000" "7FFFFE00000000"},
      {"times wrap every 125 ms", {{{5, 100, 127, 127.5}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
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

double integrate(const FlowProfile& p, double from, double to) {
  double v = 0;
  const double dt = 1e-5;
  for (double t = from; t < to; t += dt) v += p.FlowAt(t + dt / 2) * dt;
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
  // A nudge of 20 ml back, three stroke pairs and a last filling stroke.
  EXPECT_NEAR(integrate(syringe, 0, syringe.Seconds()), 3 - 0.02, 1e-6);
  EXPECT_NEAR(integrate(syringe, 2, 2.8), 3, 1e-6);
  EXPECT_NEAR(syringe.FlowAt(2.4), 3 * std::numbers::pi / (2 * 0.8), 1e-12);
}

}  // namespace
}  // namespace pyra::devsim
