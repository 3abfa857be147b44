#pragma once

#include <string>
#include <string_view>

namespace pyra::net {

// RFC 3986 percent-encoding of a part of a URL: every byte but the unreserved characters
// (A-Z, a-z, 0-9, "-", ".", "_", "~") becomes %XX in upper-case hex, so "\" is %5C, a
// space %20 and "/" %2F.
std::string PercentEncode(std::string_view text);

// The same for a path: "/" stays as it is.
std::string PercentEncodePath(std::string_view text);

}  // namespace pyra::net
