#pragma once

#include <stdexcept>
#include <string>

namespace pyra {

// Thrown where an operation aborts instead of returning an error (the log writer,
// encryption, calibration lookup, weather lookup, faults inside an analysis). Caught only
// at the recovery points: the visit, export and support handlers, the HTTP layer, main.
class Abort : public std::runtime_error {
 public:
  explicit Abort(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace pyra
