/*
 * Plain value types that mirror the JSON of the two device records, nested from small parts up to
 * Vub and Moq. Each type pairs its keys with its members in Fields(), the table for the JSON code,
 * and compares member by member through the defaulted operator==. The radio link, firmware and
 * battery records serve both devices, while sensors, stimulus and mode flags belong to one.
 * Nothing here checks ranges, units or the form of a text, so code that reads a value has to do so
 * itself.
 */
#pragma once

// The records of the two devices: the VUB handheld device with its sensors and the MOQ unit
// with its oscillation stimulus and battery gauge. Only the raw packets, the sensor scale
// factors, the stimulus and the MOQ mode are read by the service; the rest is kept as sent.

#include <cstdint>
#include <string>
#include <tuple>

#include "base/time.h"
#include "json/types.h"
#include "model/units.h"

namespace pyra::model {

// One transferred data packet; Data is the packet's bytes as hexadecimal text.
struct BleRaw {
  std::string CmdID;
  // The two checksums are held side by side and not compared here; a mismatch is for the reader of
  // the packet to notice.
  int64_t ChecksumApp = 0;
  int64_t ChecksumPeripheral = 0;
  Time CreatedAt;
  Time EndedAt;
  // Two hexadecimal digits stand for one byte, so the length of this text is not the packet's
  // size: the bytes 0x0A 0xFF take four digits.
  std::string Data;
  int64_t RetryCounter = 0;

  // A member added to the struct needs an entry here as well: operator== picks it up by itself,
  // this table does not.
  static constexpr auto Fields() {
    return std::tuple{json::F("cmdId", &BleRaw::CmdID),
                      json::F("checksumApp", &BleRaw::ChecksumApp),
                      json::F("checksumPeripheral", &BleRaw::ChecksumPeripheral),
                      json::F("createdAt", &BleRaw::CreatedAt),
                      json::F("endedAt", &BleRaw::EndedAt),
                      json::F("data", &BleRaw::Data),
                      json::F("retryCounter", &BleRaw::RetryCounter)};
  }
  friend bool operator==(const BleRaw&, const BleRaw&) = default;
};

// A device's radio link.
struct Ble {
  std::string RuxoVersion;
  std::string Mac;
  json::List<BleRaw> Raw;
  // Signed, because radio signal strengths in dBm are normally below zero.
  int64_t Rssi = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("ruxoVersion", &Ble::RuxoVersion), json::F("mac", &Ble::Mac),
                      json::F("raw", &Ble::Raw), json::F("rssi", &Ble::Rssi)};
  }
  friend bool operator==(const Ble&, const Ble&) = default;
};

// Names a firmware build by commit and version. Both are free text, so comparing strings does not
// give the order of versions: "10.0" sorts before "9.0".
struct Firmware {
  std::string CommitID;
  std::string Version;

  static constexpr auto Fields() {
    return std::tuple{json::F("commitId", &Firmware::CommitID),
                      json::F("version", &Firmware::Version)};
  }
  friend bool operator==(const Firmware&, const Firmware&) = default;
};

// A battery reading as one device reports it. The two flags are stored beside the value, not
// derived from it, and nothing here prevents IsVeryLow without IsLow.
struct Battery {
  bool IsLow = false;
  bool IsVeryLow = false;
  std::string Unit;
  // Meaningful only together with Unit, which is free text and may be empty.
  double Value = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("isLow", &Battery::IsLow), json::F("isVeryLow", &Battery::IsVeryLow),
                      json::F("unit", &Battery::Unit), json::F("value", &Battery::Value)};
  }
  friend bool operator==(const Battery&, const Battery&) = default;
};

// One sensor of the VUB device. The scale factor (raw counts per physical unit) divides the
// raw samples; its key is spelled as the device firmware spells it.
struct Sensor {
  std::string ProductNumber;
  // An integer that is 0 until set, so a reader has to rule out zero before dividing. With a
  // factor of 60, a raw sample of 120 gives 2 physical units.
  int64_t ScaleFactoreDifferentialPressure = 0;
  std::string Serial;
  // The type is qualified because the member takes its name: unqualified, the name would change
  // its meaning within the class, which compilers may reject. The same holds for the other model::
  // members below.
  model::Temperature Temperature;
  std::string Type;

