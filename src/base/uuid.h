#pragma once

#include <string>
#include <string_view>

namespace pyra {

// A random version-4 UUID from the secure random source, lower-case canonical form.
std::string NewUuid();
// 8-4-4-4-12 hexadecimal digits (either case), nothing else.
bool IsUuid(std::string_view text);
// As IsUuid, lower case only.
bool IsLowerUuid(std::string_view text);
// The one text of a UUID: its lower-case form, which names its objects and locks, so that
// the same UUID sent in either case is one visit. Any other text is returned unchanged.
std::string CanonicalUuid(std::string_view text);

}  // namespace pyra
