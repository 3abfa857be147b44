#pragma once

// Stretches of a resampled segment, as raw sample indices.

#include <cstdint>
#include <span>
#include <vector>

namespace pyra::fot {

// [start, end]; its length is end - start.
struct Range {
  int64_t start = 0;
  int64_t end = 0;

  int64_t length() const { return end - start; }
  friend bool operator==(const Range&, const Range&) = default;
};

// The runs of consecutive values (each its predecessor + 1) of at least two values, as
// [first, last]; single values give nothing.
std::vector<Range> zipArray(std::span<const int64_t> values);

// Every non-empty overlap of a range of first with a range of second, grouped by the ranges
// of second, in order.
std::vector<Range> intersectLists(std::span<const Range> first, std::span<const Range> second);

}  // namespace pyra::fot
