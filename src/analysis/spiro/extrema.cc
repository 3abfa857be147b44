#include "analysis/spiro/extrema.h"

#include <algorithm>
#include <limits>

namespace pyra::spiro {

namespace {

template <bool kLargest>
bool beyond(double v, double bound) {
  return kLargest ? v > bound : v < bound;
}

// Calls turn(r0, r1, high) for every maximal run x[r0 .. r1] of equal samples that no
// neighbouring sample exceeds (high) or undercuts (not high), where the signal's ends count
// as neither, and for every run longer than B in both senses: deep inside such a run a
// sample sees only its equals. Strictly monotone stretches, where nothing turns, are skipped
// cheaply. The samples are numbers (no NaN).
template <class Turn>
void forEachTurn(std::span<const double> x, size_t B, Turn turn) {
  const size_t n = x.size();
  size_t r0 = 0;
  while (r0 < n) {
    const double v = x[r0];
    size_t r1 = r0;
    while (r1 + 1 < n && x[r1 + 1] == v) ++r1;
    const bool left_lower = r0 == 0 || x[r0 - 1] < v, left_higher = r0 == 0 || x[r0 - 1] > v;
    const bool right_lower = r1 + 1 == n || x[r1 + 1] < v,
               right_higher = r1 + 1 == n || x[r1 + 1] > v;
    const bool is_long = r1 - r0 >= B;
    if (is_long || (left_lower && right_lower)) turn(r0, r1, true);
    if (is_long || (left_higher && right_higher)) turn(r0, r1, false);
    r0 = r1 + 1;
    // A sample between a smaller and a larger neighbour is a run of one that does not turn.
    while (r0 + 1 < n && (x[r0] - x[r0 - 1]) * (x[r0 + 1] - x[r0]) > 0) ++r0;
  }
}

// Going outwards from `from` by `step` over at most `count` samples, the position of the first
// sample that reaches v (for maxima: is not below it); count when there is none.
template <bool kLargest>
size_t firstReaching(std::span<const double> x, size_t from, ptrdiff_t step, size_t count,
                     double v) {
  for (size_t i = 0; i < count; ++i) {
    const double y = x[static_cast<size_t>(static_cast<ptrdiff_t>(from) + step * ptrdiff_t(i))];
    if (!beyond<kLargest>(v, y)) return i;
  }
  return count;
}

// The same for the first sample beyond v (for maxima: above it).
template <bool kLargest>
size_t firstBeyond(std::span<const double> x, size_t from, ptrdiff_t step, size_t count, double v) {
  for (size_t i = 0; i < count; ++i) {
    const double y = x[static_cast<size_t>(static_cast<ptrdiff_t>(from) + step * ptrdiff_t(i))];
    if (beyond<kLargest>(y, v)) return i;
  }
  return count;
}

// Whether the samples outside the run x[r0 .. r1] that its first sample sees (the padding
// copies included) all lie beyond it: the strict test, a run counting as one sample.
template <bool kLargest>
bool strictRun(std::span<const double> x, size_t r0, size_t r1, size_t B) {
  const size_t n = x.size();
  const double v = x[r0];
  if (r0 == 0) return false;
  if (r1 + 1 == n && r0 + B >= n) return false;
  const size_t left_count = std::min(r0, B);  // x[r0 - 1] down to x[r0 - B]
  if (firstReaching<kLargest>(x, r0 - 1, -1, left_count, v) < left_count) return false;
  if (r1 >= r0 + B) return true;
  const size_t reach = std::min(r0 + B, n - 1) - r1;  // samples after the run
  return firstReaching<kLargest>(x, r1 + 1, 1, reach, v) == reach;
}

// The samples of the run x[r0 .. r1] that no sample they see lies beyond: sample k sees
// x[k - B .. r0 - 1] and x[r1 + 1 .. k + B]. The nearest sample beyond on the left bars every
// k up to its index + B, the one on the right every k from its index - B; the padding copies
// equal end samples of the run or samples seen anyway.
template <bool kLargest>
void orEqualRun(std::span<const double> x, size_t r0, size_t r1, size_t B,
                std::vector<size_t>& out) {
  const size_t n = x.size();
  const double v = x[r0];
  ptrdiff_t lo = ptrdiff_t(r0), hi = ptrdiff_t(r1);
  const size_t left_count = std::min(r0, B), right_count = std::min(n - 1 - r1, B);
  const size_t l = firstBeyond<kLargest>(x, r0 - (r0 > 0), -1, left_count, v);
  if (l < left_count) lo = ptrdiff_t(r0 - 1 - l) + ptrdiff_t(B) + 1;
  const size_t r = firstBeyond<kLargest>(x, r1 + 1, 1, right_count, v);
  if (r < right_count) hi = ptrdiff_t(r1 + 1 + r) - ptrdiff_t(B) - 1;
  for (ptrdiff_t k = lo; k <= hi; ++k) out.push_back(size_t(k));
}

}  // namespace

// Every extremum lies in a run that forEachTurn reports: a sample of a shorter run sees the
// run's neighbours. Each reported run is checked against the samples outside it, from the
// run outwards, up to the window's reach.
Extrema RelativeExtrema(std::span<const double> x, size_t order, Compare compare) {
  Extrema out;
  const size_t B = std::max<size_t>(order, 1);
  forEachTurn(x, B, [&](size_t r0, size_t r1, bool high) {
    if (compare == Compare::kStrict) {
      if (high ? strictRun<true>(x, r0, r1, B) : strictRun<false>(x, r0, r1, B)) {
        (high ? out.maxima : out.minima).push_back(r0);
      }
    } else if (high) {
      orEqualRun<true>(x, r0, r1, B, out.maxima);
    } else {
      orEqualRun<false>(x, r0, r1, B, out.minima);
    }
  });
  return out;
}

namespace {

// The first index of the largest (smallest) value of x[from .. to - 1]. A sample further than
// order from both ends of the range has its whole window inside it, so if it holds the
// range's extreme it is an extremum of the whole signal: long ranges are searched at their
// ends and at those extrema only.
template <bool kLargest>
size_t extremeIn(std::span<const double> x, const std::vector<size_t>& extrema, size_t order,
                 size_t from, size_t to) {
  size_t best = from;
  double best_value = x[from];
  auto consider = [&](size_t i) {
    if (kLargest ? x[i] > best_value : x[i] < best_value) best = i, best_value = x[i];
  };
  if (to - from <= 4 * order) {
    for (size_t i = from + 1; i < to; ++i) consider(i);
    return best;
  }
  const size_t inner_from = std::min(to, from + order);
  const size_t inner_to = to >= order ? std::max(inner_from, to - order) : inner_from;
  for (size_t i = from + 1; i < inner_from; ++i) consider(i);
  for (auto it = std::lower_bound(extrema.begin(), extrema.end(), inner_from);
       it != extrema.end() && *it < inner_to; ++it) {
    consider(*it);
  }
  for (size_t i = std::max(inner_to, from + 1); i < to; ++i) consider(i);
  return best;
}

}  // namespace

CutExtrema::CutExtrema(std::span<const double> x, size_t order)
    : x_(x),
      order_(std::max<size_t>(order, 1)),
      extrema_(RelativeExtrema(x, order_, Compare::kOrEqual)) {}

size_t CutExtrema::lowestIn(size_t from, size_t to) const {
  return extremeIn<false>(x_, minima(), order_, from, to);
}

double CutExtrema::highestValueIn(size_t from, size_t to) const {
  return x_[extremeIn<true>(x_, maxima(), order_, from, to)];
}

double CutExtrema::lowestValueIn(size_t from, size_t to) const { return x_[lowestIn(from, to)]; }

CutExtrema::Suffix CutExtrema::maximaFrom(size_t a) const {
  Suffix out;
  const size_t n = x_.size(), B = order_;
  const auto far = std::lower_bound(maxima().begin(), maxima().end(), a + B);
  out.far_ = std::span<const size_t>(far, maxima().end());
  if (a >= n) return out;
  // The near samples k in [a, end) see x[a .. k - 1] on the left (and the copy of x[a]) and
  // their whole right window x[k + 1 .. k + B]. Every such window holds the pivot P = a + B
  // (or ends the signal before it): its maximum joins the suffix maximum over [k + 1, P - 1]
  // and the prefix maximum over [P, k + B].
  const size_t end = std::min(n, a + B), P = a + B;
  std::vector<double> suffix(end - a + 1), prefix;
  {
    double acc = -std::numeric_limits<double>::infinity();
    for (size_t j = std::min(P, n); j-- > a + 1;) suffix[j - a] = acc = std::max(acc, x_[j]);
  }
  if (P < n) {
    prefix.resize(std::min(n - P, B));
    double acc = x_[P];
    for (size_t j = P; j < P + prefix.size(); ++j) prefix[j - P] = acc = std::max(acc, x_[j]);
  }
  double before = x_[a];
  for (size_t k = a; k < end; ++k) {
    double right;
    if (k + 1 == n) {
      right = x_[n - 1];
    } else {
      const size_t last = std::min(n - 1, k + B);
      right = k + 1 < std::min(P, n) ? suffix[k + 1 - a] : -std::numeric_limits<double>::infinity();
      if (last >= P) right = std::max(right, prefix[last - P]);
    }
    if (x_[k] >= before && x_[k] >= right) out.near_.push_back(k);
    before = std::max(before, x_[k]);
  }
  return out;
}

std::optional<size_t> CutExtrema::lastMinimumBefore(size_t a) const {
  a = std::min(a, x_.size());
  if (a == 0) return std::nullopt;
  const size_t B = order_;
  const size_t lowest = a > B ? a - B : 0;
  // The near samples k in [lowest, a) see x[k + 1 .. a - 1] on the right (and the copy of
  // x[a - 1]) and their whole left window x[k - B .. k - 1], which holds the pivot
  // Q = a - B - 1 (or starts the signal after it): its minimum joins the prefix minimum over
  // [Q + 1, k - 1] and the suffix minimum over [k - B, Q].
  const bool has_pivot = a >= B + 1;
  const size_t Q = has_pivot ? a - B - 1 : 0;
  const size_t first = has_pivot ? Q + 1 : 0;  // where the prefix part starts
  std::vector<double> prefix(a - first), suffix;
  {
    double acc = std::numeric_limits<double>::infinity();
    for (size_t j = first; j < a; ++j) prefix[j - first] = acc = std::min(acc, x_[j]);
  }
  if (has_pivot) {
    const size_t from = Q >= B - 1 ? Q - (B - 1) : 0;
    suffix.resize(Q - from + 1);
    double acc = x_[Q];
    for (size_t j = Q + 1; j-- > from;) suffix[j - from] = acc = std::min(acc, x_[j]);
    double after = x_[a - 1];
    for (size_t k = a; k-- > lowest;) {
      const double far_part = suffix[(k >= B ? k - B : 0) - from];
      const double left = k > first ? std::min(prefix[k - 1 - first], far_part) : far_part;
      if (x_[k] <= left && x_[k] <= after) return k;
      after = std::min(after, x_[k]);
    }
  } else {
    double after = x_[a - 1];
    for (size_t k = a; k-- > 0;) {
      const double left = k == 0 ? x_[0] : prefix[k - 1];
      if (x_[k] <= left && x_[k] <= after) return k;
      after = std::min(after, x_[k]);
    }
  }
  const auto it = std::lower_bound(minima().begin(), minima().end(), lowest);
  if (it == minima().begin()) return std::nullopt;
  return *(it - 1);
}

}  // namespace pyra::spiro
