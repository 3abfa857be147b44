// Whole recordings of known physics through the analysis: patient manoeuvres of a chosen FVC
// and PEF, a 3-litre syringe, faulty trials beside a good one, and recordings that hold no
// manoeuvre at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "analysis/spiro/breathing.h"
#include "analysis/spiro/spiro.h"
#include "analysis/svg/xml_tool.h"
#include "json/codec.h"
#include "model/item_output.h"

namespace pyra::spiro {
namespace {

using testing::Forced;
using testing::Hump;
using testing::Phase;
using testing::Recording;
using testing::Rest;
using testing::Tidal;

constexpr double kQuantum = 0.001;  // l/s per flow count
constexpr double kResistance = 80;  // Pa*s/l
constexpr double kDt = 5;           // ms

// A resistor that is linear only inside the flow band of the mean device resistance, with a
// sensor offset below it and a turbulent rise above it: only the right band gives kResistance.
double devicePressure(double f) {
  const double a = std::abs(f);
  if (a <= 0.1) return kResistance * f + 15;
  if (a >= 1.2) return kResistance * f * (1 + 0.5 * (a - 1.2));
  return kResistance * f;
}

// Every quantity of the record, for the checks that hold for all of them.
std::vector<const model::SpiroValue*> quantities(const model::SpiroValues& v) {
  return {&v.FEF25, &v.FEF2575, &v.FEF50, &v.FEF75, &v.FEV1,       &v.FEV3, &v.FEV6,
          &v.FVC,   &v.HT,      &v.IVCA,  &v.IVCB,  &v.MeanDevRes, &v.P1L,  &v.PEF,
          &v.PEF1L, &v.RT,      &v.TR,    &v.TTPEF, &v.TZ,         &v.VE};
}

void expectStorable(const model::SpiroValues& v) {
  for (const model::SpiroValue* q : quantities(v)) {
    EXPECT_TRUE(std::isfinite(q->Value));
    EXPECT_FALSE(q->Unit.empty());
  }
  const auto json = json::Write(v);
  EXPECT_TRUE(json.ok()) << json.message();
}

// One trial from the resting level back to it: a full inspiration of ic litres, the forced
// expiration (expiring `expired` litres), a rest, a full inspiration back to the top and a
// quiet expiration to the resting level. Returns the start of the forced phase (s).
double addTrial(Recording& r, Phase forced, double expired, double ic) {
  r.Add(Hump(ic, 2.0));
  const double start = r.Add(std::move(forced));
  r.Add(Rest(1.5));
  r.Add(Hump(expired, 2.5));
  r.Add(Hump(-ic, 3.5));
  return start;
}

TEST(PatientManoeuvreTest, ValuesFollowTheChosenCurve) {
  const struct {
    double fvc, pef, slow;
  } cases[] = {{4.0, 8.0, 2.0}, {3.0, 7.0, 2.0}, {5.0, 9.0, 1.6}, {1.8, 4.0, 2.2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "FVC " << c.fvc << " PEF " << c.pef);
    Forced f;
    f.fvc = c.fvc;
    f.pef = c.pef;
    f.slow = c.slow;
    ASSERT_GT(f.share(), 0);
    ASSERT_LT(f.share(), 1);
    const double ic = 0.6 * f.fvc;
    Recording r(kDt);
    r.Add(Tidal(0.5, 4, 3));
    const double start = addTrial(r, f.phase(), f.fvc, ic);
    r.Add(Tidal(0.5, 4, 2));

    model::SpiroValues v;
    EXPECT_FALSE(spiroData(r.Data(devicePressure, kQuantum), v, false).has_value());

    // The tangent at the peak (flow pef, expired pef * rise / 2 at rise) meets the start
    // volume at half the rise.
    const double t0 = start + f.rise / 2;
    auto expiredAt = [&](double offset) {
      return f.expired(r.timeOf(r.sampleAt(t0 + offset)) / 1000 - start);
    };
    EXPECT_NEAR(v.FVC.Value, f.fvc, 0.010);
    EXPECT_NEAR(v.PEF.Value, f.pef, kQuantum / 2 + 1e-9);
    EXPECT_NEAR(v.FEV1.Value, expiredAt(1), 0.015);
    EXPECT_NEAR(v.FEV3.Value, expiredAt(3), 0.015);
    EXPECT_NEAR(v.FEV6.Value, expiredAt(6), 0.015);
    const double fef[3] = {v.FEF25.Value, v.FEF50.Value, v.FEF75.Value};
    const double fraction[3] = {0.25, 0.5, 0.75};
    for (int k = 0; k < 3; ++k) {
      const double want = f.magnitude(f.timeOf(fraction[k] * f.fvc));
      EXPECT_NEAR(fef[k], want, 0.02 * want) << fraction[k];
    }
    EXPECT_GT(v.FEF2575.Value, v.FEF75.Value);
    EXPECT_LT(v.FEF2575.Value, v.FEF25.Value);
    EXPECT_TRUE(v.Plateau);
    EXPECT_NEAR(v.MeanDevRes.Value, kResistance, 0.005 * kResistance);
    EXPECT_NEAR(v.IVCB.Value, ic, 0.010);
    EXPECT_NEAR(v.IVCA.Value, f.fvc, 0.010);

    // Timing, each within one sample.
    EXPECT_NEAR(v.TTPEF.Value, f.rise * 1000, kDt);
    EXPECT_NEAR(v.HT.Value, f.rise / 2 * 1000, kDt);
    EXPECT_NEAR(v.TR.Value, f.rise / 2 * 1000, kDt);
    EXPECT_NEAR(v.TZ.Value, t0 * 1000, kDt);
    // The rise is sin^2: 10 % and 90 % of the peak at asin(sqrt(x)) * 2 * rise / pi.
    const double rt = 2 * f.rise / M_PI * (std::asin(std::sqrt(0.9)) - std::asin(std::sqrt(0.1)));
    EXPECT_NEAR(v.RT.Value, rt * 1000, kDt);
    EXPECT_NEAR(v.VE.Value, f.expired(f.rise / 2) * 1000, 15);
    EXPECT_NEAR(v.PEF1L.Value, f.magnitude(f.timeOf(1.0)), 0.02 * f.magnitude(f.timeOf(1.0)));
    EXPECT_NEAR(v.P1L.Value, std::abs(devicePressure(-v.PEF1L.Value)), 0.05 * kResistance);

    EXPECT_EQ(v.FvcIndices.Start, int64_t(r.sampleAt(start)));
    EXPECT_EQ(v.Score.Value, v.Score.Max);  // best in all four rankings
    EXPECT_FALSE(v.RangeExcess);
    EXPECT_EQ(v.StrokesIn, 0);
    ASSERT_EQ(v.Volume.size(), 1u);
    EXPECT_EQ(v.Volume[0].size(), r.size());
    expectStorable(v);
  }
}

// The sensor's small ripple at rest, so that the volume runs from the start.
Phase ripple(double d) {
  const double a = 0.002, p = 0.1;
  return {d, [=](double t) { return a * std::sin(2 * M_PI * t / p); },
          [=](double t) { return a * p / (2 * M_PI) * (1 - std::cos(2 * M_PI * t / p)); }};
}

// Fill, then three strokes of 3 litres out and in, slow, medium and fast.
Recording syringe() {
  Recording r(kDt);
  r.Add(ripple(1.0));
  r.Add(Hump(3, 1.5));
  r.Add(Rest(1.0));
  for (double d : {3.0, 1.5, 0.6}) {
    r.Add(Hump(-3, d));
    r.Add(Rest(1.2));
    r.Add(Hump(3, d));
    r.Add(Rest(1.2));
  }
  return r;
}

TEST(SyringeVerificationTest, ThreeStrokesOfThreeLitres) {
  const model::SpiroTransformedData data = syringe().Data(devicePressure, kQuantum);
  // A verification, and a measurement whose device was in verification mode.
  for (bool as_measurement : {false, true}) {
    SCOPED_TRACE(as_measurement ? "measurement in verification mode" : "verification");
    model::VisitOutput visit;
    visit.Id = "visit-9";
    model::MeasurementOrVerification* item;
    if (as_measurement) {
      visit.Measurements.emplace_back();
      visit.Measurements.back().Moq.Technical.Mode.IsVerification = true;
      item = &visit.Measurements.back();
    } else {
      visit.Verifications.emplace_back();
      item = &visit.Verifications.back();
    }
    item->GetMode().IsSpirometry = true;
    item->GetVub().Serial = "VUB123";
    item->GetSpiroTransformedData() = data;
    if (as_measurement) visit.Measurements.back().ID = "item-1";
    else visit.Verifications.back().ID = "item-1";

    const auto pages = CalculateSpiroValues(visit);
    ASSERT_TRUE(pages.ok()) << pages.message();
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_EQ((*pages)[0].Name, "VUB123_spiro_visit-9_item-1");

    const model::SpiroValues& v = item->GetSpiroValues();
    EXPECT_EQ(v.StrokesIn, 3);
    EXPECT_EQ(v.StrokesOut, 3);
    EXPECT_NEAR(v.FVC.Value, 3.0, 0.005);
    EXPECT_NEAR(v.IVCA.Value, 3.0, 0.005);
    // Nothing else is written for a verification.
    EXPECT_EQ(v.Score, model::SpiroScore{});
    EXPECT_TRUE(v.Volume.IsNull());
    EXPECT_EQ(v.FEV1.Value, 0);
    EXPECT_EQ(v.PEF.Value, 0);
    expectStorable(v);

    const svg::testing::XmlDoc page("spiro_syringe.html", (*pages)[0].Data);
    EXPECT_TRUE(page.wellFormed()) << page.parserOutput();
    // Each time plot: the whole curve and the three strokes.
    EXPECT_EQ(page.XPath("count((//*[local-name()='svg'])[2]//*[local-name()='path'])"), "4");
  }
}

// A hump of extra expiratory flow (a cough) added to a forced expiration.
Phase withCough(Phase forced, double at, double peak, double d) {
  const Phase cough = Hump(-peak * d / 2, d);
  auto inside = [=](double t) { return std::clamp(t - at, 0.0, d); };
  return {
      forced.duration,
      [=](double t) { return forced.flow(t) + (t > at && t < at + d ? cough.flow(t - at) : 0); },
      [=](double t) { return forced.volume(t) + cough.volume(inside(t)); }};
}

enum class Fault { kEarlyStop, kCough };

TEST(TrialRankingTest, FaultyTrialRanksBelowTheGoodOne) {
  const Forced good;
  const struct {
    Fault fault;
    bool good_first;
  } cases[] = {{Fault::kEarlyStop, true},
               {Fault::kEarlyStop, false},
               {Fault::kCough, true},
               {Fault::kCough, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.fault == Fault::kCough ? "cough" : "early stop")
                                      << (c.good_first ? ", good first" : ", good last"));
    Recording r(kDt);
    r.Add(Tidal(0.5, 4, 3));
    double good_start = 0;
    for (int trial = 0; trial < 2; ++trial) {
      if ((trial == 0) == c.good_first) {
        good_start = addTrial(r, good.phase(), good.fvc, 2.4);
      } else if (c.fault == Fault::kEarlyStop) {
        // The expiration stops dead after one second.
        Phase cut = good.phase();
        cut.duration = 1.0;
        addTrial(r, cut, good.expired(1.0), 2.4);
      } else {
        Forced weaker = good;
        weaker.fvc = 3.5;
        addTrial(r, withCough(weaker.phase(), 0.7, 4.0, 0.15), 3.5 + 0.3, 2.4);
      }
      r.Add(Tidal(0.5, 4, 2));
    }
    model::SpiroValues v;
    spiroData(r.Data(devicePressure, kQuantum), v, false);
    EXPECT_EQ(v.FvcIndices.Start, int64_t(r.sampleAt(good_start)));
    EXPECT_NEAR(v.FVC.Value, good.fvc, 0.010);
    EXPECT_NEAR(v.PEF.Value, good.pef, kQuantum);
    EXPECT_TRUE(v.Plateau);
    EXPECT_EQ(v.Score.Value, v.Score.Max);
  }
}

// The expiration almost stops for a moment and goes on: the flow maximum of that pause stays
// close to the flow at the start, so it does not end the manoeuvre.
TEST(TrialRankingTest, PauseWithinTheExpirationDoesNotEndIt) {
  const Forced good;
  Recording r(kDt);
  r.Add(Tidal(0.5, 4, 3));
  const double hump = 1.0, width = 0.2;  // raises the flow to about -0.1 l/s at 1 s
  const Phase paused = withCough(good.phase(), 0.9, -hump, width);
  const double expired = good.fvc - hump * width / 2;
  const double start = addTrial(r, paused, expired, 2.4);
  r.Add(Tidal(0.5, 4, 2));
  model::SpiroValues v;
  spiroData(r.Data(devicePressure, kQuantum), v, false);
  EXPECT_EQ(v.FvcIndices.Start, int64_t(r.sampleAt(start)));
  EXPECT_NEAR(v.FVC.Value, expired, 0.010);
  EXPECT_NEAR(v.PEF.Value, good.pef, kQuantum);
}

TEST(TrialRankingTest, EarlyStopHasNoPlateau) {
  const Forced good;
  Recording r(kDt);
  r.Add(Tidal(0.5, 4, 3));
  Phase cut = good.phase();
  cut.duration = 1.0;
  const double start = addTrial(r, cut, good.expired(1.0), 2.4);
  r.Add(Tidal(0.5, 4, 2));
  model::SpiroValues v;
  spiroData(r.Data(devicePressure, kQuantum), v, false);
  EXPECT_EQ(v.FvcIndices.Start, int64_t(r.sampleAt(start)));
  EXPECT_NEAR(v.FVC.Value, good.expired(1.0), 0.010);
  EXPECT_FALSE(v.Plateau);
}

TEST(BadRecordingTest, NoCrashNoNonFiniteNumber) {
  const Forced good;
  auto trial = [&] {
    Recording r(kDt);
    r.Add(Tidal(0.5, 4, 3));
    addTrial(r, good.phase(), good.fvc, 2.4);
    r.Add(Tidal(0.5, 4, 2));
    return r;
  };
  auto of = [](std::vector<Phase> phases) {
    Recording r(kDt);
    for (Phase& p : phases) r.Add(std::move(p));
    return r.Data(devicePressure, kQuantum);
  };
  const struct {
    const char* name;
    model::SpiroTransformedData data;
    double fvc;  // 0: no manoeuvre, so nothing written
    double tolerance;
    double pef;
    bool range_excess;
  } cases[] = {
      {"constant zero flow", of({Rest(30)}), 0, 0, 0, false},
      {"inspirations only", of({Hump(1, 2), Rest(1), Hump(1, 2), Rest(1)}), 0, 0, 0, false},
      {"quiet breathing below the candidate flow", of({Tidal(0.2, 4, 6)}), 0, 0, 0, false},
      // Each tidal expiration is a manoeuvre of the tidal volume a * p / pi.
      {"tidal breathing only", of({Tidal(0.6, 4, 6)}), 0.6 * 4 / M_PI, 0.010, 0.6, false},
      {"a single sample", of({Rest(0)}), 0, 0, 0, false},
      {"saturated flow",
       [&] {
         model::SpiroTransformedData d = trial().Data(devicePressure, kQuantum);
         for (double& f : d.Flow[0]) f = std::max(f, -7.0);
         d.SensorLimits.FlowLowLimit = 40;
         return d;
       }(),
       good.fvc, 0.5, 7.0, true},  // the clipped flow loses volume
      {"repeated time stamps",
       [&] {
         model::SpiroTransformedData d = trial().Data(devicePressure, kQuantum);
         for (size_t i = 1; i < d.Time[0].size(); i += 10) d.Time[0][i] = d.Time[0][i - 1];
         return d;
       }(),
       good.fvc, 0.010, good.pef, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model::SpiroValues v;
    EXPECT_FALSE(spiroData(c.data, v, false).has_value());
    expectStorable(v);
    EXPECT_EQ(v.RangeExcess, c.range_excess);
    if (c.fvc == 0) {
      for (const model::SpiroValue* q : quantities(v)) EXPECT_EQ(q->Value, 0);
      EXPECT_TRUE(v.Volume.IsNull());
      EXPECT_EQ(v.Score, model::SpiroScore{});
    } else {
      EXPECT_NEAR(v.FVC.Value, c.fvc, c.tolerance);
      EXPECT_NEAR(v.PEF.Value, c.pef, kQuantum);
    }
  }
}

TEST(CalculateSpiroValuesTest, StopsAtTheFirstBadItem) {
  const Forced good;
  Recording r(kDt);
  r.Add(Tidal(0.5, 4, 3));
  addTrial(r, good.phase(), good.fvc, 2.4);
  const model::SpiroTransformedData data = r.Data(devicePressure, kQuantum);

  model::VisitOutput visit;
  visit.IsReprocess = true;
  for (int i = 0; i < 4; ++i) {
    visit.Measurements.emplace_back();
    visit.Measurements.back().Mode.IsSpirometry = i != 1;  // the second is a FOT item
    visit.Measurements.back().Parameters.Spiro.TransformedData = data;
  }
  visit.Measurements[2].Parameters.Spiro.TransformedData.Time.push_back({});  // two segments
  const auto pages = CalculateSpiroValues(visit);
  ASSERT_FALSE(pages.ok());
  EXPECT_EQ(pages.message(),
            "Error in prepData. The number of segments is 2(time), 1(flow) 1(pressure)");
  EXPECT_NEAR(visit.Measurements[0].Parameters.Spiro.Values.FVC.Value, good.fvc, 0.010);
  EXPECT_EQ(visit.Measurements[1].Parameters.Spiro.Values, model::SpiroValues{});  // not spiro
  EXPECT_EQ(visit.Measurements[3].Parameters.Spiro.Values, model::SpiroValues{});  // not reached
}

}  // namespace
}  // namespace pyra::spiro
