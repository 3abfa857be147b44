#pragma once

#include <cstdint>

#include "base/result.h"
#include "json/types.h"

namespace pyra::transform {

using IntLists = json::List<json::List<int64_t>>;

// Per segment of `frequencies`, the frequencies whose amplitude at the same position is not
// 0, ascending; one list per frequency list, empty ones included. Fails when `amplitudes`
// lacks a segment or a position that `frequencies` has.
Result<IntLists> dropZeroAmplitueFrequencies(const IntLists& amplitudes,
                                             const IntLists& frequencies);

}  // namespace pyra::transform
