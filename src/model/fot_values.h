#pragma once

// The FOT values of an item. The maps are keyed by oscillation frequency in Hz.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "json/types.h"

namespace pyra::model {

// Inspiration, expiration and the whole breath; absent means not computed.
struct InExMean {
  std::optional<double> Ex;
  std::optional<double> In;
  std::optional<double> Mean;

  static constexpr auto Fields() {
    return std::tuple{json::F("ex", &InExMean::Ex), json::F("in", &InExMean::In),
                      json::F("mean", &InExMean::Mean)};
  }
  friend bool operator==(const InExMean&, const InExMean&) = default;
};

// Resonance frequency in Hz.
struct Fres {
  bool InflectionPoint = false;
  double Value = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("inflectionPoint", &Fres::InflectionPoint),
                      json::F("value", &Fres::Value)};
  }
  friend bool operator==(const Fres&, const Fres&) = default;
};

// Correction types of the impedance (CorrectionType); empty when none was applied.
inline constexpr char kCorrectionDesager[] = "Desager";
inline constexpr char kCorrectionBasano[] = "Basano";

struct FotValues {
  InExMean Ax;  // reactance area
  json::Map<double> BlockingRate;
  json::Map<double> BreathingFreq;
  json::Map<double> CoughingRate;
  json::Map<int64_t> ExhaleCycles;
  model::Fres Fres;
  json::Map<int64_t> InhaleCycles;
  json::Map<InExMean> Reactances;   // kPa·s/L
  json::Map<InExMean> Resistances;  // kPa·s/L
  std::string CorrectionType;

  static constexpr auto Fields() {
    return std::tuple{json::F("ax", &FotValues::Ax),
                      json::F("blockingRate", &FotValues::BlockingRate),
                      json::F("breathingFreq", &FotValues::BreathingFreq),
                      json::F("coughingRate", &FotValues::CoughingRate),
                      json::F("exhaleCycles", &FotValues::ExhaleCycles),
                      json::F("fres", &FotValues::Fres),
                      json::F("inhaleCycles", &FotValues::InhaleCycles),
                      json::F("reactances", &FotValues::Reactances),
                      json::F("resistances", &FotValues::Resistances),
                      json::F("CorrectionType", &FotValues::CorrectionType)};
  }
  friend bool operator==(const FotValues&, const FotValues&) = default;
};

}  // namespace pyra::model
