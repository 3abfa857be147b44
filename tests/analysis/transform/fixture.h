#pragma once

// Small builders for packets, items and calibration records of the transform tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/hex.h"
#include "calib/calib_data.h"
#include "json/types.h"
#include "model/item_output.h"

namespace pyra::transform::testing {

// One 5-byte record: a time or marker byte and the two counts.
struct Rec {
  uint8_t t;
  int16_t flow = 0;
  int16_t pressure = 0;
};

inline std::string Bytes(std::initializer_list<Rec> records) {
  std::string out;
  for (const Rec& r : records) {
    const auto f = static_cast<uint16_t>(r.flow);
    const auto p = static_cast<uint16_t>(r.pressure);
    out += static_cast<char>(r.t);
    out += static_cast<char>(f >> 8);
    out += static_cast<char>(f & 0xff);
    out += static_cast<char>(p >> 8);
    out += static_cast<char>(p & 0xff);
  }
  return out;
}

// The records as packet text, filled with 254 records to whole 20-byte blocks.
inline std::string Hex(std::initializer_list<Rec> records) {
  std::string bytes = Bytes(records);
  while (bytes.size() % 20 != 0) bytes += Bytes({{254}});
  return HexEncode(bytes);
}

inline int64_t Checksum(std::string_view data) {
  return static_cast<int64_t>(data.size() / 40) + 2;
}

inline model::BleRaw Packet(std::string cmd, std::string data) {
  model::BleRaw p;
  p.CmdID = std::move(cmd);
  p.ChecksumApp = p.ChecksumPeripheral = Checksum(data);
  p.Data = std::move(data);
  return p;
}

// A measurement with unit scale factors, measured at the calibration's pressure.
inline model::MeasurementOutput Item(std::vector<model::BleRaw> packets, bool fot = false) {
  model::MeasurementOutput m;
  m.ID = "item";
  m.Vub.Serial = "ZUNO-VUB-000176";
  m.Vub.Ble.Raw = json::List<model::BleRaw>(std::move(packets));
  m.Vub.Technical.FlowSensor.ScaleFactoreDifferentialPressure = 1;
  m.Vub.Technical.PressureSensor.ScaleFactoreDifferentialPressure = 1;
  m.Mode.IsOscillometry = fot;
  m.Mode.IsSpirometry = !fot;
  m.Environment.BarometricPressure = {"mbar", false, 966};
  m.Environment.Humidity = {"PERCENT", 55};
  m.Environment.Temperature = {"CELCIUS", 21.5};
  return m;
}

// Identity curves at 966 mbar, so a raw sample calibrates to itself.
inline calib::CalibData IdentityRecord() {
  calib::CalibData c;
  c.Environment.BarometricPressure = {"mbar", false, 966};
  c.EnvironmentCorr.Humidity = {"PERCENT", 40};
  c.EnvironmentCorr.Temperature = {"CELCIUS", 1.5};
  c.Flow.Bounds = {-1, 1};
  c.Flow.CalibPara = {{1, 0}, {1, 0}, {1, 0}};
  c.Pressure.CalibPara = {0, 1, 0};
  c.CreatedAt = Time::FromUnix(1700000000);
  c.ID = "6b1f7e4c-2d3a-4f5b-8c9d-0e1f2a3b4c5d";
  c.Serialnumber = "ZUNO-VUB-000176";
  return c;
}

}  // namespace pyra::transform::testing
