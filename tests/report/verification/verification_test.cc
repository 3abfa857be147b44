/*
 * Checks how a visit's verification item is turned into a pass or fail report for the device that
 * recorded it. Small builders make an oscillometry or spirometry item and wrap it in a visit, and
 * a fixture stands in for the calibration lookup while noting each serial it is asked for. The
 * tables then compare deviations, verdict, quick grade and number of lookups with hand-worked
 * values. The type-testing variant, which reports plain values without a verdict, is covered at
 * the end. One test uses the process-wide calibration store instead of the fixture, and so has to
 * put back what it changes.
 */
#include "report/verification/verification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/abort.h"
#include "calib/store.h"
#include "cfg/config.h"
#include "model/item_output.h"

namespace pyra::report {
namespace {

constexpr char kSerial[] = "ZUNO-VUB-000176";

// The device record: a 1.5 kPa·s/L load for single-frequency excitation and a 2.5 one for
// pseudo-random noise, so that a result shows which of the two it was judged against.
calib::CalibData record(double sfo = 1.5, double prn = 2.5) {
  calib::CalibData c;
  c.Serialnumber = kSerial;
  for (int64_t hz : {5, 10, 20}) {
    c.Impedance.RefSFOImp.References.push_back({hz, sfo, 0});
    c.Impedance.RefPRNImp.References.push_back({hz, prn, 0});
  }
  // The order is inspired first, expired second, as the spirometry tests fill it with {in_corr,
  // ex_corr}. Ones leave the measured volumes unchanged.
  c.Volume.AbsCorr = {1, 1};
  return c;
}

// Stands in for the calibration store. Whatever serial is asked for, the lookup answers with the
// same record, so a case can change the serial and still be judged against the same load. The
// returned function holds a pointer to the fixture, so the fixture must outlive it, and changes to
// calibration made before the call are seen by the lookup.
struct Fixture {
  calib::CalibData calibration = record();
  std::vector<std::string> looked_up;
  CalibrationLookup lookup() {
    return [this](std::string_view serial) {
      looked_up.emplace_back(serial);
      return calibration;
    };
  }
};

// A FOT verification with the given mean resistances by frequency, recorded in one segment
// (pseudo-random noise) or one segment per frequency.
model::VerificationOutput fotItem(const std::map<int64_t, std::optional<double>>& means,
                                  int segments = 3, const std::string& serial = kSerial) {
  model::VerificationOutput v;
  v.Vub.Serial = serial;
  v.Mode.IsOscillometry = true;
  // The noise layout lists many frequencies in its one segment. Three of them, 5, 10 and 20 Hz,
  // are the ones the reports judge.
  const std::vector<int64_t> noise = {5, 7, 10, 11, 13, 17, 19, 20, 23};
  // Without noise each segment holds one frequency: 5 * (1 << s) gives 5, 10 and 20 Hz for s = 0,
  // 1 and 2. The number of segments, not the means, decides which load the item is judged against.
  for (int s = 0; s < segments; ++s) {
    v.Parameters.Fot.TransformedData.Frequencies.push_back(
        segments == 1 ? json::List<int64_t>(noise) : json::List<int64_t>{5 * (1 << s)});
  }
  for (const auto& [hz, mean] : means) {
    // An empty mean still creates the entry, so a frequency that was measured without a result
    // differs from one that is missing from the map.
    v.Parameters.Fot.Values.Resistances[hz] = {mean, mean, mean};
    // Only the third field follows the mean. With a mean of 1.64 it is -0.164 while the other two
    // stay at -0.1, so a report that read the wrong field would show it.
    v.Parameters.Fot.Values.Reactances[hz] = {-0.1, -0.1,
                                              mean ? std::optional(-*mean / 10) : std::nullopt};
  }
  return v;
}

// The default of 8 strokes each way is above the minimum of 6, so tests that leave it alone are
// judged on the volumes only.
model::VerificationOutput spiroItem(double fvc, double ivca, int64_t strokes_out = 8,
                                    int64_t strokes_in = 8) {
  model::VerificationOutput v;
  v.Vub.Serial = kSerial;
  v.Mode.IsSpirometry = true;
  v.Parameters.Spiro.Values.FVC = {"l", fvc};
  v.Parameters.Spiro.Values.IVCA = {"l", ivca};
  v.Parameters.Spiro.Values.StrokesOut = strokes_out;
  v.Parameters.Spiro.Values.StrokesIn = strokes_in;
  return v;
}

model::VisitOutput visitOf(model::VerificationOutput item) {
  model::VisitOutput visit;
  visit.Verifications.push_back(std::move(item));
  return visit;
}

// Gives the keys in the order of the map, which is that of strings and not of frequencies: R10,
// R20, R5.
std::vector<std::string> keysOf(const VerificationResult& r) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.Values) keys.push_back(k);
  return keys;
}

