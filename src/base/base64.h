#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace pyra {

// Standard alphabet with padding.
std::string Base64Encode(std::string_view bytes);
// Strict: length a multiple of 4, standard alphabet only, padding only at the end, unused
// bits zero. Anything else is an error.
Result<std::string> Base64Decode(std::string_view text);

}  // namespace pyra
