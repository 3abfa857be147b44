/*
 * Turns lists of sample indices into ranges and intersects two lists of ranges.
 */
#include "analysis/fot/ranges.h"

#include <algorithm>

namespace pyra::fot {

std::vector<Range> zipArray(std::span<const int64_t> values) {
  std::vector<Range> out;
  if (values.size() < 2) return out;
  size_t first = 0;
  auto emit = [&](size_t last) {
    if (last > first) out.push_back({values[first], values[last]});
  };
  for (size_t i = 1; i < values.size(); ++i) {
    // A gap or a repeated value closes the run: 3, 4, 5, 9, 12, 13 gives [3, 5] and [12, 13],
    // while 9 alone is dropped by emit.
    if (values[i] != values[i - 1] + 1) {
      emit(i - 1);
      first = i;
    }
  }
  emit(values.size() - 1);
  return out;
}

std::vector<Range> intersectLists(std::span<const Range> first, std::span<const Range> second) {
  std::vector<Range> out;
  for (const Range& b : second) {
    for (const Range& a : first) {
      const int64_t s = std::max(a.start, b.start);
      const int64_t e = std::min(a.end, b.end);
      // Ranges that merely touch give s == e and are left out.
      if (s < e) out.push_back({s, e});
    }
  }
  return out;
}

}  // namespace pyra::fot
