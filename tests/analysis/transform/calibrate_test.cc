/*
 * Checks calibration of raw flow and pressure samples against a small record whose curves can be
 * worked by hand. calibrateTimeSeries changes the series in place: it subtracts the zeros, applies
 * the curves and corrects for the measured barometric pressure, or returns an error for a record,
 * pressure or result it cannot use. calibrateFlow is also called directly, with the bracket chosen
 * by the caller.
 */
#include "analysis/transform/calibrate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fixture.h"

namespace pyra::transform {
namespace {

// Brackets (-inf, -1], (-1, 0], (0, 2], (2, inf) with distinct pairs; flow zero 0.5;
// pressure zero 2 with c = (0.001, 2, -3). Measured at 483 mbar against 1000 at
// calibration: flow is scaled by C / B = 1000 / 483 and pressure by 966 / B = 2.
calib::CalibData handRecord() {
  // Fields not set below keep the identity record's values. Three bounds make four brackets, so
  // four flow pairs are needed.
  calib::CalibData c = testing::IdentityRecord();
  c.Environment.BarometricPressure.Value = 1000;
  c.Flow.Zero = 0.5;
  c.Flow.Bounds = {-1, 0, 2};
  c.Flow.CalibPara = {{2, 0}, {1, 0.5}, {3, 1}, {0.5, 2}};
  c.Pressure.Zero = 2;
  c.Pressure.CalibPara = {0.001, 2, -3, 99};  // a fourth coefficient is not used
  return c;
}

model::Environment measuredAt(int64_t mbar) {
  model::Environment e;
  e.BarometricPressure.Value = mbar;
  return e;
}

// A flow q after the zero, with pair (a, b), gives a|q| + b ln(1 + |q|) with the sign of q, times
// k. Raw 2.5 becomes q = 2, which still belongs to the bracket ending at 2, so its pair (3, 1)
// gives 6 + ln 3 = 7.099 before k.
TEST(CalibrateTimeSeriesTest, HandWorkedSamples) {
  const double k = 1000.0 / 483;
  const struct {
    double raw;
    double want;
    const char* why;
  } flows[] = {
      {0.5, 0, "0 after the zero: the curve passes through 0"},
      {2.5, (3 * 2 + std::log(3.0)) * k, "equal to a bound: that bound's pair"},
      {3.5, (0.5 * 3 + 2 * std::log(4.0)) * k, "above every bound: the last pair"},
      {-0.5, -(2 * 1) * k, "equal to the lowest bound: the first pair, negative"},
      {0, -(1 * 0.5 + 0.5 * std::log(1.5)) * k, "between bounds, negative side"},
      {-2, -(2 * 2.5) * k, "below every bound"},
  };
  // The factor 966 / 483 = 2 applies before the curve, so it is squared as well: raw 12 becomes
  // 10, then 20, and 0.001 x 400 + 2 x 20 - 3 = 37.4.
  const struct {
    double raw;
    double want;
  } pressures[] = {{12, 0.001 * 400 + 40 - 3}, {2, -3}, {-8, 0.001 * 400 - 40 - 3}};

  numeric::TimeSeries s;
  for (const auto& f : flows) s.Flow.push_back(f.raw);
  for (const auto& p : pressures) s.Pressure.push_back(p.raw);
  // The three lists differ in length here, and the times must come out unchanged.
  s.Time = {0.5, 1, 7};
  ASSERT_TRUE(calibrateTimeSeries(s, handRecord(), measuredAt(483)).ok());
  for (size_t i = 0; i < std::size(flows); ++i) {
    EXPECT_NEAR(s.Flow[i], flows[i].want, 1e-12) << flows[i].why;
  }
  for (size_t i = 0; i < std::size(pressures); ++i) {
    EXPECT_NEAR(s.Pressure[i], pressures[i].want, 1e-12) << pressures[i].raw;
  }
  EXPECT_EQ(s.Time, (std::vector<double>{0.5, 1, 7}));
}

// With the identity curve the pressure factor alone remains: 1013 x 966 / 1013 = 966.
TEST(CalibrateTimeSeriesTest, ShippedPressureCurveScalesBy966OverB) {
  numeric::TimeSeries s{{0}, {1013, -50.5}, {}};
  ASSERT_TRUE(calibrateTimeSeries(s, testing::IdentityRecord(), measuredAt(1013)).ok());
  EXPECT_DOUBLE_EQ(s.Pressure[0], 966);
  EXPECT_DOUBLE_EQ(s.Pressure[1], -50.5 * 966 / 1013);
}

TEST(CalibrateTimeSeriesTest, RefusesWhatWouldPoisonTheVisit) {
  const struct {
    const char* name;
    void (*edit)(calib::CalibData&);
    int64_t measured;
    std::string want;
  } cases[] = {
      {"two pressure coefficients",
       [](calib::CalibData& c) {
         c.Pressure.CalibPara = {0, 1};
       },
       483, "ERROR: The calibration record holds 2 pressure coefficients while 3 are needed"},
      {"no pair for the top bracket", [](calib::CalibData& c) { c.Flow.CalibPara.pop_back(); }, 483,
       "ERROR: The calibration record holds 3 flow coefficient pairs while 4 are needed for 3 "
       "bounds"},
      {"a pair of one value", [](calib::CalibData& c) { c.Flow.CalibPara[2] = {3}; }, 483,
       "ERROR: Flow coefficient pair 2 of the calibration record holds 1 values while 2 are "
       "needed"},
      {"an infinite bound",
       [](calib::CalibData& c) { c.Flow.Bounds[1] = std::numeric_limits<double>::infinity(); }, 483,
       "ERROR: The calibration record holds a number that is not finite"},
      {"a NaN coefficient", [](calib::CalibData& c) { c.Pressure.CalibPara[0] = std::nan(""); },
       483, "ERROR: The calibration record holds a number that is not finite"},
      {"measured pressure 0", [](calib::CalibData&) {}, 0,
       "ERROR: The measured barometric pressure of 0 mbar cannot be used for calibration"},
      {"negative measured pressure", [](calib::CalibData&) {}, -5,
       "ERROR: The measured barometric pressure of -5 mbar cannot be used for calibration"},
      {"pressure overflows", [](calib::CalibData& c) { c.Pressure.CalibPara[0] = 1e306; }, 483,
       "ERROR: The calibrated pressure of sample 1 is not a finite number"},
      {"flow overflows",
       [](calib::CalibData& c) {
         // The top pair is used by sample 1, where 1e308 x 9999.5 exceeds the range of a double;
         // sample 0 falls in a lower bracket.
         c.Flow.CalibPara[3] = {1e308, 0};
       },
       483, "ERROR: The calibrated flow of sample 1 is not a finite number"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that one edit cannot carry over into the next.
    calib::CalibData record = handRecord();
    c.edit(record);
    // The lists are time, pressure and flow. Sample 0 equals both zeros and stays finite in the
    // overflow cases, so the error has to name sample 1.
    numeric::TimeSeries s{{0, 1}, {2, 1e4}, {0.5, 1e4}};
    Status st = calibrateTimeSeries(s, record, measuredAt(c.measured));
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.message(), c.want) << c.name;
  }
}

// The sign comes from the value and not from the bracket: -3 with the top pair gives -(1.5 + 2 ln
// 4). The barometric factor is absent, as calibrateTimeSeries adds it. Four pairs have indices 0
// to 3, so 4 is the first one refused.
TEST(CalibrateFlowTest, BracketIndexIsChecked) {
  const calib::CalibData c = handRecord();
  auto last = calibrateFlow(3, -3, c);
  ASSERT_TRUE(last.ok());
  EXPECT_DOUBLE_EQ(*last, -(0.5 * 3 + 2 * std::log(4.0)));
  EXPECT_DOUBLE_EQ(*calibrateFlow(1, 0, c), 0);
  auto beyond = calibrateFlow(4, 1, c);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.message(),
            "ERROR: Flow bracket 4 has no coefficient pair in the calibration record");
}

}  // namespace
}  // namespace pyra::transform
