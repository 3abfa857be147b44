/*
 * Pairs a number with the unit text it came with, in one small record per kind of reading. The
 * records have nearly the same shape but are distinct types, so a weight cannot be assigned to a
 * height by mistake. Nothing here converts or checks a unit: the text is carried along as it is. A
 * default record has an empty unit and the value 0.
 */
#pragma once

// Readings as the devices send them: a unit text and a value.

#include <cstdint>
#include <string>
#include <tuple>

#include "json/types.h"

namespace pyra::model {

struct AbsoluteStateOfCharge {
  std::string Unit;
  int64_t Value = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("unit", &AbsoluteStateOfCharge::Unit),
                      json::F("value", &AbsoluteStateOfCharge::Value)};
  }
  // The unit text takes part in the comparison, so 80 with "%" and 80 with "percent" are different
  // readings.
  friend bool operator==(const AbsoluteStateOfCharge&, const AbsoluteStateOfCharge&) = default;
};

struct AverageCurrent {
  std::string Unit;
  // Signed, so the type can hold a current in either direction.
  int64_t Value = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("unit", &AverageCurrent::Unit),
                      json::F("value", &AverageCurrent::Value)};
  }
  friend bool operator==(const AverageCurrent&, const AverageCurrent&) = default;
};

struct ValueMinutes {
  std::string Unit;
  int64_t Value = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("unit", &ValueMinutes::Unit), json::F("value", &ValueMinutes::Value)};
  }
  friend bool operator==(const ValueMinutes&, const ValueMinutes&) = default;
};

struct ValuemAh {
  std::string Unit;
  int64_t Value = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("unit", &ValuemAh::Unit), json::F("value", &ValuemAh::Value)};
  }
  friend bool operator==(const ValuemAh&, const ValuemAh&) = default;
};

struct ValuePercent {
  std::string Unit;
  int64_t Value = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("unit", &ValuePercent::Unit), json::F("value", &ValuePercent::Value)};
  }
  friend bool operator==(const ValuePercent&, const ValuePercent&) = default;
};

struct ValueVoltage {
  std::string Unit;
  // A double, unlike the battery readings above: in an int64_t, 3.7 would be cut to 3.
  double Value = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("unit", &ValueVoltage::Unit), json::F("value", &ValueVoltage::Value)};
  }
  friend bool operator==(const ValueVoltage&, const ValueVoltage&) = default;
};

// Whole centimetres.
struct ValueCentimeter {
  std::string Unit;
  // Assigning a fractional height drops the fraction, 172.8 becoming 172, so round first if that
  // matters.
  int64_t Value = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("unit", &ValueCentimeter::Unit),
                      json::F("value", &ValueCentimeter::Value)};
  }
  friend bool operator==(const ValueCentimeter&, const ValueCentimeter&) = default;
};

struct ValueKilogram {
  std::string Unit;
  double Value = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("unit", &ValueKilogram::Unit),
                      json::F("value", &ValueKilogram::Value)};
  }
  friend bool operator==(const ValueKilogram&, const ValueKilogram&) = default;
};

// Degrees Celsius; the unit is sent as "CELCIUS".
struct Temperature {
  std::string Unit;
  // 0 is a valid temperature as well as the default, so the value alone does not show whether a
  // reading was sent.
  double Value = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("unit", &Temperature::Unit), json::F("value", &Temperature::Value)};
  }
  friend bool operator==(const Temperature&, const Temperature&) = default;
};

}  // namespace pyra::model
