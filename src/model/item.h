/*
 * Builds the two item types from the device, environment, patient and version records, which they
 * hold by value. Measurement and Verification have the same members except for Patient, and no
 * common base class. The conversion in item_output.cc copies both through one template by member
 * name, so a shared member has to keep the same name in both types.
 */
#pragma once

// One recorded item as the front end sends it: a patient measurement or a device
// verification.

#include <string>
#include <tuple>

#include "base/time.h"
#include "json/types.h"
#include "model/device.h"
#include "model/environment.h"
#include "model/patient.h"
#include "model/versions.h"

namespace pyra::model {

// The kind of an item. IsOscillometry selects the FOT pipeline.
struct MeasurementMode {
  // The flags do not exclude each other here: IsPre and IsPost can both be set or both be clear,
  // and a reader has to decide what that means.
  bool IsOscillometry = false;
  bool IsPost = false;  // after bronchodilator
  bool IsPre = false;   // before bronchodilator
  bool IsPseudoRandomNoise = false;
  bool IsSimulation = false;
  bool IsSpirometry = false;

  static constexpr auto Fields() {
    return std::tuple{json::F("isOscillometry", &MeasurementMode::IsOscillometry),
                      json::F("isPost", &MeasurementMode::IsPost),
                      json::F("isPre", &MeasurementMode::IsPre),
                      json::F("isPseudoRandomNoise", &MeasurementMode::IsPseudoRandomNoise),
                      json::F("isSimulation", &MeasurementMode::IsSimulation),
                      json::F("isSpirometry", &MeasurementMode::IsSpirometry)};
  }
  friend bool operator==(const MeasurementMode&, const MeasurementMode&) = default;
};

// A measurement taken on a patient. A new member has to go into the table below to take part in
// the JSON, and into the conversion to reach the analysed copy.
struct Measurement {
  Time CreatedAt;
  model::Vub Vub;
  model::Moq Moq;
  model::Environment Environment;
  std::string ID;
  MeasurementMode Mode;
  model::Patient Patient;
  std::string Os;  // a JSON text about the front end's system; kept, not read
  Time UpdatedAt;
  TEV Tev;

  static constexpr auto Fields() {
    return std::tuple{json::F("createdAt", &Measurement::CreatedAt),
                      json::F("vub", &Measurement::Vub),
                      json::F("moq", &Measurement::Moq),
                      json::F("environment", &Measurement::Environment),
                      json::F("id", &Measurement::ID),
                      json::F("mode", &Measurement::Mode),
                      json::F("patient", &Measurement::Patient),
                      json::F("os", &Measurement::Os),
                      json::F("updatedAt", &Measurement::UpdatedAt),
                      json::F("tev", &Measurement::Tev)};
  }
  friend bool operator==(const Measurement&, const Measurement&) = default;
};

// A check of the device, hence without a patient. Its table has no "patient" key either.
struct Verification {
  Time CreatedAt;
  model::Vub Vub;
  model::Moq Moq;
  model::Environment Environment;
  std::string ID;
  MeasurementMode Mode;
  // JSON held inside a JSON string, as in Measurement: the object {"a":1} travels with its quotes
  // escaped and is not a nested object.
  std::string Os;
  Time UpdatedAt;
  TEV Tev;

  static constexpr auto Fields() {
    return std::tuple{json::F("createdAt", &Verification::CreatedAt),
                      json::F("vub", &Verification::Vub),
                      json::F("moq", &Verification::Moq),
                      json::F("environment", &Verification::Environment),
                      json::F("id", &Verification::ID),
                      json::F("mode", &Verification::Mode),
                      json::F("os", &Verification::Os),
                      json::F("updatedAt", &Verification::UpdatedAt),
                      json::F("tev", &Verification::Tev)};
  }
  friend bool operator==(const Verification&, const Verification&) = default;
};

}  // namespace pyra::model