  static constexpr auto Fields() {
    return std::tuple{
        json::F("productNumber", &Sensor::ProductNumber),
        json::F("scaleFactoreDifferentialPressure", &Sensor::ScaleFactoreDifferentialPressure),
        json::F("serial", &Sensor::Serial), json::F("temperature", &Sensor::Temperature),
        json::F("type", &Sensor::Type)};
  }
  friend bool operator==(const Sensor&, const Sensor&) = default;
};

// The criteria are one text, held unparsed; this type sets no list of accepted values.
struct VubMedical {
  std::string SpirometryEndCriteria;

  static constexpr auto Fields() {
    return std::tuple{json::F("spirometryEndCriteria", &VubMedical::SpirometryEndCriteria)};
  }
  friend bool operator==(const VubMedical&, const VubMedical&) = default;
};

// Independent flags rather than one enumerated mode: several can be set at once, or none, so code
// that branches on them must not assume exactly one.
struct VubMode {
  bool IsCalibration = false;
  bool IsChargingBattery = false;
  bool IsFlowStarter = false;
  bool IsMeasurement = false;
  bool IsOscillometry = false;
  bool IsProgramming = false;
  bool IsSpirometry = false;

  static constexpr auto Fields() {
    return std::tuple{json::F("isCalibration", &VubMode::IsCalibration),
                      json::F("isChargingBattery", &VubMode::IsChargingBattery),
                      json::F("isFlowStarter", &VubMode::IsFlowStarter),
                      json::F("isMeasurement", &VubMode::IsMeasurement),
                      json::F("isOscillometry", &VubMode::IsOscillometry),
                      json::F("isProgramming", &VubMode::IsProgramming),
                      json::F("isSpirometry", &VubMode::IsSpirometry)};
  }
  friend bool operator==(const VubMode&, const VubMode&) = default;
};

// The technical state of the handheld device. Both sensors share one record type and are told
// apart by their member and JSON key, not by the Type text inside them.
struct VubTechnical {
  model::Battery Battery;
  ValueVoltage ChargingSocket;
  model::Firmware Firmware;
  Sensor FlowSensor;
  VubMode Mode;
  Sensor PressureSensor;

  static constexpr auto Fields() {
    return std::tuple{json::F("battery", &VubTechnical::Battery),
                      json::F("chargingSocket", &VubTechnical::ChargingSocket),
                      json::F("firmware", &VubTechnical::Firmware),
                      json::F("flowSensor", &VubTechnical::FlowSensor),
                      json::F("mode", &VubTechnical::Mode),
                      json::F("pressureSensor", &VubTechnical::PressureSensor)};
  }
  friend bool operator==(const VubTechnical&, const VubTechnical&) = default;
};

// The handheld device. Its serial keys the device's calibration record.
struct Vub {
  model::Ble Ble;
  VubMedical Medical;
  std::string Serial;
  VubTechnical Technical;

  static constexpr auto Fields() {
    return std::tuple{json::F("ble", &Vub::Ble), json::F("medical", &Vub::Medical),
                      json::F("serial", &Vub::Serial), json::F("technical", &Vub::Technical)};
  }
  friend bool operator==(const Vub&, const Vub&) = default;
};

// The oscillation stimulus: one inner list per segment.
struct MoqMedical {
  // The outer and inner lengths of the two lists are not tied together here, so code that pairs an
  // amplitude with a frequency has to check both levels. For example, {{1, 2}, {3}} is two
  // segments, the first with two entries.
  json::List<json::List<int64_t>> Amplitudes;
  json::List<json::List<int64_t>> Frequencies;

  static constexpr auto Fields() {
    return std::tuple{json::F("amplitudes", &MoqMedical::Amplitudes),
                      json::F("frequencies", &MoqMedical::Frequencies)};
  }
  friend bool operator==(const MoqMedical&, const MoqMedical&) = default;
};

// Has five flags in common with VubMode, under the same keys, but none for spirometry or the flow
// starter. The two are separate types, so one cannot be passed for the other by mistake.
struct MoqMode {
  bool IsCalibration = false;
  bool IsChargingBattery = false;
  bool IsMeasurement = false;
  bool IsOscillometry = false;
  bool IsProgramming = false;
  // Makes a measurement count as a verification.
  bool IsVerification = false;

