#pragma once

#include <stdexcept>
#include <string>

namespace pyra {

// What an abort carries to the recovery points (Recover): the visit, export and support
// handlers, the HTTP layer, main. Nothing else catches it. It is thrown in two ways only:
// Panic, for the failures the service's contract says abort instead of being returned, and
// PYRA_CHECK (base/check.h), for broken invariants.
class Abort : public std::runtime_error {
 public:
  explicit Abort(const std::string& message) : std::runtime_error(message) {}
};

// The recovered panic: aborts the operation in progress where the service's contract says a
// failure is not returned (a failed log write, the calibration lookup, a file AppendObject
// cannot open, a missing OSS variable, the weather lookup, ...; tests/base/abort_sites_test.cc
// holds the list). The nearest recovery point logs "recovered from panic with message("
// message ") and stack : " and the stack of this call, and answers with message as its
// contract says; at start-up the process ends with exit status 2.
[[noreturn]] inline void Panic(const std::string& message) { throw Abort(message); }

}  // namespace pyra
