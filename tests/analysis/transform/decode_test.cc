/*
 * Checks the path from a packet's hexadecimal text to timed samples. parseHexData cuts the text
 * into five-byte records, transformNestedInts turns records into segments, and transform does both
 * from the text. A record holds a time byte, then flow and pressure as signed 16-bit numbers, high
 * byte first. Time bytes 253, 254 and 255 are markers for a segment break, a filler and the end of
 * the data.
 */
#include "analysis/transform/decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hex.h"
#include "fixture.h"

namespace pyra::transform {
namespace {

using testing::Hex;
using testing::Rec;

model::VubTechnical scales(int64_t flow, int64_t pressure) {
  model::VubTechnical t;
  t.FlowSensor.ScaleFactoreDifferentialPressure = flow;
  t.PressureSensor.ScaleFactoreDifferentialPressure = pressure;
  return t;
}

TEST(ParseHexDataTest, CutsWholeBlocksIntoRecords) {
  // Ten characters and 30 zeros make one block of 40, hence four records of ten digits; upper and
  // lower case may be mixed.
  auto r = parseHexData("10012cFF38" + std::string(30, '0'));
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0], (Record{0x10, 0x01, 0x2c, 0xff, 0x38}));
  EXPECT_EQ((*r)[3], (Record{0, 0, 0, 0, 0}));

  auto empty = parseHexData("");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(ParseHexDataTest, RefusesBadText) {
  std::string bad_digit = std::string(39, '0') + "g";
  // The literal is split after \xff because a hexadecimal escape takes in all digits that follow,
  // so "\xff0" would be a single character. Both bad texts have 40 characters and so pass the
  // length rule.
  std::string bad_byte = std::string(38, 'a') + "\xff" + "0";
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {std::string(39, '0'),
       "ERROR: Length of hex string is 39 what is not divisible by 40 without rest."},
      {std::string(41, '0'),  // odd: the length rule comes first
       "ERROR: Length of hex string is 41 what is not divisible by 40 without rest."},
      {std::string(85, '0'),
       "ERROR: Length of hex string is 85 what is not divisible by 40 without rest."},
      {std::string(4 << 20, '0'),
       "ERROR: Length of hex string is 4194304 what is not divisible by 40 without rest."},
      // Not a digit: the hexadecimal decoder's own error.
      {bad_digit, HexDecode(bad_digit).message()},
      {bad_byte, HexDecode(bad_byte).message()},
  };
  for (const auto& c : cases) {
    auto r = parseHexData(c.text);
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_EQ(r.message(), c.want);
    // Some expected messages come from HexDecode itself, so equality alone would also hold if both
    // were empty.
    EXPECT_FALSE(r.message().empty());
  }
}

// The whole text has to be valid, including values that decoding ignores, such as a filler's
// payload or records after the end marker. The last case shows that a bad digit is reported ahead
// of a scale factor of 0.
TEST(TransformTest, ABadDigitAnywhereIsTheDecodersError) {
  const struct {
    const char* name;
    std::string text;
    int64_t scale;
  } cases[] = {
      {"in a filler",
       "0A00010001"
       "FE000+0000"
       "FE00000000"
       "FE00000000",
       1},
      {"in a segment break",
       "0A00010001"
       "FD0000x000"
       "0B00010001"
       "FE00000000",
       1},
      {"after the end",
       "0A00010001"
       "FF00000000"
       "0B000100g1"
       "FE00000000",
       1},
      {"in the time byte after the end",
       "0A00010001"
       "FF00000000"
       "q000000000"
       "FE00000000",
       1},
      {"in the first sample, with a scale factor of 0",
       "0A0001z001"
       "FE00000000"
       "FE00000000"
       "FE00000000",
       0},
  };
  for (const auto& c : cases) {
    auto d = transform(c.text, scales(c.scale, c.scale));
    ASSERT_FALSE(d.ok()) << c.name;
    EXPECT_EQ(d.message(), HexDecode(c.text).message()) << c.name;
  }
}