  static constexpr auto Fields() {
    return std::tuple{json::F("isCalibration", &MoqMode::IsCalibration),
                      json::F("isChargingBattery", &MoqMode::IsChargingBattery),
                      json::F("isMeasurement", &MoqMode::IsMeasurement),
                      json::F("isOscillometry", &MoqMode::IsOscillometry),
                      json::F("isProgramming", &MoqMode::IsProgramming),
                      json::F("isVerification", &MoqMode::IsVerification)};
  }
  friend bool operator==(const MoqMode&, const MoqMode&) = default;
};

// The battery-gauge state of the MOQ unit.
struct MoqTechnical {
  model::AbsoluteStateOfCharge AbsoluteStateOfCharge;
  model::AverageCurrent AverageCurrent;
  ValueMinutes AverageTimeToEmpty;
  ValueMinutes AverageTimeToFull;
  model::Battery Battery;
  // Four fixed members under numbered keys, not a list: there is no count of cells, and code that
  // goes through them has to name each one.
  ValueVoltage CellVoltage1;
  ValueVoltage CellVoltage2;
  ValueVoltage CellVoltage3;
  ValueVoltage CellVoltage4;
  ValueVoltage ChargingSocket;
  // A bare number, unlike the readings around it, which are records of their own.
  int64_t CycleCount = 0;
  ValuemAh DesignCapacity;
  ValueVoltage DesignVoltage;
  model::Firmware Firmware;
  ValuemAh FullChargeCapacity;
  MoqMode Mode;
  // Battery gauges relate this figure to the full charge capacity and the absolute one to the
  // design capacity. With 1200 mAh remaining, 2400 full and 3000 by design, they would be 50 and
  // 40 percent. Nothing here recomputes or compares them.
  ValuePercent RelativeStateOfCharge;
  ValuemAh RemainingCapacity;
  model::Temperature Temperature;
  ValueVoltage Voltage;

  static constexpr auto Fields() {
    return std::tuple{json::F("absoluteStateOfCharge", &MoqTechnical::AbsoluteStateOfCharge),
                      json::F("averageCurrent", &MoqTechnical::AverageCurrent),
                      json::F("averageTimeToEmpty", &MoqTechnical::AverageTimeToEmpty),
                      json::F("averageTimeToFull", &MoqTechnical::AverageTimeToFull),
                      json::F("battery", &MoqTechnical::Battery),
                      json::F("cellVoltage1", &MoqTechnical::CellVoltage1),
                      json::F("cellVoltage2", &MoqTechnical::CellVoltage2),
                      json::F("cellVoltage3", &MoqTechnical::CellVoltage3),
                      json::F("cellVoltage4", &MoqTechnical::CellVoltage4),
                      json::F("chargingSocket", &MoqTechnical::ChargingSocket),
                      json::F("cycleCount", &MoqTechnical::CycleCount),
                      json::F("designCapacity", &MoqTechnical::DesignCapacity),
                      json::F("designVoltage", &MoqTechnical::DesignVoltage),
                      json::F("firmware", &MoqTechnical::Firmware),
                      json::F("fullChargeCapacity", &MoqTechnical::FullChargeCapacity),
                      json::F("mode", &MoqTechnical::Mode),
                      json::F("relativeStateOfCharge", &MoqTechnical::RelativeStateOfCharge),
                      json::F("remainingCapacity", &MoqTechnical::RemainingCapacity),
                      json::F("temperature", &MoqTechnical::Temperature),
                      json::F("voltage", &MoqTechnical::Voltage)};
  }
  friend bool operator==(const MoqTechnical&, const MoqTechnical&) = default;
};

// The MOQ unit. A measurement sent without one holds an empty record.
struct Moq {
  model::Ble Ble;
  MoqMedical Medical;
  // Empty in the record that stands for a missing unit; the type has no separate flag to say
  // whether a unit was present.
  std::string Serial;
  MoqTechnical Technical;

  static constexpr auto Fields() {
    return std::tuple{json::F("ble", &Moq::Ble), json::F("medical", &Moq::Medical),
                      json::F("serial", &Moq::Serial), json::F("technical", &Moq::Technical)};
  }
  friend bool operator==(const Moq&, const Moq&) = default;
};

}  // namespace pyra::model
