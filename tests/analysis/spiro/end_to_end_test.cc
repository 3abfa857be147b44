// The spirometry analysis behind the device's own path: simulated recordings of known
// physics, sent as visit JSON with raw packets, decoded and calibrated, then analysed.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/spiro/spiro.h"
#include "analysis/svg/xml_tool.h"
#include "analysis/transform/transform_data.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "model/item_output.h"

namespace pyra::spiro {
namespace {

struct Analysed {
  model::VisitOutput visit;
  std::vector<model::VerificationReport> pages;
  const model::SpiroValues& values() const {
    return visit.Verifications.empty() ? visit.Measurements.back().Parameters.Spiro.Values
                                       : visit.Verifications.back().Parameters.Spiro.Values;
  }
};

// simulator -> JSON -> TransformData -> CalculateSpiroValues
Analysed analyse(const Result<devsim::Simulation>& sim) {
  Analysed out;
  EXPECT_TRUE(sim.ok()) << sim.message();
  if (!sim.ok()) return out;
  auto text = json::Write(sim->Visit);
  EXPECT_TRUE(text.ok());
  auto input = json::Read<model::VisitInput>(*text);
  EXPECT_TRUE(input.ok()) << input.message();
  auto record = json::Read<calib::CalibData>(sim->CalibrationRecord);
  EXPECT_TRUE(record.ok()) << record.message();
  if (!input.ok() || !record.ok()) return out;
  out.visit.Id = input->ID;
  if (input->Verification) {
    out.visit.Verifications.push_back(model::FromVerification(*input->Verification));
  }
  if (input->Measurement) {
    out.visit.Measurements.push_back(model::FromMeasurement(*input->Measurement));
  }
  const Status t = transform::TransformData(out.visit, [&](std::string_view) { return *record; });
  EXPECT_TRUE(t.ok()) << t.message();
  auto pages = CalculateSpiroValues(out.visit);
  EXPECT_TRUE(pages.ok()) << pages.message();
  if (pages.ok()) out.pages = std::move(*pages);
  EXPECT_TRUE(json::Write(out.visit).ok());
  return out;
}

// The forced expiration of the simulated patient: where it starts in the profile (s) and
// its course, a sin^2 rise then an exponential decay.
struct ForcedCourse {
  double start = 0;
  devsim::Phase phase;
  double expired(double t) const {  // litres, t seconds into the expiration
    const double pef = phase.Peak, rise = phase.Rise, tau = phase.Tau;
    if (t <= rise) return pef * (t / 2 - rise / (2 * M_PI) * std::sin(M_PI * t / rise));
    return pef * rise / 2 + pef * tau * -std::expm1(-(std::min(t, phase.Seconds) - rise) / tau);
  }
  // The flow magnitude where v litres have been expired, on the decay.
  double flowAtExpired(double v) const {
    return phase.Peak - (v - phase.Peak * phase.Rise / 2) / phase.Tau;
  }
};

ForcedCourse forcedCourse(const devsim::SpiroPatientOptions& o) {
  ForcedCourse c;
  auto profile = devsim::SpiroPatientProfile(o);
  EXPECT_TRUE(profile.ok());
  for (const devsim::Phase& p : profile->Phases) {
    if (p.kind == devsim::Phase::Kind::kForced) {
      c.phase = p;
      break;
    }
    c.start += p.Seconds;
  }
  return c;
}

TEST(SpiroEndToEndTest, PatientOfChosenFvcAndPef) {
  const struct {
    double fvc, pef, period_ms;
  } cases[] = {{4.5, 9, 5}, {3.0, 6, 5}, {5.5, 11, 4}, {3.0, 4.5, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "FVC " << c.fvc << " PEF " << c.pef << " every " << c.period_ms << " ms");
    devsim::Common common;
    common.Device.SamplePeriodMs = c.period_ms;
    devsim::SpiroPatientOptions o;
    o.Fvc = c.fvc;
    o.Pef = c.pef;
    const Analysed a = analyse(devsim::SimulateSpiroPatient(common, o));
    const model::SpiroValues& v = a.values();
    const ForcedCourse f = forcedCourse(o);
    const double quantum = 1.0 / common.Device.Sensors.FlowScale;

    EXPECT_NEAR(v.FVC.Value, c.fvc, 0.010);
    EXPECT_NEAR(v.PEF.Value, c.pef, quantum);
    // FEV1: the volume expired by the sample nearest to time zero + 1 s, time zero lying
    // half-way up the rise (where the tangent at the peak meets the start volume).
    const double t1 =
        std::round((f.start + f.phase.Rise / 2 + 1) * 1000 / c.period_ms) * c.period_ms / 1000;
    EXPECT_NEAR(v.FEV1.Value, f.expired(t1 - f.start), 0.015);
    const double fef[3] = {v.FEF25.Value, v.FEF50.Value, v.FEF75.Value};
    const double fraction[3] = {0.25, 0.5, 0.75};
    for (int k = 0; k < 3; ++k) {
      const double want = f.flowAtExpired(fraction[k] * c.fvc);
      EXPECT_NEAR(fef[k], want, 0.02 * want) << fraction[k];
    }
    EXPECT_TRUE(v.Plateau);
    EXPECT_NEAR(v.MeanDevRes.Value, o.DeviceResistance * 1000, 0.005 * o.DeviceResistance * 1000);
    EXPECT_NEAR(v.IVCA.Value, c.fvc, 0.010);
    EXPECT_NEAR(v.IVCB.Value, 0.75 * c.fvc, 0.010);
    EXPECT_NEAR(v.TTPEF.Value, f.phase.Rise * 1000, c.period_ms);
    EXPECT_FALSE(v.RangeExcess);
    EXPECT_EQ(v.Score.Value, v.Score.Max);
    EXPECT_TRUE(a.pages.empty());
  }
}

TEST(SpiroEndToEndTest, ThreeLitreSyringe) {
  for (double period_ms : {5.0, 8.0}) {
    SCOPED_TRACE(::testing::Message() << "every " << period_ms << " ms");
    devsim::Common common;
    common.Device.SamplePeriodMs = period_ms;
    devsim::SyringeOptions o;
    const Analysed a = analyse(devsim::SimulateSyringe(common, o));
    const model::SpiroValues& v = a.values();
    EXPECT_EQ(v.StrokesIn, o.Strokes);
    EXPECT_EQ(v.StrokesOut, o.Strokes);
    EXPECT_NEAR(v.FVC.Value, 3.0, 0.005);
    EXPECT_NEAR(v.IVCA.Value, 3.0, 0.005);
    ASSERT_EQ(a.pages.size(), 1u);
    const model::VerificationOutput& item = a.visit.Verifications.back();
    EXPECT_EQ(a.pages[0].Name, item.Vub.Serial + "_spiro_" + a.visit.Id + "_" + item.ID);
    const svg::testing::XmlDoc page("spiro_e2e.html", a.pages[0].Data);
    EXPECT_TRUE(page.wellFormed()) << page.parserOutput();
  }
}

}  // namespace
}  // namespace pyra::spiro
