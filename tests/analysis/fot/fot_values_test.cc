#include "analysis/fot/fot_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "analysis/fot/corrections.h"
#include "json/codec.h"
#include "signals.h"

namespace pyra::fot {
namespace {

using testing::Load;
using testing::SegmentPlan;

constexpr int64_t kPrn[] = {5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

// A resistance, an inertance and a compliance: negative reactance at 5 and 10 Hz, positive
// at 20 Hz. The reactance passes zero near 17 Hz, so its tolerance is taken relative to |Z|.
const Load kLoad{0.3, 0.002, 0.05};

class FotValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    visit_.Id = "visit-1";
    calibration_.Impedance.CorrPRNImp.Corrections = json::List<calib::ImpCorrection>::Empty();
  }

  Result<std::vector<model::VerificationReport>> run(
      DiagnosticPages pages = DiagnosticPages::kMake) {
    return CalculateFotValues(
        visit_,
        [this](std::string_view serial) {
          serials_.emplace_back(serial);
          return calibration_;
        },
        pages);
  }

  // Runs and expects success; the visit must stay writable (no number that is not finite).
  std::vector<model::VerificationReport> runOk() {
    auto r = run();
    EXPECT_TRUE(r.ok()) << r.message();
    EXPECT_TRUE(json::Write(visit_).ok());
    return r.ok() ? *r : std::vector<model::VerificationReport>{};
  }

  model::FotValues& values() {
    return visit_.Verifications.empty() ? visit_.Measurements.back().Parameters.Fot.Values
                                        : visit_.Verifications.back().Parameters.Fot.Values;
  }

  static std::vector<SegmentPlan> singleFrequencies(Load load, double seconds = 10) {
    std::vector<SegmentPlan> plans;
    for (int64_t f : {5, 10, 20}) {
      SegmentPlan s;
      s.frequencies = {f};
      s.seconds = seconds;
      s.load = load;
      plans.push_back(s);
    }
    return plans;
  }

  void expectNear(const model::InExMean& got, double want, double tolerance, const char* what,
                  int64_t f) {
    for (const auto& v : {got.In, got.Ex, got.Mean}) {
      ASSERT_TRUE(v.has_value()) << what << " at " << f;
      EXPECT_NEAR(*v, want, tolerance) << what << " at " << f;
    }
  }