// A time byte counts half milliseconds, and a byte smaller than the one before it adds 125 ms. In
// the first case 10 and 200 give 5 and 100, 4 is smaller and gives 2 + 125 = 127, 250 gives 125 +
// 125 = 250, and 2 wraps again to 1 + 250 = 251.
TEST(TransformNestedIntsTest, Segments) {
  using Times = std::vector<std::vector<double>>;
  const struct {
    const char* name;
    std::string hex;
    Times want;
  } cases[] = {
      {"wraps after 200 and after 250; equal bytes do not wrap",
       Hex({{10}, {200}, {4}, {4}, {250}, {2}}),
       {{5, 100, 127, 127, 250, 251}}},
      {"a break resets the wrap counter and the previous byte",
       Hex({{200}, {253}, {100}, {120}}),
       {{100}, {50, 60}}},
      {"a leading break and two breaks in a row make no empty segment",
       Hex({{253}, {10}, {253}, {253}, {20}}),
       {{5}, {10}}},
      {"a filler leaves the previous byte alone", Hex({{100}, {254}, {120}}), {{50, 60}}},
      {"nothing after 255 is read, not even a break", Hex({{10}, {255}, {20}, {253}, {30}}), {{5}}},
      {"only markers", Hex({{253}, {254}, {255}, {7}}), {}},
      {"no records", "", {}},
  };
  for (const auto& c : cases) {
    auto records = parseHexData(c.hex);
    ASSERT_TRUE(records.ok()) << c.name;
    auto d = transformNestedInts(*records, scales(1, 1));
    ASSERT_TRUE(d.ok()) << c.name << ": " << d.message();
    // Times are compared in full; for flow and pressure the lengths suffice here, as each sample
    // needs one of both.
    Times got;
    for (const auto& s : d->Segments) {
      got.push_back(s.Time);
      EXPECT_EQ(s.Flow.size(), s.Time.size()) << c.name;
      EXPECT_EQ(s.Pressure.size(), s.Time.size()) << c.name;
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(TransformNestedIntsTest, CountsAndLimits) {
  // The worked record 10 01 2C FF 38: time byte 16, flow +300, pressure -200.
  auto example = transform(
      "10012CFF38"
      "FE00000000"
      "FE00000000"
      "FE00000000",
      scales(10, 4));
  // Time byte 0x10 is 16 half milliseconds, so 8 ms. Counts are divided by their scale factors:
  // 300 / 10 = 30 and -200 / 4 = -50.
  ASSERT_TRUE(example.ok()) << example.message();
  ASSERT_EQ(example->Segments.size(), 1u);
  EXPECT_EQ(example->Segments[0].Time, std::vector<double>{8});
  EXPECT_EQ(example->Segments[0].Flow, std::vector<double>{30});
  EXPECT_EQ(example->Segments[0].Pressure, std::vector<double>{-50});

  // Limit counts run on across segments; a saturated sample stays in the signal.
  auto d = transform(
      Hex({{1, 32767, -32768}, {2, -32768, 32767}, {3, -32767, 32766}, {253}, {4, 32767, 32767}}),
      scales(1, 2));
  ASSERT_TRUE(d.ok()) << d.message();
  ASSERT_EQ(d->Segments.size(), 2u);
  EXPECT_EQ(d->Segments[0].Flow, (std::vector<double>{32767, -32768, -32767}));
  EXPECT_EQ(d->Segments[0].Pressure, (std::vector<double>{-16384, 16383.5, 16383}));
  // Two flows and two pressures sit at 32767, one of each at -32768. The neighbours -32767 and
  // 32766 do not count, and the break before the last sample does not restart the counts.
  EXPECT_EQ(d->Limits, (model::SensorLimits{2, 1, 2, 1}));
}

TEST(TransformNestedIntsTest, ZeroScaleFactorFailsOnlyWithSamples) {
  const std::string samples = Hex({{1, 5, 5}});
  EXPECT_EQ(transform(samples, scales(0, 1)).message(),
            "ERROR: The scale factor of the flow sensor is 0");
  EXPECT_EQ(transform(samples, scales(1, 0)).message(),
            "ERROR: The scale factor of the pressure sensor is 0");
  // Without samples nothing is divided.
  EXPECT_TRUE(transform(Hex({{253}, {255}}), scales(0, 0)).ok());
}

TEST(TransformNestedIntsTest, LargePacket) {
  // Nearly 4 MiB of text: one segment of zero-time samples, nothing lost.
  const size_t chars = (4u << 20) / 40 * 40;
  auto d = transform(std::string(chars, '0'), scales(1, 1));
  ASSERT_TRUE(d.ok()) << d.message();
  ASSERT_EQ(d->Segments.size(), 1u);
  EXPECT_EQ(d->Segments[0].Time.size(), chars / 10);
  EXPECT_EQ(d->Segments[0].Time.back(), 0);
}

}  // namespace
}  // namespace pyra::transform
