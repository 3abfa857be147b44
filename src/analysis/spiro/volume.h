#pragma once

// The volume curve of a flow recording and the lookups of samples by time.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pyra::spiro {

// Volume in litres from time in ms and flow in l/s: zero up to and including the last sample
// before the first change between negative and not negative flow (the first sample when the
// sign never changes), then summed with the flow of the later sample of each interval.
std::vector<double> integrateVolume(std::span<const double> time, std::span<const double> flow);

// The volume and what the same pass learns about the samples (lists of equal length).
struct Integrated {
  std::vector<double> vol;
  size_t out_of_range = SIZE_MAX;  // the first sample whose time or flow is beyond the limit
  bool ascending = true;           // time never decreases
  double lowest_flow = 0;
};
Integrated integrateSegment(std::span<const double> time, std::span<const double> flow,
                            double max_magnitude);

// The first sample whose magnitude is beyond the limit or that is not a number; SIZE_MAX
// when there is none.
size_t firstOutOfRange(std::span<const double> x, double max_magnitude);

// Finds, for a distance x(t) that does not decrease with t, the first sample whose |x(time)|
// is smallest: the answer numeric::MinIdxMap gives, in logarithmic time. Recorded times may
// step back a little where the device's clock wraps; such a series is searched through a
// sorted copy of its order. The times must be finite and must outlive this.
class NearestTime {
 public:
  explicit NearestTime(std::span<const double> time);
  NearestTime(std::span<const double> time, bool ascending);

  size_t size() const { return time_.size(); }
  std::span<const double> time() const { return time_; }

  template <class X>
  size_t find(X x) const;
  // The same answer, walking from the answer hint for a nearby distance: cheap when the
  // answers of successive calls lie close together.
  template <class X>
  size_t findFrom(size_t hint, X x) const;

 private:
  double timeAt(size_t j) const { return order_.empty() ? time_[j] : time_[order_[j]]; }
  size_t indexAt(size_t j) const { return order_.empty() ? j : order_[j]; }

  std::span<const double> time_;
  std::vector<size_t> order_;  // empty when the times do not decrease
};

template <class X>
size_t NearestTime::find(X x) const {
  const size_t n = time_.size();
  // p: the first position (in time order) whose distance is positive.
  size_t lo = 0, hi = n;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (x(timeAt(mid)) <= 0) lo = mid + 1;
    else hi = mid;
  }
  const size_t p = lo;
  // Among the positions of one distance the smallest sample index wins; distances repeat only
  // over runs of equal (or nearly equal) times next to p.
  size_t best = SIZE_MAX;
  auto run = [&](size_t from, double value, bool down) {
    for (size_t j = from;; down ? --j : ++j) {
      if (x(timeAt(j)) != value) break;
      best = std::min(best, indexAt(j));
      if (down ? j == 0 : j + 1 == n) break;
    }
  };
  const bool has_left = p > 0, has_right = p < n;
  const double left = has_left ? x(timeAt(p - 1)) : 0;
  const double right = has_right ? x(timeAt(p)) : 0;
  if (has_left && (!has_right || std::abs(left) <= std::abs(right))) run(p - 1, left, true);
  if (has_right && (!has_left || std::abs(right) <= std::abs(left))) run(p, right, false);
  return best;
}

template <class X>
size_t NearestTime::findFrom(size_t hint, X x) const {
  const size_t n = time_.size();
  if (!order_.empty() || n == 0) return find(x);
  // Over ascending times |x| falls, then rises: walk right over everything not rising, then
  // left over everything not rising, to the first sample of the lowest stretch.
  size_t j = std::min(hint, n - 1);
  while (j + 1 < n && std::abs(x(time_[j + 1])) <= std::abs(x(time_[j]))) ++j;
  while (j > 0 && std::abs(x(time_[j - 1])) <= std::abs(x(time_[j]))) --j;
  return j;
}

// The sample nearest to t0 + offset (seconds) and the volume interpolated there.
struct IdxAndVol {
  size_t index = 0;
  double volume = 0;  // NaN when index < 1
};

// The nearest sample k by |time[k] * 0.001 - t0 - offset|; for k >= 1 the volume is
// interpolated linearly towards the following sample when the target lies after time[k] (and
// k is not the last), else from the preceding one. Where the two samples share one time the
// volume of sample k is taken. time and vol must not be empty.
IdxAndVol getIdxAndVolAfterTime(const NearestTime& time, std::span<const double> vol, double t0,
                                double offset);

}  // namespace pyra::spiro
