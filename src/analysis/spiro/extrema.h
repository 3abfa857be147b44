#pragma once

// Relative extrema of a signal over a window of a fixed number of samples to each side,
// found in linear time with memory of a few windows. The plain search
// (numeric::ArgRelExtrema) compares every sample with its whole window.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace pyra::spiro {

// kOrEqual: not below (for maxima; not above for minima) any neighbour within the window,
// exactly as numeric::ArgRelExtrema with a non-strict comparator.
// kStrict: beyond every neighbour, where a run of equal samples counts as one sample at its
// start (its other samples are not its neighbours). Without equal neighbouring samples this
// is numeric::ArgRelExtrema with a strict comparator; with them a flat peak, as quantised
// flow gives, is still found once. As there, the window is cut at the ends and padded with a
// copy of the end sample, so a run that reaches an end within its window never qualifies.
enum class Compare { kStrict, kOrEqual };

struct Extrema {
  std::vector<size_t> maxima;  // ascending
  std::vector<size_t> minima;
};

// The maxima and minima of x with a window of order samples to each side (order >= 1).
Extrema RelativeExtrema(std::span<const double> x, size_t order, Compare compare);

// The greater-or-equal maxima and less-or-equal minima of a signal and of its cut-off parts:
// the part from a sample on and the part before it, each searched as if it were the whole
// signal. Only the window next to the cut differs from the whole signal's extrema; that part
// is tested on demand, the rest is shared. The signal must outlive this.
class CutExtrema {
 public:
  CutExtrema(std::span<const double> x, size_t order);

  const std::vector<size_t>& maxima() const { return extrema_.maxima; }
  const std::vector<size_t>& minima() const { return extrema_.minima; }

  // The first index of the smallest value of x[from .. to - 1], and the largest and smallest
  // values there (from < to): found among the ends of the range and the extrema inside it.
  size_t lowestIn(size_t from, size_t to) const;
  double highestValueIn(size_t from, size_t to) const;
  double lowestValueIn(size_t from, size_t to) const;

  // The maxima of x[a ..], as indices of x.
  class Suffix {
   public:
    size_t size() const { return near_.size() + far_.size(); }
    size_t operator[](size_t i) const {
      return i < near_.size() ? near_[i] : far_[i - near_.size()];
    }

   private:
    friend class CutExtrema;
    std::vector<size_t> near_;
    std::span<const size_t> far_;
  };
  Suffix maximaFrom(size_t a) const;

  // The last minimum of x[0 .. a - 1], if that part has any.
  std::optional<size_t> lastMinimumBefore(size_t a) const;

 private:
  std::span<const double> x_;
  size_t order_;
  Extrema extrema_;
};

}  // namespace pyra::spiro