  model::VisitOutput visit_;
  calib::CalibData calibration_;
  std::vector<std::string> serials_;
};

TEST_F(FotValuesTest, VerificationAgainstAKnownLoad) {
  visit_.Verifications.push_back(testing::verification(singleFrequencies(kLoad)));
  const auto pages = runOk();
  EXPECT_EQ(serials_, std::vector<std::string>{"ZUNO-VUB-000176"});
  const model::FotValues& v = values();
  for (int64_t f : {5, 10, 20}) {
    const std::complex<double> z = kLoad.z(static_cast<double>(f));
    expectNear(v.Resistances.at(f), z.real(), 0.005 * z.real(), "R", f);
    expectNear(v.Reactances.at(f), z.imag(), 0.005 * std::abs(z), "X", f);
    EXPECT_EQ(v.BlockingRate.at(f), 0) << f;
    EXPECT_EQ(v.CoughingRate.at(f), 0) << f;
  }
  EXPECT_EQ(v.CorrectionType, "Basano");

  // AX and Fres along the straight lines between the load's reactances at 5, 10 and 20 Hz.
  const double x5 = kLoad.z(5).imag(), x10 = kLoad.z(10).imag(), x20 = kLoad.z(20).imag();
  const double root = 10 + 10 * -x10 / (x20 - x10);
  const double area = 5 * (x5 + x10) / 2 + (root - 10) * x10 / 2;
  EXPECT_NEAR(v.Fres.Value, root, 0.01 * root);
  EXPECT_NEAR(*v.Ax.Mean, -area, 0.01 * -area);

  // Per segment its summary and its frequency, then the table.
  std::vector<std::string> names;
  for (const auto& p : pages) names.push_back(p.Name);
  const std::string prefix = "ZUNO-VUB-000176_fot_visit-1_item-v_";
  EXPECT_EQ(names, (std::vector<std::string>{prefix + "seg0_summary", prefix + "seg0_5Hz",
                                             prefix + "seg1_summary", prefix + "seg1_10Hz",
                                             prefix + "seg2_summary", prefix + "seg2_20Hz",
                                             prefix + "summary"}));
  for (const auto& p : pages) EXPECT_FALSE(p.Data.empty()) << p.Name;
}

TEST_F(FotValuesTest, PseudoRandomNoiseWithFillIns) {
  // A breathing patient on the known load, excited by ten tones at once.
  SegmentPlan s;
  s.frequencies.assign(std::begin(kPrn), std::end(kPrn));
  s.seconds = 30;
  s.flowAmplitude = 0.05;
  s.breathingAmplitude = 0.5;
  s.load = kLoad;
  visit_.Measurements.push_back(testing::measurement({s}));
  EXPECT_TRUE(runOk().empty());
  const model::FotValues& v = values();
  for (int64_t f : kPrn) {
    const std::complex<double> z = kLoad.z(static_cast<double>(f));
    expectNear(v.Resistances.at(f), z.real(), 0.005 * z.real(), "R", f);
    expectNear(v.Reactances.at(f), z.imag(), 0.005 * std::abs(z), "X", f);
    EXPECT_NEAR(static_cast<double>(v.InhaleCycles.at(f)), 8, 1) << f;
    EXPECT_NEAR(static_cast<double>(v.ExhaleCycles.at(f)), 7, 1) << f;
  }
  // 10 Hz on the line through 7 and 11 Hz, 20 Hz on the line through 19 and 23 Hz, and the
  // rates of the nearer neighbour.
  for (const auto& [c, lo, hi, near] : {std::tuple{10, 7, 11, 11}, std::tuple{20, 19, 23, 19}}) {
    for (const auto* map : {&v.Resistances, &v.Reactances}) {
      for (auto comp : {&model::InExMean::In, &model::InExMean::Ex, &model::InExMean::Mean}) {
        const double y0 = *(map->at(lo).*comp), y1 = *(map->at(hi).*comp);
        const double want = y0 + (y1 - y0) * (c - lo) / static_cast<double>(hi - lo);
        EXPECT_NEAR(*(map->at(c).*comp), want, 1e-12) << c;
      }
    }
    EXPECT_EQ(v.InhaleCycles.at(c), v.InhaleCycles.at(near)) << c;
    EXPECT_EQ(v.BreathingFreq.at(c), v.BreathingFreq.at(near)) << c;
  }
}

TEST_F(FotValuesTest, BreathingPatientOnAResistor) {
  SegmentPlan s;
  s.frequencies = {5};
  s.seconds = 30;
  s.flowAmplitude = 0.15;
  s.breathingAmplitude = 0.5;
  s.load = Load{0.3};
  visit_.Measurements.push_back(testing::measurement({s}));
  const auto pages = runOk();
  EXPECT_TRUE(pages.empty());
  const model::FotValues& v = values();
  expectNear(v.Resistances.at(5), 0.3, 0.02 * 0.3, "R", 5);
  expectNear(v.Reactances.at(5), 0, 0.01 * 0.3, "X", 5);
  // 6000 samples: spectral bins 200 / 6000 Hz apart.
  EXPECT_NEAR(v.BreathingFreq.at(5), 0.25, 200.0 / 6000);
  // 30 s of breathing that starts inspiring: 8 inspirations, 7 expirations.
  EXPECT_NEAR(static_cast<double>(v.InhaleCycles.at(5)), 8, 1);
  EXPECT_NEAR(static_cast<double>(v.ExhaleCycles.at(5)), 7, 1);
  EXPECT_EQ(v.BlockingRate.at(5), 0);
  EXPECT_EQ(v.CoughingRate.at(5), 0);
  // Filled in from the only frequency: nothing, the item has one.
  EXPECT_FALSE(v.Resistances.contains(10));
}

TEST_F(FotValuesTest, CoughRaisesTheCoughingRateOnly) {
  SegmentPlan s;
  s.frequencies = {5};
  s.seconds = 30;
  s.flowAmplitude = 0.15;
  s.breathingAmplitude = 0.5;
  s.load = Load{0.3};
  model::MeasurementOutput m = testing::measurement({s});
  // A pressure spike of 1.5 kPa lasting about 0.2 s, 15 s in.
  auto& time = m.Parameters.Fot.TransformedData.Time[0];
  auto& pressure = m.Parameters.Fot.TransformedData.Pressure[0];
  for (size_t i = 0; i < time.size(); ++i) {
    const double t = (time[i] - time[0]) / 1000 - 15;
    pressure[i] += 1500 * std::exp(-t * t / (2 * 0.05 * 0.05));
  }
  visit_.Measurements.push_back(std::move(m));
  runOk();
  const model::FotValues& v = values();
  EXPECT_GT(v.CoughingRate.at(5), 0.05);
  expectNear(v.Resistances.at(5), 0.3, 0.02 * 0.3, "R", 5);
}

TEST_F(FotValuesTest, BasanoAndDesagerCorrections) {
  const double p0 = 0.910143, p1 = 0.0786702;  // the reference phase model, fitted by hand
  const struct {
    const char* what;
    bool desager;
    double minAbsImp;
    const char* stored;  // the correction type the item holds from an earlier run
    const char* want;
  } cases[] = {
      {"magnitude and phase rows", false, 0, "", "Basano"},
      {"two-port rows for every impedance", true, 0, "", "Desager"},
      // |Z| is 0.65 at 5 Hz, 0.36 at 10 Hz and 0.31 at 20 Hz: the first frequency decides.
      {"the first frequency locks the item", true, 0.4, "", "Desager"},
      {"a stored correction type locks the item", true, 0, "Basano", "Basano"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calibration_ = calib::CalibData{};
    for (int64_t f : {5, 10, 20}) {
      calibration_.Impedance.CorrSFOImp.Corrections.push_back({f, 0.9, 0.05});
      if (c.desager) {
        calibration_.Impedance.CorrSFODes.Corrections.push_back({c.minAbsImp, f, {2, 0}, {0, 0}});
      }
    }
    visit_.Verifications.clear();
    visit_.Verifications.push_back(testing::verification(singleFrequencies(kLoad)));
    values().CorrectionType = c.stored;
    runOk();
    EXPECT_EQ(values().CorrectionType, c.want);
    for (int64_t f : {5, 10, 20}) {
      const std::complex<double> z = kLoad.z(static_cast<double>(f));
      std::complex<double> want;
      if (std::string(c.want) == "Desager") {
        want = 2.0 * z;  // A = 2, B = 0
      } else {
        const double phiB = p0 * std::atan(p1 * static_cast<double>(f));
        const double b = 0.05 / std::sin(phiB - 0.05);
        const double phi = std::arg(z);
        want = std::polar(0.9 * std::abs(z), phi + b * std::sin(phi));
      }
      expectNear(values().Resistances.at(f), want.real(), 0.005 * std::abs(want.real()), "R", f);
      expectNear(values().Reactances.at(f), want.imag(), 0.005 * std::abs(want), "X", f);
    }
  }
}

TEST_F(FotValuesTest, BreathingGroupsFollowTheMeanRange) {
  // 0.2 kPa*s/l while breathing in, 0.6 while breathing out: the whole-breath range lies
  // between, and a group whose own magnitudes would choose the other correction is analysed
  // again with the correction of the whole breath.
  SegmentPlan s;
  s.frequencies = {5};
  s.seconds = 30;
  s.flowAmplitude = 0.15;
  s.breathingAmplitude = 0.5;
  s.breathingResistance = 0.2;
  s.load = Load{0.2};
  const struct {
    double minAbsImp;
    const char* want;
    double in, ex;
  } cases[] = {
      // The whole breath (about 0.4) stays below: expiration, above alone, follows it.
      {0.5, "Basano", 0.2, 0.6},
      // The whole breath lies above: inspiration, below alone, is doubled as well.
      {0.3, "Desager", 0.4, 1.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    calibration_ = calib::CalibData{};
    calibration_.Impedance.CorrSFODes.Corrections = {{c.minAbsImp, 5, {2, 0}, {0, 0}}};
    model::MeasurementOutput m = testing::measurement({s});
    auto& time = m.Parameters.Fot.TransformedData.Time[0];
    auto& pressure = m.Parameters.Fot.TransformedData.Pressure[0];
    for (size_t i = 0; i < time.size(); ++i) {
      const double t = (time[i] - time[0]) / 1000;
      if (std::sin(2 * testing::kPi * s.breathingFreq * t) < 0) pressure[i] *= 3;
    }
    visit_.Measurements.clear();
    visit_.Measurements.push_back(std::move(m));
    runOk();
    const model::FotValues& v = values();
    EXPECT_EQ(v.CorrectionType, c.want);
    EXPECT_NEAR(*v.Resistances.at(5).In, c.in, 0.05 * c.in);
    EXPECT_NEAR(*v.Resistances.at(5).Ex, c.ex, 0.05 * c.ex);
  }
}

TEST_F(FotValuesTest, ReprocessedVisitReturnsThePagesOfEveryItem) {
  visit_.IsReprocess = true;
  for (const char* id : {"first", "second"}) {
    visit_.Verifications.push_back(testing::verification(singleFrequencies(kLoad, 3)));
    visit_.Verifications.back().ID = id;
  }
  const auto pages = runOk();
  ASSERT_EQ(pages.size(), 14u);
  EXPECT_EQ(pages[0].Name, "ZUNO-VUB-000176_fot_visit-1_first_seg0_summary");
  EXPECT_EQ(pages[13].Name, "ZUNO-VUB-000176_fot_visit-1_second_summary");
  EXPECT_EQ(serials_.size(), 2u);
}

TEST_F(FotValuesTest, BadInput) {
  const auto segment = [](double seconds, double sampleMs) {
    SegmentPlan s;
    s.frequencies = {5};
    s.seconds = seconds;
    s.sampleMs = sampleMs;
    s.load = kLoad;
    return s;
  };
  // 1505 ms resample to 301 samples, which the filter refuses; 1510 ms give 302.
  visit_.Verifications.push_back(testing::verification({segment(1.505, 5)}));
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "provided data set is not greater than the filter weights");
  visit_.Verifications[0] = testing::verification({segment(1.510, 5)});
  EXPECT_TRUE(run().ok());

  // Three time, flow and pressure lists but two frequency lists.
  visit_.Verifications[0] = testing::verification(singleFrequencies(kLoad, 2));
  visit_.Verifications[0].Parameters.Fot.TransformedData.Frequencies.pop_back();
  r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(),
            "length of time(3), flow(3), pressure(3) and frequencies(2) must be equal");

  // A sample that is not a number.
  visit_.Verifications[0] = testing::verification(singleFrequencies(kLoad, 2));
  visit_.Verifications[0].Parameters.Fot.TransformedData.Flow[1][100] = std::nan("");
  r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "time, flow and pressure of a segment must be finite numbers");

