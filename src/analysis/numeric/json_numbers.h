#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pyra::numeric {

// Decoders of the embedded coefficient lists and lookup tables: a JSON array of numbers, or
// a JSON object whose values are arrays of numbers. null (the whole text, a member's value or
// an element) reads as empty or 0; a later duplicate key wins; anything else of the wrong
// kind fails the whole decode with an error that names its place.
Result<std::vector<double>> ParseJsonIntoList(std::string_view json);
Result<std::map<std::string, std::vector<double>>> ParseJsonIntoMap(std::string_view json);

}  // namespace pyra::numeric
