#pragma once

// Checks of invariants: what holds in every correct program whatever its input and its
// surroundings (a fit given lists of one length, no encryption after Finish, the tables
// checked when the service starts). A broken one is a fault of the program, not a failure to
// report: it throws BrokenInvariant, an Abort, so that a recovery point answers it as it does
// every abort. Failures the caller can meet are returned as Result; the aborts the service's
// contract defines go through Panic (base/abort.h). Used for nothing else.

#include <string>

#include "base/abort.h"

namespace pyra {

class BrokenInvariant : public Abort {
 public:
  explicit BrokenInvariant(const std::string& what) : Abort(what) {}
};

namespace internal {

[[noreturn]] inline void FailCheck(const std::string& what) { throw BrokenInvariant(what); }

}  // namespace internal

}  // namespace pyra

// Throws BrokenInvariant with the text what unless cond holds; what is evaluated only then.
#define PYRA_CHECK(cond, what)           \
  do {                                   \
    if (!(cond)) [[unlikely]]            \
      ::pyra::internal::FailCheck(what); \
  } while (0)

// For a branch that no correct program takes.
#define PYRA_CHECK_FAIL(what) ::pyra::internal::FailCheck(what)