  // A frequency outside what the 200 Hz grid can hold.
  visit_.Verifications[0] = testing::verification({segment(3, 2.5)});
  visit_.Verifications[0].Parameters.Fot.TransformedData.Frequencies[0][0] = 120;
  r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "an oscillation frequency of 120 Hz cannot be analysed (from 2 to 99 Hz)");

  // A noise segment with a single-frequency table of two rows and no noise table.
  calibration_.Impedance.CorrSFOImp.Corrections = {{5, 0.9, 0.01}, {10, 0.9, 0.02}};
  SegmentPlan prn = segment(3, 2.5);
  prn.frequencies = {5, 7};
  visit_.Verifications[0] = testing::verification({prn});
  r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(),
            "corrSFOImp holds 2 corrections; the lines through the 5, 10 and 20 "
            "Hz corrections need 3");
}

// Pages that nobody keeps are not made; no value depends on them.
TEST_F(FotValuesTest, SkippedPagesLeaveEveryValueAsItIs) {
  SegmentPlan prn;
  prn.frequencies.assign(std::begin(kPrn), std::end(kPrn));
  prn.seconds = 8;
  prn.flowAmplitude = 0.05;
  prn.load = kLoad;
  std::vector<SegmentPlan> plans = singleFrequencies(kLoad, 4);
  plans.push_back(prn);
  visit_.Verifications.push_back(testing::verification(plans));
  const model::VisitOutput before = visit_;

  auto made = run(DiagnosticPages::kMake);
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_EQ(made->size(), 3 * 2 + 1 + 10 + 1u);
  const model::VisitOutput with_pages = visit_;

  visit_ = before;
  auto skipped = run(DiagnosticPages::kSkip);
  ASSERT_TRUE(skipped.ok()) << skipped.message();
  EXPECT_TRUE(skipped->empty());
  EXPECT_EQ(visit_, with_pages);
  EXPECT_EQ(*json::Write(visit_), *json::Write(with_pages));
}

