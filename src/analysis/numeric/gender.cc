/*
 * Compares the whole string, so empty text, "male" or "M " is an error.
 */
#include "analysis/numeric/gender.h"

namespace pyra::numeric {

Result<int> GenderToInteger(std::string_view gender) {
  if (gender == "F" || gender == "f") return 0;
  if (gender == "M" || gender == "m") return 1;
  return Error("Unknown gender");
}

}  // namespace pyra::numeric
