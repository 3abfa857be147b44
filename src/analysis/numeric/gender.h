#pragma once

#include <string_view>

#include "base/result.h"

namespace pyra::numeric {

// The gender code of the reference equations: "F" gives 0 and "M" gives 1, in either
// letter case; anything else is the error "Unknown gender".
Result<int> GenderToInteger(std::string_view gender);

}  // namespace pyra::numeric