// With the load of 1.5 the 10 % bounds are 1.35 and 1.65, and the 40 % upper bound is 2.1. A mean
// on a bound fails. A mean of 2.0 is a third too high, so it passes only for a serial with the
// wide tolerance, and 0.975 is 35 % too low and passes there as well.
TEST(FotVerificationTest, MeanResistancesStrictlyWithinTheToleranceOfTheLoad) {
  const struct Case {
    const char* what;
    std::string serial;
    double r5, r10, r20;
    bool passed;
  } cases[] = {
      {"within 10 %", kSerial, 1.64, 1.50, 1.36, true},
      {"5 Hz on the upper bound", kSerial, 1.65, 1.50, 1.36, false},
      {"20 Hz on the lower bound", kSerial, 1.64, 1.50, 1.35, false},
      {"10 Hz far off", kSerial, 1.5, 3.0, 1.5, false},
      {"wide tolerance, a third off", "ZUNO-VUB-000060", 2.0, 1.5, 1.5, true},
      {"wide tolerance, on the upper bound", "ZUNO-VUB-000060", 2.1, 1.5, 1.5, false},
      {"wide tolerance, 35 % low", "ZUNO-VUB-000060", 1.5, 0.975, 1.5, true},
      {"number 000510 is not in the list", "ZUNO-VUB-000510", 2.0, 1.5, 1.5, false},
      {"no device number", "ZUNO-VUB-", 2.0, 1.5, 1.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    auto r = CalibrationReportParameters(
        visitOf(fotItem({{5, c.r5}, {10, c.r10}, {20, c.r20}}, 3, c.serial)), f.lookup());
    ASSERT_TRUE(r.ok()) << r.message();
    // One part of the report asks for the calibration once, with the item's own serial.
    EXPECT_EQ(f.looked_up, std::vector<std::string>{c.serial});
    EXPECT_EQ(r->Serial, c.serial);
    ASSERT_TRUE(r->Fot.has_value());
    EXPECT_FALSE(r->Spiro.has_value());
    EXPECT_EQ(r->Fot->Passed, c.passed);
    EXPECT_EQ(r->Fot->Mode, "FOT_SF");
    EXPECT_EQ(keysOf(*r->Fot), (std::vector<std::string>{"R10", "R20", "R5"}));
    // Deviations are signed fractions of the reference, not percentages: 1.64 against 1.5 gives
    // about 0.0933.
    EXPECT_NEAR(*r->Fot->Values.at("R5"), (c.r5 - 1.5) / 1.5, 1e-12);
    EXPECT_NEAR(*r->Fot->Values.at("R10"), (c.r10 - 1.5) / 1.5, 1e-12);
    EXPECT_NEAR(*r->Fot->Values.at("R20"), (c.r20 - 1.5) / 1.5, 1e-12);
    ASSERT_TRUE(r->Quick.has_value());
    EXPECT_EQ(r->Quick->Type, "Fot");
    EXPECT_TRUE(r->Quick->Statement.empty());
    // The quick grade repeats the verdict. Processable stays true even for a failed device,
    // because failing is still a judgement.
    EXPECT_EQ(r->Quick->Grades, c.passed ? "P" : "F");
    EXPECT_TRUE(r->Quick->Processable);
    EXPECT_EQ(r->Quick->Count, 0);
    EXPECT_EQ(r->Quick->Advice, "");
  }
}

TEST(FotVerificationTest, TheHandWorkedDeviations) {
  Fixture f;
  auto r = CalibrationReportParameters(visitOf(fotItem({{5, 1.64}, {10, 1.50}, {20, 1.36}})),
                                       f.lookup());
  ASSERT_TRUE(r.ok());
  EXPECT_NEAR(*r->Fot->Values.at("R5"), 0.0933, 5e-5);
  // Exact comparison is fine here, since 1.5 - 1.5 is exactly zero in floating point.
  EXPECT_EQ(*r->Fot->Values.at("R10"), 0);
  EXPECT_NEAR(*r->Fot->Values.at("R20"), -0.0933, 5e-5);
}

// The wide tolerance needs three parts separated by dashes, the last of exactly six digits and in
// the list. The text of the first two parts does not matter, as X-Y-000060 shows, while a fourth
// part, a missing part, a letter or a seventh digit falls back to 0.1.
TEST(FotVerificationTest, ToleranceByDeviceNumber) {
  const struct {
    const char* serial;
    double tolerance;
  } cases[] = {
      {"ZUNO-VUB-000051", 0.4},   {"ZUNO-VUB-000053", 0.4},
      {"ZUNO-VUB-000056", 0.4},   {"ZUNO-VUB-000074", 0.4},
      {"ZUNO-VUB-000076", 0.4},   {"ZUNO-VUB-000099", 0.4},
      {"ZUNO-VUB-000101", 0.4},   {"ZUNO-VUB-000116", 0.4},
      {"X-Y-000060", 0.4},        {"ZUNO-VUB-000050", 0.1},
      {"ZUNO-VUB-000052", 0.1},   {"ZUNO-VUB-000054", 0.1},
      {"ZUNO-VUB-000055", 0.1},   {"ZUNO-VUB-000075", 0.1},
      {"ZUNO-VUB-000100", 0.1},   {"ZUNO-VUB-000117", 0.1},
      {"ZUNO-VUB-000176", 0.1},   {"ZUNO-VUB-000510", 0.1},
      {"ZUNO-VUB-60", 0.1},       {"ZUNO-VUB-0000060", 0.1},
      {"ZUNO-VUB-", 0.1},         {"ZUNO-000060", 0.1},
      {"ZUNO-VUB-000060-2", 0.1}, {"000060", 0.1},
      {"ZUNO-VUB-00006a", 0.1},   {"", 0.1},
  };
  for (const auto& c : cases) EXPECT_EQ(fotTolerance(c.serial), c.tolerance) << c.serial;
  // Counts the wide serials, so that a number added to the list or dropped from it is noticed even
  // if the table above does not name it. From 51 to 116 there are 66 numbers, and without 52, 54,
  // 55, 75 and 100 there remain 61.
  int wide = 0;
  for (int n = 0; n <= 999; ++n) {
    char serial[32];
    // The padding to six digits matters, since a shorter number is not recognised and would count
    // as narrow.
    std::snprintf(serial, sizeof serial, "ZUNO-VUB-%06d", n);
    wide += fotTolerance(serial) == 0.4;
  }
  EXPECT_EQ(wide, 61);
}

// The means lie near 2.5, so the verdict shows the load chosen. Against the noise load 2.6 is off
// by 0.1 / 2.5 = 0.04 and passes; against 1.5 it is off by about 0.73 and fails.
TEST(FotVerificationTest, OneSegmentIsJudgedAgainstThePseudoRandomNoiseLoad) {
  Fixture f;
  auto prn = CalibrationReportParameters(visitOf(fotItem({{5, 2.6}, {10, 2.5}, {20, 2.4}}, 1)),
                                         f.lookup());
  ASSERT_TRUE(prn.ok());
  EXPECT_EQ(prn->Fot->Mode, "FOT_PRN");
  EXPECT_TRUE(prn->Fot->Passed);
  EXPECT_NEAR(*prn->Fot->Values.at("R5"), 0.04, 1e-12);
  // The same means with one segment per frequency meet the single-frequency load of 1.5.
  auto sf = CalibrationReportParameters(visitOf(fotItem({{5, 2.6}, {10, 2.5}, {20, 2.4}}, 3)),
                                        f.lookup());
  ASSERT_TRUE(sf.ok());
  EXPECT_EQ(sf->Fot->Mode, "FOT_SF");
  EXPECT_FALSE(sf->Fot->Passed);
  // Two segments are not the pseudo-random-noise layout either.
  auto two = CalibrationReportParameters(visitOf(fotItem({{5, 1.5}, {10, 1.5}}, 2)), f.lookup());
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->Fot->Mode, "FOT_SF");
  EXPECT_TRUE(two->Fot->Passed);
}

