#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/time.h"

namespace pyra::json {

// Appends JSON tokens to a string. The callers place commas and colons.
void AppendString(std::string& out, std::string_view text);  // quoted and escaped
void AppendInt(std::string& out, int64_t v);
// Shortest text that reads back as the same double; exponent form below 1e-6 and from
// 1e21 in magnitude. The caller has checked that the number is finite.
void AppendNumber(std::string& out, double v);
void AppendTime(std::string& out, const Time& t);

}  // namespace pyra::json
