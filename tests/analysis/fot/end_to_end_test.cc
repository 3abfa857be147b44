// The FOT analysis behind the device's own path: simulated recordings of known physics,
// sent as visit JSON with raw packets, decoded and calibrated, then analysed.

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "analysis/fot/fot_values.h"
#include "analysis/transform/transform_data.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "model/item_output.h"

namespace pyra::fot {
namespace {

const devsim::Load kLoad{0.3, 0.002, 0.05};

struct Analysed {
  model::VisitOutput visit;
  std::vector<model::VerificationReport> pages;
  // Reads the last item, a verification before a measurement; the visit must hold at least one of
  // them.
  const model::FotValues& values() const {
    return visit.Verifications.empty() ? visit.Measurements.back().Parameters.Fot.Values
                                       : visit.Verifications.back().Parameters.Fot.Values;
  }
};

// simulator -> JSON -> TransformData -> CalculateFotValues
Analysed analyse(const Result<devsim::Simulation>& sim) {
  // The checks below are EXPECTs with early returns, since ASSERT cannot be used in a function
  // that returns a value.
  Analysed out;
  EXPECT_TRUE(sim.ok()) << sim.message();
  if (!sim.ok()) return out;
  // Writing and reading the visit again sends the simulated data through the same JSON codec as a
  // real upload, so a field lost on the way shows up in the results.
  auto text = json::Write(sim->Visit);
  EXPECT_TRUE(text.ok());
  auto input = json::Read<model::VisitInput>(*text);
  EXPECT_TRUE(input.ok()) << input.message();
  auto record = json::Read<calib::CalibData>(sim->CalibrationRecord);
  EXPECT_TRUE(record.ok()) << record.message();
  if (!input.ok() || !record.ok()) return out;

  out.visit.Id = input->ID;
  if (input->Verification)
    out.visit.Verifications.push_back(model::FromVerification(*input->Verification));
  if (input->Measurement)
    out.visit.Measurements.push_back(model::FromMeasurement(*input->Measurement));
  const std::string serial = sim->Visit.Verification ? sim->Visit.Verification->Vub.Serial
                                                     : sim->Visit.Measurement->Vub.Serial;
  // Both steps below share this lookup, which also checks that the device serial survives the
  // round trip. It captures by reference, so it must not outlive this function.
  auto lookup = [&](std::string_view s) {
    EXPECT_EQ(s, serial);
    return *record;
  };
  // Has to run before the analysis, which works on the time, flow and pressure lists produced here
  // from the raw packets.
  const Status t = transform::TransformData(out.visit, lookup);
  EXPECT_TRUE(t.ok()) << t.message();
  // The computed values are written into out.visit; only the diagnostic pages are returned.
  auto pages = CalculateFotValues(out.visit, lookup);
  EXPECT_TRUE(pages.ok()) << pages.message();
  if (pages.ok()) out.pages = std::move(*pages);
  // The visit must stay writable, which a value that is not finite would prevent.
  EXPECT_TRUE(json::Write(out.visit).ok());
  return out;
}

void expectImpedance(const model::FotValues& v, int64_t f, std::complex<double> z,
                     double tolerance) {
  for (const auto* map : {&v.Resistances, &v.Reactances}) {
    ASSERT_TRUE(map->contains(f)) << f;
    const double want = map == &v.Resistances ? z.real() : z.imag();
    // Reactance can pass through zero near resonance, where a tolerance relative to itself would
    // shrink to nothing, so it is scaled by |Z|. Resistance is scaled by its own value: 0.3 with a
    // tolerance of 0.005 may be off by 0.0015.
    const double scale = map == &v.Resistances ? z.real() : std::abs(z);
    // The load does not change with breathing, so inspiration, expiration and the mean must all
    // give the same impedance.
    for (const auto& c : {map->at(f).In, map->at(f).Ex, map->at(f).Mean}) {
      ASSERT_TRUE(c.has_value()) << f;
      EXPECT_NEAR(*c, want, tolerance * scale) << (map == &v.Resistances ? "R" : "X") << f;
    }
  }
}

TEST(FotEndToEndTest, VerificationAgainstAKnownLoad) {
  devsim::FotVerificationOptions o;
  o.Load = kLoad;
  // Ten seconds make about 2000 samples on the 200 Hz grid, well above the 301 that the low-pass
  // filter still refuses.
  o.SegmentSeconds = 10;
  const Analysed a = analyse(devsim::SimulateFotVerification({}, o));
  const model::FotValues& v = a.values();
  for (int64_t f : devsim::kSingleFrequencies) {
    expectImpedance(v, f, devsim::LoadImpedance(kLoad, static_cast<double>(f)), 0.005);
    EXPECT_EQ(v.BlockingRate.at(f), 0);
    EXPECT_EQ(v.CoughingRate.at(f), 0);
  }
  // A summary and one frequency page for each of three segments, then the table of the item: 3 * 2
  // + 1.
  EXPECT_EQ(a.pages.size(), 7u);
}

TEST(FotEndToEndTest, PseudoRandomNoiseVerification) {
  devsim::FotVerificationOptions o;
  o.Load = kLoad;
  o.PseudoRandomNoise = true;
  o.SegmentSeconds = 10;
  const Analysed a = analyse(devsim::SimulateFotVerification({}, o));
  const model::FotValues& v = a.values();
  for (int64_t f : devsim::kNoiseFrequencies) {
    expectImpedance(v, f, devsim::LoadImpedance(kLoad, static_cast<double>(f)), 0.005);
  }
  // 10 and 20 Hz are not among the noise tones and are filled in from their neighbours: 10 lies
  // 3/4 of the way from 7 to 11, and 20 lies 1/4 of the way from 19 to 23.
  for (const auto& [c, lo, hi] : {std::tuple{10, 7, 11}, std::tuple{20, 19, 23}}) {
    const double y0 = *v.Reactances.at(lo).Mean, y1 = *v.Reactances.at(hi).Mean;
    // Compared with the measured neighbours and not with the load, so measurement error cancels
    // out and the tolerance can be tiny.
    EXPECT_NEAR(*v.Reactances.at(c).Mean, y0 + (y1 - y0) * (c - lo) / (hi - lo), 1e-12);
  }
}

TEST(FotEndToEndTest, BreathingPatient) {
  for (bool noise : {false, true}) {
    SCOPED_TRACE(noise ? "pseudo-random noise" : "single frequencies");
    devsim::FotPatientOptions o;
    o.PseudoRandomNoise = noise;
    const Analysed a = analyse(devsim::SimulateFotPatient({}, o));
    // Pages are made for verifications; a patient measurement yields none.
    EXPECT_TRUE(a.pages.empty());
    const model::FotValues& v = a.values();
    for (int64_t f : noise ? devsim::kNoiseFrequencies : devsim::kSingleFrequencies) {
      // Four times the tolerance of the verifications, as breathing is superimposed on the
      // oscillation here.
      expectImpedance(v, f, devsim::LoadImpedance(o.Airway, static_cast<double>(f)), 0.02);
      // 20 s of breathing at 0.25 Hz: 4000 samples, spectral bins 0.05 Hz apart; five
      // inspirations and five expirations.
      EXPECT_NEAR(v.BreathingFreq.at(f), o.Breathing.Hz, 0.05) << f;
      EXPECT_NEAR(static_cast<double>(v.InhaleCycles.at(f)), 5, 1) << f;
      EXPECT_NEAR(static_cast<double>(v.ExhaleCycles.at(f)), 5, 1) << f;
      // Exactly zero: normal breathing must not be counted as a blocked airway or a cough.
      EXPECT_EQ(v.BlockingRate.at(f), 0) << f;
      EXPECT_EQ(v.CoughingRate.at(f), 0) << f;
    }
  }
}

}  // namespace
}  // namespace pyra::fot