// The 9.0 at 7 Hz would fail against either load, yet it is neither judged nor listed. The missing
// 10 Hz does not count as a failure.
TEST(FotVerificationTest, OnlyTheFrequenciesThatWereMeasuredAreChecked) {
  Fixture f;
  auto r =
      CalibrationReportParameters(visitOf(fotItem({{5, 1.5}, {7, 9.0}, {20, 1.5}})), f.lookup());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->Fot->Passed);
  EXPECT_EQ(keysOf(*r->Fot), (std::vector<std::string>{"R20", "R5"}));
}

// A reference of 0 (or none at a frequency) and a resistance without a mean can never pass;
// their deviations are no numbers and are left absent rather than infinite.
TEST(FotVerificationTest, NoReferenceOrNoMeanFailsWithoutANumber) {
  {
    Fixture f;
    // The references were added in the order 5, 10, 20 Hz, so the second one is that of 10 Hz. The
    // fixture owns its record, so other tests are not affected.
    f.calibration.Impedance.RefSFOImp.References.erase(
        f.calibration.Impedance.RefSFOImp.References.begin() + 1);  // 10 Hz
    auto r =
        CalibrationReportParameters(visitOf(fotItem({{5, 1.5}, {10, 1.5}, {20, 1.5}})), f.lookup());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->Fot->Passed);
    // The key stays in the map with an empty value, which tells a frequency that could not be
    // judged from one that was not measured.
    ASSERT_TRUE(r->Fot->Values.contains("R10"));
    EXPECT_FALSE(r->Fot->Values.at("R10").has_value());
    EXPECT_EQ(*r->Fot->Values.at("R5"), 0);
  }
  {
    Fixture f;
    auto r = CalibrationReportParameters(
        visitOf(fotItem({{5, 1.5}, {10, std::nullopt}, {20, 1.5}})), f.lookup());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->Fot->Passed);
    ASSERT_TRUE(r->Fot->Values.contains("R10"));
    EXPECT_FALSE(r->Fot->Values.at("R10").has_value());
  }
}

