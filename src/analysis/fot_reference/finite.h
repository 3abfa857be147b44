#pragma once

#include "base/result.h"
#include "model/references.h"

namespace pyra::fot_reference {

inline constexpr const char* kNotFiniteMessage =
    "FOT reference values are not finite numbers for this patient";

// Refuses a result holding a number that is not finite (a record could not be stored).
Status RequireFinite(const model::FotReferences& references);

}  // namespace pyra::fot_reference
