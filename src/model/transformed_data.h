#pragma once

// The calibrated signals of an item, one list per segment.

#include <cstdint>
#include <string>
#include <tuple>

#include "base/time.h"
#include "json/types.h"

namespace pyra::model {

// The calibration record a transformation used; kept, not read.
struct Calibration {
  Time CreatedAt;
  std::string ID;  // the calibration record's uuid

  static constexpr auto Fields() {
    return std::tuple{json::F("createdAt", &Calibration::CreatedAt),
                      json::F("id", &Calibration::ID)};
  }
  friend bool operator==(const Calibration&, const Calibration&) = default;
};

// Numbers of raw samples at the upper and lower limits of the flow and pressure sensors.
struct SensorLimits {
  int64_t FlowHighLimit = 0;
  int64_t FlowLowLimit = 0;
  int64_t PresHighLimit = 0;
  int64_t PresLowLimit = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("flowhighlimit", &SensorLimits::FlowHighLimit),
                      json::F("flowlowlimit", &SensorLimits::FlowLowLimit),
                      json::F("preshighlimit", &SensorLimits::PresHighLimit),
                      json::F("preslowlimit", &SensorLimits::PresLowLimit)};
  }
  friend bool operator==(const SensorLimits&, const SensorLimits&) = default;
};

// Flow in l/s, pressure in Pa, time in ms; Frequencies holds each segment's ascending
// oscillation frequencies in Hz.
struct FotTransformedData {
  model::Calibration Calibration;
  model::SensorLimits SensorLimits;
  json::List<json::List<double>> Flow;
  json::List<json::List<int64_t>> Frequencies;
  json::List<json::List<double>> Pressure;
  json::List<json::List<double>> Time;

  static constexpr auto Fields() {
    return std::tuple{json::F("calibration", &FotTransformedData::Calibration),
                      json::F("sensorlimits", &FotTransformedData::SensorLimits),
                      json::F("flow", &FotTransformedData::Flow),
                      json::F("frequencies", &FotTransformedData::Frequencies),
                      json::F("pressure", &FotTransformedData::Pressure),
                      json::F("time", &FotTransformedData::Time)};
  }
  friend bool operator==(const FotTransformedData&, const FotTransformedData&) = default;
};

struct SpiroTransformedData {
  model::Calibration Calibration;
  model::SensorLimits SensorLimits;
  json::List<json::List<double>> Flow;
  json::List<json::List<double>> Pressure;
  json::List<json::List<double>> Time;

  static constexpr auto Fields() {
    return std::tuple{json::F("calibration", &SpiroTransformedData::Calibration),
                      json::F("sensorlimits", &SpiroTransformedData::SensorLimits),
                      json::F("flow", &SpiroTransformedData::Flow),
                      json::F("pressure", &SpiroTransformedData::Pressure),
                      json::F("time", &SpiroTransformedData::Time)};
  }
  friend bool operator==(const SpiroTransformedData&, const SpiroTransformedData&) = default;
};

}  // namespace pyra::model
