/*
 * Runs processMeasurement, dropZeroAmplitueFrequencies and TransformData on small hand-made
 * packets and checks exact values, exact error texts and the order of the checks. The fixture
 * writes 5-byte records as hex, where 253 starts a new segment and 254 is filler. Its calibration
 * record is the identity at 966 mbar, so expected flow and pressure equal the raw counts, while a
 * time byte comes out halved, in milliseconds. Most tests start from a valid item and change one
 * thing, and the calibration record comes from a lookup callback that a test can replace to count
 * calls, throw or vary the record.
 */
#include "analysis/transform/transform_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/abort.h"
#include "base/hex.h"
#include "fixture.h"
#include "json/codec.h"

namespace pyra::transform {
namespace {

using testing::Hex;
using testing::IdentityRecord;
using testing::Item;
using testing::Packet;

// Gives every device the same identity record, whatever its serial number.
calib::CalibData lookupIdentity(std::string_view) { return IdentityRecord(); }

// An oscillometry item with a single 011 packet. The outer index of both lists is the segment, and
// an amplitude belongs to the frequency at the same position of the same segment.
model::MeasurementOutput fotItem(std::string data, json::List<json::List<int64_t>> frequencies,
                                 json::List<json::List<int64_t>> amplitudes) {
  model::MeasurementOutput m = Item({Packet("011", std::move(data))}, true);
  m.Moq.Medical.Frequencies = std::move(frequencies);
  m.Moq.Medical.Amplitudes = std::move(amplitudes);
  return m;
}

// Overrides the checksums that Packet() derived from the data, so that a checksum test can fail on
// an otherwise good packet.
model::BleRaw withChecksums(model::BleRaw p, int64_t app, int64_t peripheral) {
  p.ChecksumApp = app;
  p.ChecksumPeripheral = peripheral;
  return p;
}

TEST(ProcessMeasurementTest, FailsWithItsErrorText) {
  // The 5 bytes are filled up to 20, so the text has 40 characters and its checksum is 40 / 40 + 2
  // = 3, the value named in the errors below.
  const std::string one = Hex({{10, 1, 1}});  // 40 characters, one sample
  // Three records and one filler make a single 20-byte block; the 253 in the middle splits it into
  // two segments of one sample each.
  const std::string two = Hex({{10, 1, 1}, {253}, {20, 2, 2}});
  // 4194304 characters leave a rest of 24 when divided by 40. Packet() uses the same integer
  // division for the checksum, so this data gets as far as the length check.
  const std::string four_mib(4 << 20, '0');
  // The cases also fix which error wins: checksums 9 and 8 are both wrong for this data, yet their
  // difference is reported first, and 85 characters with checksum 5 fail on the checksum before
  // the length. The text with an x has 40 characters so that only the hex decoding can refuse it.
  const struct {
    const char* name;
    model::MeasurementOutput item;
    std::string want;
  } cases[] = {
      {"no packet", Item({}), "Did not find the 011 or 012 data package"},
      {"ids must be exactly 011 or 012",
       Item({Packet("11", one), Packet("0110", one), Packet("010", one), Packet(" 011", one)}),
       "Did not find the 011 or 012 data package"},
      {"checksums differ", Item({withChecksums(Packet("011", one), 5, 6)}),
       "ERROR: BLE checksum failure: checksumApp='5' checksumPeripheral='6"},
      {"the first test comes first", Item({withChecksums(Packet("011", one), 9, 8)}),
       "ERROR: BLE checksum failure: checksumApp='9' checksumPeripheral='8"},
      {"checksum against the length", Item({withChecksums(Packet("011", one), 7, 7)}),
       "ERROR: BLE checksum failure: checksumApp='7' checksum from RAW='3"},
      {"85 characters pass the checksums (85 / 40 + 2 = 4)",
       Item({withChecksums(Packet("011", std::string(85, '0')), 4, 4)}),
       "ERROR: Length of hex string is 85 what is not divisible by 40 without rest."},
      {"85 characters with checksum 5",
       Item({withChecksums(Packet("011", std::string(85, '0')), 5, 5)}),
       "ERROR: BLE checksum failure: checksumApp='5' checksum from RAW='4"},
      {"a 4 MiB packet", Item({Packet("011", four_mib)}),
       "ERROR: Length of hex string is 4194304 what is not divisible by 40 without rest."},
      {"not hexadecimal", Item({Packet("011", std::string(39, '0') + "x")}),
       HexDecode(std::string(39, '0') + "x").message()},
      {"empty data: spirometry needs one segment", Item({Packet("011", "")}),
       "ERROR: The number of transformed data segments is 0 while 1 is expected for spiro!"},
      {"two segments for spirometry", Item({Packet("012", two)}),
       "ERROR: The number of transformed data segments is 2 while 1 is expected for spiro!"},
      {"FOT with one segment for two frequency lists",
       fotItem(one, {{5, 10, 20}, {7}}, {{1, 0, 1}, {3}}),
       "ERROR: The number of transformed data segments is 1 while 2 are expected for this FOT!"},
      {"FOT amplitudes lack a segment", fotItem(two, {{5}, {7}}, {{1}}),
       "ERROR: The MOQ record holds amplitudes for 1 segments while 2 have frequencies"},
      {"FOT amplitudes lack a position", fotItem(two, {{5}, {7, 9}}, {{1}, {3}}),
       "ERROR: The MOQ amplitudes of segment 1 hold 1 values while 2 frequencies are given"},
  };
  for (const auto& c : cases) {
    auto r = processMeasurement(c.item, lookupIdentity);
    // Asserted because message() is read next and only a failed result has one to give.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.message(), c.want) << c.name;
  }
}

TEST(ProcessMeasurementTest, ValuesThatWouldPoisonTheVisitFailIt) {
  const std::string one = Hex({{10, 1, 1}});
  // Both items are valid but for one zero. Calibration scales by a quotient with the measured
  // pressure below the line, so a zero there would yield infinities or NaN, which JSON cannot
  // express.
  model::MeasurementOutput zero_scale = Item({Packet("011", one)});
  zero_scale.Vub.Technical.PressureSensor.ScaleFactoreDifferentialPressure = 0;
  model::MeasurementOutput zero_pressure = Item({Packet("011", one)});
  zero_pressure.Environment.BarometricPressure.Value = 0;

  for (const auto& [item, want] :
       {std::pair{zero_scale, "ERROR: The scale factor of the pressure sensor is 0"},
        std::pair{zero_pressure,
                  "ERROR: The measured barometric pressure of 0 mbar cannot be used for "
                  "calibration"}}) {
    auto r = processMeasurement(item, lookupIdentity);
    ASSERT_FALSE(r.ok()) << want;
    EXPECT_EQ(r.message(), want);
  }
}

TEST(ProcessMeasurementTest, LooksUpTheDeviceOnlyAfterDecoding) {
  int lookups = 0;
  // The return type has to be spelled out: the body only throws, so it would be deduced as void
  // and not fit a lookup that returns a record.
  const CalibLookup missing = [&](std::string_view serial) -> calib::CalibData {
    ++lookups;
    throw Abort("no calibration data found for device " + std::string(serial));
  };
  // 40 characters of z satisfy the checksum and the length but are not hexadecimal, so the item
  // fails before a record is needed.
  auto broken = processMeasurement(Item({Packet("011", std::string(40, 'z'))}), missing);
  EXPECT_FALSE(broken.ok());
  EXPECT_EQ(lookups, 0);

  try {
    (void)processMeasurement(Item({Packet("011", Hex({{1}}))}), missing);
    // The Abort of the lookup must reach the caller as an exception and not be turned into an
    // error result; getting here means it was swallowed.
    ADD_FAILURE() << "no abort";
  } catch (const Abort& a) {
    EXPECT_STREQ(a.what(), "no calibration data found for device ZUNO-VUB-000176");
  }
  // Still one after both calls: none for the broken packet and exactly one for the good one.
  EXPECT_EQ(lookups, 1);
}

TEST(ProcessMeasurementTest, TakesTheFirstDataPacket) {
  model::MeasurementOutput m =
      Item({Packet("010", Hex({{2, 9, 9}})), Packet("012", Hex({{4, 6, 7}})),
            Packet("011", Hex({{8, 1, 1}}))});
  auto r = processMeasurement(m, lookupIdentity);
  ASSERT_TRUE(r.ok()) << r.message();
  // The 010 packet is passed over although it comes first, and 012 wins over 011 by its position,
  // not its id. Its time byte 4 gives 2 ms.
  EXPECT_EQ(r->Time, (std::vector<std::vector<double>>{{2}}));
  EXPECT_EQ(r->Flow, (std::vector<std::vector<double>>{{6}}));
  EXPECT_EQ(r->Pressure, (std::vector<std::vector<double>>{{7}}));
}

TEST(ProcessMeasurementTest, FotFrequenciesDropZeroAmplitudes) {
  const std::string two = Hex({{10, 1, 1}, {253}, {20, 2, 2}});
  auto r = processMeasurement(fotItem(two, {{20, 5, 10}, {7}}, {{1, 1, 0}, {3}}), lookupIdentity);
  ASSERT_TRUE(r.ok()) << r.message();
  // In the first segment 10 Hz goes because its amplitude is 0, and the remaining 20 and 5 come
  // out in ascending order.
  EXPECT_EQ(r->Frequencies, (IntLists{{5, 20}, {7}}));

  // No packet data and no frequency lists: a FOT item with nothing in it.
  auto empty = processMeasurement(fotItem("", {}, {}), lookupIdentity);
  // Zero segments match zero frequency lists, so this is no error for FOT, while spirometry
  // refuses the same empty data.
  ASSERT_TRUE(empty.ok()) << empty.message();
  EXPECT_TRUE(empty->Time.empty());

  // Every frequency of a segment silent: the list stays, empty.
  auto silent = processMeasurement(fotItem(Hex({{1}}), {{5, 10}}, {{0, 0}}), lookupIdentity);
  ASSERT_TRUE(silent.ok()) << silent.message();
  // Empty() makes a list that is present but has no elements, unlike a default-constructed one,
  // which is null. The segment keeps its place, so the lists still line up with the segments.
  EXPECT_EQ(silent->Frequencies, (IntLists{json::List<int64_t>::Empty()}));
}

// The analysis works once per listed frequency of every segment: a frequency twice in one
// segment, and lists beyond the named limits, are refused; silent copies are never analysed.
TEST(DropZeroAmplitueFrequenciesTest, RefusesRepeatsAndListsBeyondTheLimits) {
  auto ones = [](size_t n) { return json::List<int64_t>(std::vector<int64_t>(n, 1)); };
  auto distinct = [](size_t n) {
    // Counts up from 2, so n values never contain a repeat and only the length can be refused.
    json::List<int64_t> l = json::List<int64_t>::Empty();
    for (size_t i = 0; i < n; ++i) l.push_back(static_cast<int64_t>(2 + i));
    return l;
  };
  // Repeats one list in every segment. That is allowed, because a frequency has to be unique only
  // within its own segment.
  auto segments = [](size_t n, json::List<int64_t> each) {
    IntLists l = IntLists::Empty();
    for (size_t i = 0; i < n; ++i) l.push_back(each);
    return l;
  };
  // A copy with amplitude 0 does not count as a repeat, so {5, 5} with {1, 0} passes. For a
  // thousand copies of 5 the repeat is reported, not the limit of 32.
  const struct {
    const char* name;
    IntLists frequencies;
    IntLists amplitudes;
    // The texts spell out the limits as 32 and 33, so they have to change together with
    // kMaxFrequenciesPerSegment and kMaxFotSegments.
    std::string want;  // empty: accepted
  } cases[] = {
      {"distinct", {{5, 10, 20}}, {{1, 1, 1}}, ""},
      {"one frequency in each of two segments", {{5}, {5}}, {{1}, {1}}, ""},
      {"the second copy is silent", {{5, 5}}, {{1, 0}}, ""},
      {"twice",
       {{5, 5}},
       {{1, 1}},
       "ERROR: Segment 0 of the FOT item lists the frequency 5 Hz more than once"},
      {"twice apart, in the second segment",
       {{5}, {20, 7, 20}},
       {{1}, {1, 1, 1}},
       "ERROR: Segment 1 of the FOT item lists the frequency 20 Hz more than once"},
      {"a thousand times",
       {json::List<int64_t>(std::vector<int64_t>(1000, 5))},
       {ones(1000)},
       "ERROR: Segment 0 of the FOT item lists the frequency 5 Hz more than once"},
      {"frequencies at the limit",
       {distinct(kMaxFrequenciesPerSegment)},
       {ones(kMaxFrequenciesPerSegment)},
       ""},
      {"one frequency over it",
       {distinct(kMaxFrequenciesPerSegment + 1)},
       {ones(kMaxFrequenciesPerSegment + 1)},
       "ERROR: Segment 0 of the FOT item has 33 frequencies, more than the 32 it may have"},
      {"segments at the limit", segments(kMaxFotSegments, {5}), segments(kMaxFotSegments, {1}), ""},
      {"one segment over it", segments(kMaxFotSegments + 1, {5}),
       segments(kMaxFotSegments + 1, {1}),
       "ERROR: The FOT item holds frequencies for 33 segments, more than the 32 it may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The amplitudes come first here but second in the table. Both have the same type, so the
    // compiler would not notice a swap.
    auto r = dropZeroAmplitueFrequencies(c.amplitudes, c.frequencies);
    EXPECT_EQ(r.ok() ? "" : r.message(), c.want);
  }
}

// Four items go through one call: a FOT item with stale results, a saturated spirometry, one that
// fails, and a good one behind it that must not be reached.
TEST(TransformDataTest, ReplacesTransformedDataWholeAndStopsAtTheFirstError) {
  model::VisitOutput visit;
  visit.IsReprocess = true;
  model::MeasurementOutput fot = fotItem(Hex({{10, 3, -2}, {12, 4, -1}}), {{5}}, {{1}});
  // Left over from an earlier run: must not survive.
  fot.Parameters.Fot.TransformedData.Frequencies = {{99}, {98}};
  fot.Parameters.Fot.TransformedData.SensorLimits.FlowHighLimit = 7;
  // Stale data of the other kind: the item is FOT, so its spirometry part is expected to stay as
  // it is.
  fot.Parameters.Spiro.TransformedData.Time = {{1}};
  visit.Measurements.push_back(fot);

  // 32767 is the largest 16-bit count, so this sample is both a value and a hit of the sensor's
  // upper flow limit.
  model::MeasurementOutput spiro = Item({Packet("011", Hex({{2, 32767, 0}}))});
  visit.Measurements.push_back(spiro);
  // Empty data has no segment, which is an error for spirometry.
  model::MeasurementOutput broken = Item({Packet("011", "")});
  visit.Measurements.push_back(broken);
  visit.Measurements.push_back(Item({Packet("011", Hex({{2}}))}));

  calib::CalibData no_humidity = IdentityRecord();
  no_humidity.EnvironmentCorr.Humidity.Value.reset();
  // The counter picks the record by item: there is one lookup per decoded item, in order, so the
  // second call serves the spirometry item and gives it the record without humidity.
  int calls = 0;
  Status s = TransformData(
      visit, [&](std::string_view) { return ++calls == 2 ? no_humidity : IdentityRecord(); });
  EXPECT_EQ(s.message(),
            "ERROR: The number of transformed data segments is 0 while 1 is expected for spiro!");

  const calib::CalibData record = IdentityRecord();
  // In order: calibration, sensor limits, flow, frequencies, pressure and time. The time bytes 10
  // and 12 give 5 and 6 ms, and the empty limits show that the old 7 is gone.
  const model::FotTransformedData want_fot{
      {record.CreatedAt, record.ID}, {}, {{3, 4}}, {{5}}, {{-2, -1}}, {{5, 6}}};
  EXPECT_EQ(visit.Measurements[0].Parameters.Fot.TransformedData, want_fot);
  EXPECT_EQ(visit.Measurements[0].Parameters.Spiro.TransformedData,
            fot.Parameters.Spiro.TransformedData);
  // The temperature correction is added, the humidity replaced.
  const model::Environment& env = visit.Measurements[0].CalibratedEnvironment;
  // 21.5 + 1.5; both are exact in binary, so plain equality will do.
  EXPECT_EQ(env.Temperature.Value, 23);
  EXPECT_EQ(env.Humidity.Value, 40);
  EXPECT_EQ(env.BarometricPressure.Value, 966);
  EXPECT_EQ(env.Temperature.Unit, "CELCIUS");

  const model::SpiroTransformedData& spiro_data =
      visit.Measurements[1].Parameters.Spiro.TransformedData;
  // The one sample at 32767 is counted once, and it still appears in the flow with its full value.
  EXPECT_EQ(spiro_data.SensorLimits, (model::SensorLimits{1, 0, 0, 0}));
  EXPECT_EQ(spiro_data.Flow, (json::List<json::List<double>>{{32767}}));
  // Without a correction in the record the humidity ends up unset; the measured 55 percent is not
  // kept as a fallback.
  EXPECT_FALSE(visit.Measurements[1].CalibratedEnvironment.Humidity.Value.has_value());
  EXPECT_TRUE(visit.Measurements[1].Parameters.Fot.TransformedData.Flow.IsNull());

  // The failing item and the one after it keep what they had.
  EXPECT_EQ(visit.Measurements[2], broken);
  // A null list shows that this item was never processed, since a processed one would hold a list.
  EXPECT_TRUE(visit.Measurements[3].Parameters.Spiro.TransformedData.Time.IsNull());
  // A visit that stopped halfway, with null lists in some items, must still be writable as JSON.
  EXPECT_TRUE(json::Write(visit).ok());
}

TEST(TransformDataTest, EmptyTransformedListsAreWrittenAsEmpty) {
  model::VisitOutput visit;
  // Takes the way through the verifications, which the other tests of this file leave out.
  visit.Verifications.push_back(model::FromVerification({}));
  // Only the device part is copied, with its packet and scale factors. Mode and air pressure lie
  // outside it and are set by hand below.
  visit.Verifications[0].Vub = fotItem("", {}, {}).Vub;
  // Needed because data without any segment is accepted for oscillometry only.
  visit.Verifications[0].Mode.IsOscillometry = true;
  // Any pressure but 0 will do, as 0 is refused and there is no sample to calibrate.
  visit.Verifications[0].Environment.BarometricPressure.Value = 1000;
  ASSERT_TRUE(TransformData(visit, lookupIdentity).ok());
  auto json = json::Write(visit.Verifications[0].Parameters.Fot.TransformedData);
  ASSERT_TRUE(json.ok());
  // Compares compact JSON text, so the four keys must follow each other in this order without
  // spaces, each with [] as its value.
  EXPECT_NE(json->find(R"("flow":[],"frequencies":[],"pressure":[],"time":[])"), std::string::npos)
      << *json;
}

}  // namespace
}  // namespace pyra::transform
