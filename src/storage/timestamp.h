#pragma once

#include <string>
#include <string_view>

namespace pyra::storage {

// A time text usable in a file name: ":", "/" and "\" become "-", and trailing spaces and
// dots go ("2025-07-25T14:31:37.5+02:00" gives "2025-07-25T14-31-37.5+02-00").
std::string GetFilenameSafeTimestamp(std::string_view text);

}  // namespace pyra::storage