TEST(FotVerificationTest, NotEnoughData) {
  const struct {
    const char* what;
    std::map<int64_t, std::optional<double>> means;
  } cases[] = {
      {"no resistances", {}},
      {"none at 5, 10 or 20 Hz", {{7, 1.5}, {11, 1.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // The spirometry part of an item flagged both does not run after the FOT failure.
    model::VerificationOutput item = fotItem(c.means);
    item.Mode.IsSpirometry = true;
    item.Parameters.Spiro.Values = spiroItem(3, 3).Parameters.Spiro.Values;
    auto r = CalibrationReportParameters(visitOf(item), f.lookup());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "Not enough data");
    // Each part that runs asks for the calibration once, so a single lookup shows that the
    // spirometry part was not reached.
    EXPECT_EQ(f.looked_up.size(), 1u);
  }
}

TEST(SpiroVerificationTest, CorrectedVolumesStrictlyInsideTheWindow) {
  const struct Case {
    double ex_corr, in_corr, fvc, ivca;
    bool passed;
  } cases[] = {
      {1, 1, 3.1, 2.9, true},
      {1, 1, 3.0, 3.0, true},
      {1, 1, 3.105, 3.0, false},
      {1, 1, 3.1049, 3.0, true},
      {1, 1, 2.895, 3.0, false},
      {1, 1, 2.8951, 3.0, true},
      {1, 1, 3.0, 3.105, false},
      {1, 1, 3.0, 3.1049, true},
      {1, 1, 3.0, 2.895, false},
      {1, 1, 3.0, 2.8951, true},
      // The device's volume corrections scale the measured volumes first.
      {1.02, 1, 3.0, 3.0, true},
      {1.04, 1, 3.0, 3.0, false},
      {1, 0.9, 3.0, 3.0, false},
      {1, 0.9, 3.0, 3.3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fvc " << c.fvc << " ivca " << c.ivca << " ex×"
                                      << c.ex_corr << " in×" << c.in_corr);
    Fixture f;
    f.calibration.Volume.AbsCorr = {c.in_corr, c.ex_corr};
    auto r = CalibrationReportParameters(visitOf(spiroItem(c.fvc, c.ivca)), f.lookup());
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_FALSE(r->Fot.has_value());
    ASSERT_TRUE(r->Spiro.has_value());
    EXPECT_EQ(r->Spiro->Passed, c.passed);
    EXPECT_EQ(r->Spiro->Mode, "SPIRO");
    const double ex = c.ex_corr * c.fvc, in = c.in_corr * c.ivca;
    // The Ml values are differences from 3 l in millilitres, the % values fractions of 3 l: 3.1 l
    // gives 100 and about 0.033.
    EXPECT_NEAR(*r->Spiro->Values.at("ExMl"), 1000 * (ex - 3), 1e-9);
    EXPECT_NEAR(*r->Spiro->Values.at("Ex%"), (ex - 3) / 3, 1e-12);
    EXPECT_NEAR(*r->Spiro->Values.at("InMl"), 1000 * (in - 3), 1e-9);
    EXPECT_NEAR(*r->Spiro->Values.at("In%"), (in - 3) / 3, 1e-12);
    ASSERT_TRUE(r->Quick.has_value());
    EXPECT_EQ(r->Quick->Type, "Spiro");
    // The spirometry verdict has one entry in its statement list, whereas the oscillometry verdict
    // has none.
    EXPECT_EQ(r->Quick->Statement, std::vector<std::string>{""});
    EXPECT_EQ(r->Quick->Grades, c.passed ? "P" : "F");
    EXPECT_TRUE(r->Quick->Processable);
  }
}

TEST(SpiroVerificationTest, TheHandWorkedDeviations) {
  Fixture f;
  auto r = CalibrationReportParameters(visitOf(spiroItem(3.1, 2.9)), f.lookup());
  ASSERT_TRUE(r.ok());
  EXPECT_NEAR(*r->Spiro->Values.at("ExMl"), 100, 1e-9);
  EXPECT_NEAR(*r->Spiro->Values.at("Ex%"), 0.0333, 5e-5);
  EXPECT_NEAR(*r->Spiro->Values.at("InMl"), -100, 1e-9);
  EXPECT_NEAR(*r->Spiro->Values.at("In%"), -0.0333, 5e-5);
  EXPECT_TRUE(r->Spiro->Passed);
}

// Volumes of exactly 3.0 would pass, so a grade of F can only come from the strokes. Too few in
// either direction is not an error: the report is ok and names the serial, but has no spirometry
// part and is marked as not processable.
TEST(SpiroVerificationTest, AtLeastSixStrokesEachWay) {
  const struct {
    int64_t out, in;
    bool judged;
  } cases[] = {{5, 8, false}, {8, 5, false}, {0, 0, false}, {6, 6, true}, {12, 7, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.out << " out, " << c.in << " in");
    Fixture f;
    auto r = CalibrationReportParameters(visitOf(spiroItem(3.0, 3.0, c.out, c.in)), f.lookup());
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->Serial, kSerial);
    EXPECT_EQ(r->Spiro.has_value(), c.judged);
    ASSERT_TRUE(r->Quick.has_value());
    EXPECT_EQ(r->Quick->Type, "Spiro");
    EXPECT_EQ(r->Quick->Statement, std::vector<std::string>{""});
    EXPECT_EQ(r->Quick->Grades, c.judged ? "P" : "F");
    EXPECT_EQ(r->Quick->Processable, c.judged);
  }
}

// Missing volumes are an error, unlike too few strokes, which give a report with grade F. The
// calibration has been asked for by then.
TEST(SpiroVerificationTest, NoValuesIsNotEnoughData) {
  Fixture f;
  model::VerificationOutput item;
  item.Vub.Serial = kSerial;
  item.Mode.IsSpirometry = true;
  auto r = CalibrationReportParameters(visitOf(item), f.lookup());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Not enough data");
  EXPECT_EQ(f.looked_up.size(), 1u);
}

TEST(CalibrationReportTest, BothPartsRunFotFirstAndTheLastAnswers) {
  Fixture f;
  model::VerificationOutput item = fotItem({{5, 1.5}, {10, 1.5}, {20, 1.5}});
  item.Mode.IsSpirometry = true;
  // An expired volume of 3.2 l is above 3.105 and fails while the resistances pass, so the quick
  // verdict shows which part wrote it last.
  item.Parameters.Spiro.Values = spiroItem(3.2, 3.0).Parameters.Spiro.Values;
  auto r = CalibrationReportParameters(visitOf(item), f.lookup());
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->Fot && r->Spiro);
  EXPECT_TRUE(r->Fot->Passed);
  EXPECT_FALSE(r->Spiro->Passed);
  EXPECT_EQ(r->Quick->Type, "Spiro");
  EXPECT_EQ(r->Quick->Grades, "F");
  EXPECT_EQ(f.looked_up.size(), 2u);
}

