#pragma once

// The environment of a measurement: the one measured, the one after calibration and the one
// inside a calibration record share this record.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "json/types.h"
#include "model/units.h"

namespace pyra::model {

struct BarometricPressure {
  std::string Unit;
  // The service is to take the pressure from the weather service.
  bool UsePyra = false;
  int64_t Value = 0;  // mbar

  static constexpr auto Fields() {
    return std::tuple{json::F("unit", &BarometricPressure::Unit),
                      json::F("usePyra", &BarometricPressure::UsePyra),
                      json::F("value", &BarometricPressure::Value)};
  }
  friend bool operator==(const BarometricPressure&, const BarometricPressure&) = default;
};

struct Humidity {
  std::string Unit;
  std::optional<double> Value;  // percent relative humidity; absent when not measured

  static constexpr auto Fields() {
    return std::tuple{json::F("unit", &Humidity::Unit), json::F("value", &Humidity::Value)};
  }
  friend bool operator==(const Humidity&, const Humidity&) = default;
};

struct Environment {
  model::BarometricPressure BarometricPressure;
  model::Humidity Humidity;
  model::Temperature Temperature;

  static constexpr auto Fields() {
    return std::tuple{json::F("barometricPressure", &Environment::BarometricPressure),
                      json::F("humidity", &Environment::Humidity),
                      json::F("temperature", &Environment::Temperature)};
  }
  friend bool operator==(const Environment&, const Environment&) = default;
};

}  // namespace pyra::model
