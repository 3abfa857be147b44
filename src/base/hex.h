#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace pyra {

std::string HexEncode(std::string_view bytes);  // lower case
// Even length, digits 0-9 a-f A-F only.
Result<std::string> HexDecode(std::string_view text);

}  // namespace pyra