// The earlier item is far off and the measurement has another serial and mode, so taking either of
// them would change the serial, the verdict or the parts present.
TEST(CalibrationReportTest, TheCurrentItemIsTheLastVerification) {
  Fixture f;
  model::VisitOutput visit;
  visit.Verifications.push_back(fotItem({{5, 9.0}}));
  visit.Verifications.push_back(fotItem({{5, 1.5}}, 3, "ZUNO-VUB-000060"));
  model::MeasurementOutput m;
  m.Vub.Serial = "ZUNO-VUB-000001";
  m.Mode.IsSpirometry = true;
  visit.Measurements.push_back(m);
  auto r = CalibrationReportParameters(visit, f.lookup());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Serial, "ZUNO-VUB-000060");
  EXPECT_TRUE(r->Fot->Passed);
  EXPECT_FALSE(r->Spiro.has_value());

  // Without verifications the last measurement is judged.
  visit.Verifications.clear();
  auto spiro = CalibrationReportParameters(visit, f.lookup());
  ASSERT_FALSE(spiro.ok());  // the measurement carries no spirometry values
  EXPECT_EQ(spiro.message(), "Not enough data");
}

// No item is a success with every field absent, not an error, and no device is looked up.
TEST(CalibrationReportTest, AnEmptyVisitGivesNothing) {
  Fixture f;
  auto r = CalibrationReportParameters(model::VisitOutput{}, f.lookup());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->Fot || r->Spiro || r->Serial || r->Quick);
  auto t = TypeTestingCalibrationReportParameters(model::VisitOutput{}, f.lookup());
  ASSERT_TRUE(t.ok());
  EXPECT_FALSE(t->Fot || t->Spiro || t->Serial);
  EXPECT_TRUE(f.looked_up.empty());
}

