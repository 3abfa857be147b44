#pragma once

// Index helpers over sampled signals. Their index, tie and edge rules are relied on by the
// analyses: change them only together with every caller.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

#include "base/check.h"

namespace pyra::numeric {

// sqrt(sum x*x / count); NaN for an empty list.
double RMS(std::span<const double> list);

// The indices j (0 <= j <= n - 2) after which the sign changes: list[j] < 0 differs from
// list[j + 1] < 0. Zero and NaN count as not negative.
std::vector<size_t> GetZeroCrossings(std::span<const double> list);

// Relative extrema: k qualifies when comparator(list[k], neighbour) holds for every
// neighbour within order samples on each side, left ones first. The window is cut at the
// ends of a list padded with one copy of each end sample, so with a strict comparator the
// end samples never qualify and with a non-strict one they can.
template <class Compare>
std::vector<size_t> ArgRelExtrema(std::span<const double> list, Compare comparator, int order) {
  std::vector<size_t> out;
  const ptrdiff_t n = static_cast<ptrdiff_t>(list.size());
  // padded[j] = list[clamp(j - 1, 0, n - 1)] for j in [0, n + 1]
  auto padded = [&](ptrdiff_t j) { return list[std::clamp<ptrdiff_t>(j - 1, 0, n - 1)]; };
  for (ptrdiff_t k = 0; k < n; ++k) {
    const ptrdiff_t i = k + 1;
    const ptrdiff_t lo = std::max<ptrdiff_t>(0, i - order);
    const ptrdiff_t hi = std::min<ptrdiff_t>(n + 1, i + order);
    bool ok = true;
    for (ptrdiff_t j = lo; ok && j < i; ++j) ok = comparator(list[k], padded(j));
    for (ptrdiff_t j = i + 1; ok && j <= hi; ++j) ok = comparator(list[k], padded(j));
    if (ok) out.push_back(static_cast<size_t>(k));
  }
  return out;
}

// The index of the smallest f(list[i]); a later element wins only when strictly smaller, so
// the first of equal values wins. A NaN never beats a number. Aborts on an empty list.
template <class Range, class F>
size_t MinIdxMap(const Range& list, F f) {
  // A broken invariant: callers search lists they know to hold an element.
  PYRA_CHECK(!std::empty(list), "Cannot find minimum of empty array");
  size_t best = 0;
  auto best_value = f(*std::begin(list));
  size_t i = 0;
  for (const auto& e : list) {
    if (i > 0) {
      auto v = f(e);
      bool wins = v < best_value;
      if constexpr (std::is_floating_point_v<decltype(v)>) {
        wins = wins || (std::isnan(best_value) && !std::isnan(v));
      }
      if (wins) {
        best = i;
        best_value = v;
      }
    }
    ++i;
  }
  return best;
}

// A sorted copy without repeats: compare(a, b) answers negative, zero or positive. The copy
// is sorted stably, then the first element and each one that compares unequal to its
// predecessor in the sorted copy are kept (of equal elements the first in list order stays).
template <class T, class Compare>
std::vector<T> SortedAndUnique(std::span<const T> list, Compare compare) {
  std::vector<T> sorted(list.begin(), list.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const T& a, const T& b) { return compare(a, b) < 0; });
  std::vector<T> out;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i == 0 || compare(sorted[i], sorted[i - 1]) != 0) out.push_back(sorted[i]);
  }
  return out;
}

template <class T, class Compare>
std::vector<T> SortedAndUnique(const std::vector<T>& list, Compare compare) {
  return SortedAndUnique(std::span<const T>(list), compare);
}

}  // namespace pyra::numeric
