/*
 * Holds who did what, when and why as a plain record, with the table that ties each member to its
 * JSON key.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "base/time.h"
#include "json/types.h"

namespace pyra::model {

// The audit record stored beside a research copy of a visit.
struct AuditTrail {
  std::optional<std::string> Id;
  std::optional<std::string> Who;
  // Not optional, unlike the texts around it: a record cannot express a missing time as an absent
  // value.
  Time When;
  std::optional<std::string> What;
  std::optional<std::string> Why;

  static constexpr auto Fields() {
    return std::tuple{json::F("id", &AuditTrail::Id), json::F("who", &AuditTrail::Who),
                      json::F("when", &AuditTrail::When), json::F("what", &AuditTrail::What),
                      json::F("why", &AuditTrail::Why)};
  }
  friend bool operator==(const AuditTrail&, const AuditTrail&) = default;
};

}  // namespace pyra::model
