#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "json/types.h"

namespace pyra::transform {

using IntLists = json::List<json::List<int64_t>>;

// The FOT analysis works once per frequency of every segment, so these bound its work per
// item. A device excites one frequency per segment in turn (three segments) or up to ten at
// once; the limits leave a wide margin above both.
inline constexpr size_t kMaxFotSegments = 32;            // segments of one FOT item
inline constexpr size_t kMaxFrequenciesPerSegment = 32;  // frequencies of one segment

// Fails unless there are at most kMaxFotSegments lists, each of at most
// kMaxFrequenciesPerSegment frequencies, none of them twice in its list: one frequency
// measured twice at once is no measurement, and each copy would be analysed again.
Status CheckFrequencyLists(const IntLists& frequencies);

// Per segment of `frequencies`, the frequencies whose amplitude at the same position is not
// 0, ascending; one list per frequency list, empty ones included. Fails when `amplitudes`
// lacks a segment or a position that `frequencies` has, or when the result fails
// CheckFrequencyLists.
Result<IntLists> dropZeroAmplitueFrequencies(const IntLists& amplitudes,
                                             const IntLists& frequencies);

}  // namespace pyra::transform