// Without a lookup the service's calibration store answers, and a device it does not know
// aborts the request.
TEST(CalibrationReportTest, TheStoreIsAskedAndAnUnknownDeviceAborts) {
  // The configuration and the store are shared by the whole process, so the test keeps a copy here
  // and restores it at the end, after emptying the store.
  const cfg::Config saved = cfg::Get();
  cfg::Config c = saved;
  c.App.StorageProvider = "local";
  cfg::Set(c);
  calib::SetCalibDataMap({{kSerial, record()}});
  auto r = CalibrationReportParameters(visitOf(fotItem({{5, 1.64}, {10, 1.5}, {20, 1.36}})));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->Fot->Passed);
  auto t = TypeTestingCalibrationReportParameters(visitOf(spiroItem(3.0, 3.0)));
  ASSERT_TRUE(t.ok());

  // Stays empty if nothing is thrown, so the comparison below also fails when the unknown device
  // is accepted.
  std::string failure;
  try {
    (void)CalibrationReportParameters(visitOf(fotItem({{5, 1.5}}, 3, "ZUNO-VUB-000001")));
  } catch (const Abort& e) {
    failure = e.what();
  }
  EXPECT_EQ(failure, "no calibration data found for device ZUNO-VUB-000001");
  calib::SetCalibDataMap({});
  cfg::Set(saved);
}