// A frequency listed twice in one segment would be analysed twice: the item is refused
// before any of it is analysed.
TEST_F(FotValuesTest, AFrequencyTwiceInASegmentIsRefused) {
  const struct {
    const char* name;
    std::vector<int64_t> frequencies;
    const char* want;  // empty: analysed
  } cases[] = {
      {"twice", {5, 5}, "ERROR: Segment 0 of the FOT item lists the frequency 5 Hz more than once"},
      {"apart, unsorted",
       {10, 5, 10},
       "ERROR: Segment 0 of the FOT item lists the frequency 10 Hz more than once"},
      {"distinct", {5, 10}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SegmentPlan s;
    s.frequencies = {5, 10};
    s.seconds = 3;
    s.load = kLoad;
    visit_.Verifications = {testing::verification({s})};
    visit_.Verifications[0].Parameters.Fot.TransformedData.Frequencies[0] =
        json::List<int64_t>(c.frequencies);
    auto r = run();
    if (*c.want == '\0') {
      EXPECT_TRUE(r.ok()) << r.message();
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.want);
    EXPECT_TRUE(values().Resistances.empty());
  }
}

TEST_F(FotValuesTest, SignalsWithoutAnswerStayFinite) {
  // No oscillation at all: nothing to estimate, the values stay absent.
  SegmentPlan still;
  still.frequencies = {5, 10};
  still.flowAmplitude = 0;
  still.seconds = 3;
  visit_.Verifications.push_back(testing::verification({still}));
  runOk();
  EXPECT_EQ(values().Resistances.at(5), model::InExMean{});
  EXPECT_EQ(values().Ax, model::InExMean{});

  // A listed frequency the device never played, and a pressure clipped at the sensor's
  // limit: values of no meaning, but numbers.
  SegmentPlan missing;
  missing.frequencies = {5};
  missing.load = kLoad;
  missing.seconds = 3;
  model::VerificationOutput v = testing::verification({missing});
  v.Parameters.Fot.TransformedData.Frequencies[0].push_back(11);
  for (double& p : v.Parameters.Fot.TransformedData.Pressure[0]) p = std::clamp(p, -50.0, 50.0);
  visit_.Verifications[0] = v;
  runOk();
  ASSERT_TRUE(values().Resistances.at(11).Mean.has_value());
  EXPECT_TRUE(std::isfinite(*values().Resistances.at(11).Mean));
}

}  // namespace
}  // namespace pyra::fot
