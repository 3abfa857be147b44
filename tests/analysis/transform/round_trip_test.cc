// Simulated recordings through the service's own road: the simulator's visit body as JSON,
// read back, decoded and calibrated with the simulator's calibration record, must give
// the simulator's physical signals within the quantisation of the sensor counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "analysis/transform/transform_data.h"
#include "calib/parse.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "model/item_output.h"

namespace pyra::transform {
namespace {

using Simulate = std::function<Result<devsim::Simulation>(const devsim::Common&)>;

// Largest absolute error allowed for each signal, in the units the calibration gives out.
// expectSignals() holds it against the worst sample of every segment.
struct Tolerance {
  double flow;
  double pressure;
};

// Half a count through the steepest part of each curve.
Tolerance quantisation(const calib::CalibData& c, const devsim::Common& common) {
  // Air pressure of the simulated recording (b) and of the calibration (cal). Both results below
  // are divided by b, so it must not be 0.
  const double b = static_cast<double>(common.Conditions.BarometricPressure);
  const double cal = static_cast<double>(c.Environment.BarometricPressure.Value);
  // Rounding to whole counts moves a raw value by at most half a count. Divided by the counts per
  // unit this is 0.5 / 3000, about 0.00017 l/s, for the flow sensor of the second test.
  const double flow_count = 0.5 / static_cast<double>(common.Device.Sensors.FlowScale);
  const double pressure_count = 0.5 / static_cast<double>(common.Device.Sensors.PressureScale);
  // Adding the magnitudes of both coefficients keeps opposite signs from cancelling. The largest
  // sum of all pairs is used because one tolerance has to cover samples from every part of the
  // flow curve.
  double slope = 0;
  for (const auto& pair : c.Flow.CalibPara)
    slope = std::max(slope, std::fabs(pair[0]) + std::fabs(pair[1]));
  // The largest argument the pressure curve can get: 32768 * 2 * (0.5 / scale) is the full scale,
  // 1310.72 at 25 counts per unit, widened by the zero offset and converted from b to 966 mbar.
  const double p1_max = (32768 * 2 * pressure_count + std::fabs(c.Pressure.Zero)) * 966 / b;
  // The derivative of the quadratic curve, by magnitude and at p1_max where it is largest; the
  // constant CalibPara[2] drops out. The final 966 / b is the chain rule's share, since the
  // curve's argument is itself scaled by it.
  const double pressure_slope =
      (2 * std::fabs(c.Pressure.CalibPara[0]) * p1_max + std::fabs(c.Pressure.CalibPara[1])) * 966 /
      b;
  // The tiny relative and absolute margins leave room for floating-point rounding, so an error of
  // exactly half a count still passes.
  return {slope * cal / b * flow_count * (1 + 1e-9) + 1e-12,
          pressure_slope * pressure_count * (1 + 1e-9) + 1e-9};
}

// The simulation, through JSON, into a visit document, then transformed.
struct Transformed {
  // Filled in this order by run(). After a failure the later members keep their defaults, so
  // status has to be checked before the others are used.
  devsim::Simulation sim;
  calib::CalibData record;
  model::VisitOutput visit;
  Status status;
};

// Every step that can fail stores its error in status and returns at once, which lets the caller
// report the failure together with the scenario's name.
Transformed run(const devsim::Common& common, const Simulate& simulate) {
  Transformed r;
  auto sim = simulate(common);
  if (!sim.ok()) {
    r.status = sim.error();
    return r;
  }
  r.sim = std::move(*sim);
  auto body = json::Write(r.sim.Visit);
  if (!body.ok()) {
    r.status = body.error();
    return r;
  }
  // The visit is rebuilt from the text instead of being taken from the simulation, so a field lost
  // or altered by the JSON codec shows up as a signal error.
  auto input = json::Read<model::VisitInput>(*body);
  if (!input.ok()) {
    r.status = input.error();
    return r;
  }
  // The service's own reading and validation of a calibration file.
  auto record = calib::parseCalibData("simulated", r.sim.CalibrationRecord);
  if (!record.ok()) {
    r.status = record.error();
    return r;
  }
  r.record = std::move(*record);
  r.visit.Id = input->ID;
  if (input->Measurement)
    r.visit.Measurements.push_back(model::FromMeasurement(*input->Measurement));
  if (input->Verification) {
    r.visit.Verifications.push_back(model::FromVerification(*input->Verification));
  }
  const std::string serial = common.Device.Serial;
  // The lookup hands out the record parsed above and checks that the serial number survived the
  // trip through JSON. TransformData works on r.visit in place.
  r.status = TransformData(r.visit, [&](std::string_view s) {
    EXPECT_EQ(s, serial);
    return r.record;
  });
  return r;
}

// Pointers into a visit, owning nothing: they are valid only as long as that visit lives and its
// item lists are not changed. For spirometry, frequencies is null.
struct Got {
  const model::Calibration* calibration;
  const model::SensorLimits* limits;
  const json::List<json::List<double>>* time;
  const json::List<json::List<double>>* flow;
  const json::List<json::List<double>>* pressure;
  const json::List<json::List<int64_t>>* frequencies;
  const model::Environment* environment;
};

// Needs a visit with at least one item and looks only at the first, a verification before a
// measurement. The cast to the common base gives both branches of the conditional one type.
Got got(model::VisitOutput& v) {
  model::MeasurementOrVerification& item =
      v.Verifications.empty() ? static_cast<model::MeasurementOrVerification&>(v.Measurements[0])
                              : v.Verifications[0];
  if (item.GetMode().IsOscillometry) {
    auto& t = item.GetFotTransformedData();
    return {&t.Calibration,
            &t.SensorLimits,
            &t.Time,
            &t.Flow,
            &t.Pressure,
            &t.Frequencies,
            &item.GetCalibratedEnvironment()};
  }
  auto& t = item.GetSpiroTransformedData();
  return {&t.Calibration,
          &t.SensorLimits,
          &t.Time,
          &t.Flow,
          &t.Pressure,
          nullptr,
          &item.GetCalibratedEnvironment()};
}

// A failed ASSERT_ leaves only this function, so the loop over the scenarios goes on with the next
// one.
void expectSignals(const char* name, const devsim::Common& common, Transformed& r) {
  ASSERT_TRUE(r.status.ok()) << name << ": " << r.status.message();
  const Tolerance tol = quantisation(r.record, common);
  Got g = got(r.visit);
  EXPECT_EQ(g.calibration->ID, r.record.ID) << name;
  EXPECT_EQ(g.calibration->CreatedAt, r.record.CreatedAt) << name;
  EXPECT_EQ(*g.limits, r.sim.Limits) << name;
  if (g.frequencies != nullptr) {
    EXPECT_EQ(*g.frequencies, r.sim.Frequencies) << name;
  }

  const model::Environment& env = *g.environment;
  // The air pressure passes through unchanged, the temperature gets the correction added, and the
  // humidity is the correction itself, whatever was measured.
  EXPECT_EQ(env.BarometricPressure.Value, common.Conditions.BarometricPressure) << name;
  EXPECT_DOUBLE_EQ(env.Temperature.Value,
                   common.Conditions.Temperature + common.Calibration.TemperatureCorrection)
      << name;
  EXPECT_EQ(env.Humidity.Value, common.Calibration.HumidityCorrection) << name;

  // The segment counts are asserted, not just expected, because the loop below indexes all three
  // lists by the simulator's segments.
  ASSERT_EQ(g.time->size(), r.sim.Expected.size()) << name;
  ASSERT_EQ(g.flow->size(), r.sim.Expected.size()) << name;
  ASSERT_EQ(g.pressure->size(), r.sim.Expected.size()) << name;
  for (size_t s = 0; s < r.sim.Expected.size(); ++s) {
    const devsim::Segment& want = r.sim.Expected[s];
    ASSERT_EQ((*g.time)[s].size(), want.TimeMs.size()) << name << " segment " << s;
    // Times are compared exactly: they are multiples of 0.5 ms, which a double holds without
    // rounding.
    EXPECT_EQ((*g.time)[s].items(), want.TimeMs) << name << " segment " << s;
    // Only the worst error is kept, so a bad segment gives one message per signal and not one per
    // sample.
    double flow_error = 0;
    double pressure_error = 0;
    for (size_t i = 0; i < want.TimeMs.size(); ++i) {
      flow_error = std::max(flow_error, std::fabs((*g.flow)[s][i] - want.Flow[i]));
      pressure_error = std::max(pressure_error, std::fabs((*g.pressure)[s][i] - want.Pressure[i]));
    }
    EXPECT_LE(flow_error, tol.flow) << name << " segment " << s;
    EXPECT_LE(pressure_error, tol.pressure) << name << " segment " << s;
  }
  EXPECT_TRUE(json::Write(r.visit).ok()) << name;
}

// Each scenario takes the common settings as an argument, so the same five recordings can run
// under every calibration.
const struct Scenario {
  const char* name;
  Simulate simulate;
} kScenarios[] = {
    {"FOT verification, 5, 10, 20 Hz",
     [](const devsim::Common& c) {
       devsim::FotVerificationOptions o;
       o.Load = {0.8, 0.01, 0.05};
       return devsim::SimulateFotVerification(c, o);
     }},
    {"FOT verification, pseudo-random noise in two segments",
     [](const devsim::Common& c) {
       devsim::FotVerificationOptions o;
       o.PseudoRandomNoise = true;
       o.NoiseSegments = 2;
       return devsim::SimulateFotVerification(c, o);
     }},
    {"FOT measurement of a breathing patient",
     [](const devsim::Common& c) { return devsim::SimulateFotPatient(c, {}); }},
    {"spirometry of a patient",
     [](const devsim::Common& c) { return devsim::SimulateSpiroPatient(c, {}); }},
    {"syringe verification",
     [](const devsim::Common& c) { return devsim::SimulateSyringe(c, {}); }},
};

TEST(RoundTripTest, SignalsSurviveDecodingAndCalibration) {
  for (const devsim::Calibration& calibration :
       {devsim::LinearCalibration(), devsim::NonLinearCalibration()}) {
    for (const Scenario& s : kScenarios) {
      devsim::Common common;
      common.Calibration = calibration;
      // 987 mbar differs on purpose from the 966 mbar of the pressure formula: the factor 966 /
      // 987, about 0.979, would be 1 at equal pressures and a forgotten correction would pass.
      common.Conditions = {987, 24.5, 61};
      common.VisitId = "7e0c5a1d-9b2f-4c3e-8d4a-1f6b2e9c0a57";
      SCOPED_TRACE(calibration.Name);
      Transformed r = run(common, s.simulate);
      expectSignals(s.name, common, r);
    }
  }
}

TEST(RoundTripTest, UnevenSamplePeriodAndSaturation) {
  devsim::Common common;
  common.Calibration = devsim::NonLinearCalibration();
  // 3.7 ms lands on changing 0.5 ms ticks; the decoder must not assume a period.
  common.Device.SamplePeriodMs = 3.7;
  common.Device.Sensors = {3000, 25};  // +-10.9 l/s: the peak flow saturates
  common.Conditions = {1040, 19, std::nullopt};
  devsim::SpiroPatientOptions o;
  // 12.5 l/s at 3000 counts per l/s would be 37500 counts, beyond the 16-bit range that ends near
  // 10.9 l/s.
  o.Pef = 12.5;
  o.Fvc = 5.5;
  Transformed r =
      run(common, [&](const devsim::Common& c) { return devsim::SimulateSpiroPatient(c, o); });
  expectSignals("saturated spirometry", common, r);
  // expectSignals() only compares the decoded limits with the simulator's, which would also agree
  // if nothing saturated. These two lines make sure that the flow really hit its low limit, and
  // only that one.
  EXPECT_GT(r.sim.Limits.FlowLowLimit, 0);
  EXPECT_EQ(r.sim.Limits.FlowHighLimit, 0);
}

}  // namespace
}  // namespace pyra::transform
