#pragma once

#include <string>

namespace pyra::model {

// One diagnostic page of a verification, stored as an HTML page; never written as JSON.
struct VerificationReport {
  std::string Name;
  std::string Data;  // the page's bytes

  friend bool operator==(const VerificationReport&, const VerificationReport&) = default;
};

}  // namespace pyra::model
