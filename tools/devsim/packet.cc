/*
 * Turns segments of physical samples into the packet's hexadecimal text, together with the values
 * that decoding this text should give back. EncodePacket checks its inputs, takes each sample back
 * through the calibration to raw values, scales and clamps these to 16-bit counts, and appends one
 * record per sample. The expected signals and the limit tallies are filled in the same loop, so
 * they follow the counts really written. A refused input returns an error and no partial packet.
 */
#include "devsim/packet.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace pyra::devsim {

namespace {

constexpr int64_t kTicksPerWrap = 250;  // the time byte counts 0 .. 249
constexpr int64_t kHighLimit = 32767;
constexpr int64_t kLowLimit = -32768;
constexpr uint8_t kSegmentBreak = 253;
constexpr uint8_t kFiller = 254;
constexpr size_t kRecordsPerBlock = 4;

using Record = std::array<uint8_t, 5>;

int64_t ticks(double time_ms) { return std::llround(time_ms * 2); }

// The comparisons are negated so that a NaN is caught too; it becomes 32767. They come before
// llround, whose result is unspecified for values outside its integer range. A value such as
// 32766.6 passes both tests and still rounds to the limit, so EncodePacket counts it as clamped.
int64_t clamped(double counts) {
  if (!(counts < static_cast<double>(kHighLimit))) return kHighLimit;
  if (!(counts > static_cast<double>(kLowLimit))) return kLowLimit;
  return std::clamp<int64_t>(std::llround(counts), kLowLimit, kHighLimit);
}

void putCount(Record& r, size_t at, int64_t count) {
  // Needs a count already within 16 bits. The cast to unsigned keeps the two's complement bits: -2
  // becomes 0xFFFE, stored as 0xFF and then 0xFE.
  const auto bits = static_cast<uint16_t>(static_cast<int16_t>(count));
  r[at] = static_cast<uint8_t>(bits >> 8);
  r[at + 1] = static_cast<uint8_t>(bits & 0xff);
}

std::string upperHex(const std::vector<Record>& records) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(records.size() * 10);
  for (const Record& r : records) {
    for (uint8_t b : r) {
      out.push_back(kDigits[b >> 4]);
      out.push_back(kDigits[b & 15]);
    }
  }
  return out;
}

}  // namespace

uint8_t TimeByte(double time_ms) { return static_cast<uint8_t>(ticks(time_ms) % kTicksPerWrap); }

Result<Packet> EncodePacket(const std::vector<Segment>& segments, const Calibration& calibration,
                            const Sensors& sensors, int64_t measured_pressure) {
  PYRA_RETURN_IF_ERROR(CheckCalibration(calibration));
  if (sensors.FlowScale <= 0 || sensors.PressureScale <= 0) {
    return Error("sensor scale factors must be positive");
  }
  if (measured_pressure <= 0) return Error("measured barometric pressure must be positive");
  const double flow_scale = static_cast<double>(sensors.FlowScale);
  const double pressure_scale = static_cast<double>(sensors.PressureScale);

  Packet packet;
  std::vector<Record> records;
  for (size_t s = 0; s < segments.size(); ++s) {
    const Segment& in = segments[s];
    const size_t n = in.TimeMs.size();
    if (n == 0) return Error(fmt::format("segment {} is empty", s));
    if (in.Flow.size() != n || in.Pressure.size() != n) {
      return Error(fmt::format("segment {}: lists of different lengths", s));
    }
    if (s > 0) records.push_back({kSegmentBreak, 0, 0, 0, 0});
    Segment expected;
    // The decoder counts wraps from the segment's first time byte on.
    for (double t : in.TimeMs) {
      // NaN fails this test as well, and the upper bound keeps the tick count far inside int64_t.
      if (!(t >= 0 && t < 1e12)) return Error(fmt::format("segment {}: time {} ms", s, t));
    }
    const int64_t first = ticks(in.TimeMs[0]);
    // The last multiple of 250 ticks at or before the first sample. A first time of 130 ms is 260
    // ticks: its time byte is 10, the origin is 250 and the expected time is 5 ms.
    const int64_t origin = first - first % kTicksPerWrap;
    int64_t previous = first - 1;
    for (size_t i = 0; i < n; ++i) {
      const int64_t t = ticks(in.TimeMs[i]);
      // A step of 250 ticks would repeat the time byte and hide a wrap, so 249 ticks is the
      // longest step. Starting previous at first - 1 lets the first sample pass.
      if (t <= previous || (i > 0 && t - previous >= kTicksPerWrap)) {
        return Error(fmt::format(
            "segment {} sample {}: times must increase by 0.5 to 124.5 ms per sample", s, i));
      }
      previous = t;
      auto raw_flow = RawFlow(calibration, in.Flow[i], measured_pressure);
      if (!raw_flow.ok()) return raw_flow.error();
      auto raw_pressure = RawPressure(calibration, in.Pressure[i], measured_pressure);
      if (!raw_pressure.ok()) return raw_pressure.error();
      const int64_t flow_count = clamped(*raw_flow * flow_scale);
      const int64_t pressure_count = clamped(*raw_pressure * pressure_scale);

      Record r{static_cast<uint8_t>(t % kTicksPerWrap), 0, 0, 0, 0};
      putCount(r, 1, flow_count);
      putCount(r, 3, pressure_count);
      records.push_back(r);

      expected.TimeMs.push_back(static_cast<double>(t - origin) * 0.5);
      double flow = in.Flow[i];
      // A clamped sample cannot give back its input, so the expected value is recalculated from
      // the count: at a flow scale of 2000, 32767 stands for a raw flow of 16.3835. Other samples
      // keep their input value, without the rounding to a count.
      if (flow_count == kHighLimit || flow_count == kLowLimit) {
        flow_count == kHighLimit ? ++packet.Limits.FlowHighLimit : ++packet.Limits.FlowLowLimit;
        flow = CalibratedFlow(calibration, static_cast<double>(flow_count) / flow_scale,
                              measured_pressure);
      }
      double pressure = in.Pressure[i];
      if (pressure_count == kHighLimit || pressure_count == kLowLimit) {
        pressure_count == kHighLimit ? ++packet.Limits.PresHighLimit : ++packet.Limits.PresLowLimit;
        pressure = CalibratedPressure(
            calibration, static_cast<double>(pressure_count) / pressure_scale, measured_pressure);
      }
      expected.Flow.push_back(flow);
      expected.Pressure.push_back(pressure);
    }
    packet.Expected.push_back(std::move(expected));
  }
  while (records.size() % kRecordsPerBlock != 0) records.push_back({kFiller, 0, 0, 0, 0});
  packet.Data = upperHex(records);
  // A block is 40 digits. Six records are filled up to eight, which gives 80 digits and a checksum
  // of 2 + 2 = 4.
  packet.Checksum = static_cast<int64_t>(packet.Data.size() / 40) + 2;
  return packet;
}

}  // namespace pyra::devsim