// Values are passed on as they are, with no reference needed, so the lookup is not called. A
// frequency without a mean and one not measured both end up absent, and 11 Hz has no field. No
// resistances at all is still an error.
TEST(TypeTestingTest, FotMeansWithoutAVerdict) {
  Fixture f;
  auto r = TypeTestingCalibrationReportParameters(
      visitOf(fotItem({{5, 1.64}, {10, std::nullopt}, {11, 3.0}})), f.lookup());
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->Serial, kSerial);
  ASSERT_TRUE(r->Fot.has_value());
  EXPECT_FALSE(r->Spiro.has_value());
  EXPECT_EQ(r->Fot->R5, 1.64);
  EXPECT_FALSE(r->Fot->R10.has_value());
  EXPECT_FALSE(r->Fot->R20.has_value());
  EXPECT_NEAR(*r->Fot->X5, -0.164, 1e-12);
  EXPECT_FALSE(r->Fot->X10.has_value());
  EXPECT_FALSE(r->Fot->X20.has_value());
  EXPECT_TRUE(f.looked_up.empty());

  auto none = TypeTestingCalibrationReportParameters(visitOf(fotItem({})), f.lookup());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "Not enough data");
}

// The corrections are {in, ex}: 3.0 * 1.02 = 3.06 expired and 3.1 * 0.98 = 3.038 inspired. Two
// strokes each way are enough here, as the minimum of six belongs to the verdict.
TEST(TypeTestingTest, SpiroCorrectedVolumes) {
  Fixture f;
  f.calibration.Volume.AbsCorr = {0.98, 1.02};
  auto r = TypeTestingCalibrationReportParameters(visitOf(spiroItem(3.0, 3.1, 2, 2)), f.lookup());
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->Spiro.has_value());
  EXPECT_NEAR(*r->Spiro->VolumeEx, 3.06, 1e-12);
  EXPECT_NEAR(*r->Spiro->VolumeIn, 3.038, 1e-12);

  // Without values the spirometry part is present with both volumes empty, where the verification
  // report would answer with an error.
  model::VerificationOutput empty;
  empty.Vub.Serial = kSerial;
  empty.Mode.IsSpirometry = true;
  auto e = TypeTestingCalibrationReportParameters(visitOf(empty), f.lookup());
  ASSERT_TRUE(e.ok());
  ASSERT_TRUE(e->Spiro.has_value());
  EXPECT_FALSE(e->Spiro->VolumeEx || e->Spiro->VolumeIn);
}

}  // namespace
}  // namespace pyra::report
