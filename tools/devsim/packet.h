#pragma once

// The VUB device's data packet, built from physical signals: 5-byte records of a time byte
// (0.5 ms units, wrapping every 250, that is every 125 ms) and two signed 16-bit counts
// (flow, pressure; high byte first), 253 between segments, 254 fillers up to whole 20-byte
// blocks, sent as hexadecimal text.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "devsim/calibration.h"
#include "model/transformed_data.h"

namespace pyra::devsim {

// One segment of physical samples: time in ms on the device clock, flow in l/s
// (inspiration positive), pressure in Pa.
struct Segment {
  std::vector<double> TimeMs;
  std::vector<double> Flow;
  std::vector<double> Pressure;
};

// Raw counts per unit of the two sensors (the VUB record's scale factors).
struct Sensors {
  int64_t FlowScale = 2000;    // counts per l/s: +-16 l/s
  int64_t PressureScale = 10;  // counts per Pa: +-3.2 kPa
};

struct Packet {
  std::string Data;      // upper-case hexadecimal text
  int64_t Checksum = 0;  // what both checksums of the packet hold
  // What decoding and calibrating the packet must give back: each segment's times as the
  // decoder counts them (from the segment's first time byte), and the physical signals,
  // except where a count was clamped at a sensor limit.
  std::vector<Segment> Expected;
  model::SensorLimits Limits;  // the clamped samples
};

// The time byte of a device time in ms; times are rounded to whole 0.5 ms ticks.
uint8_t TimeByte(double time_ms);

// Fails when a segment is empty, its lists differ in length, its times (rounded to 0.5 ms)
// do not increase by less than 125 ms per sample, or a value lies beyond the calibration.
Result<Packet> EncodePacket(const std::vector<Segment>& segments, const Calibration& calibration,
                            const Sensors& sensors, int64_t measured_pressure);

}  // namespace pyra::devsim
