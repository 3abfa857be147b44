#pragma once

#include <stdexcept>
#include <string>

namespace pyra {

// Thrown for a broken invariant, and where an answer depends on the recovered panic (the log's
// level functions, the calibration lookup, a visit's weather lookup); expected failures are
// returned as Result or Status. Caught only at the recovery points (Recover): the visit,
// export and support handlers, the HTTP layer, main.
class Abort : public std::runtime_error {
 public:
  explicit Abort(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace pyra
