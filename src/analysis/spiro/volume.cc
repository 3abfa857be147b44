#include "analysis/spiro/volume.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>

namespace pyra::spiro {

namespace {

// For numbers that are not negative the order of the bit patterns is the numeric order, and a
// NaN's pattern lies above every number's. limit - magnitude wraps past 2^63 exactly when the
// magnitude is beyond the limit, so OR-ing those differences gathers every test in one bit.
uint64_t magnitude(double v) { return std::bit_cast<uint64_t>(v) & ~(uint64_t{1} << 63); }
uint64_t excess(double v, uint64_t limit) { return limit - magnitude(v); }
bool anyExcess(uint64_t gathered) { return (gathered >> 63) != 0; }

}  // namespace

size_t firstOutOfRange(std::span<const double> x, double max_magnitude) {
  const uint64_t limit = magnitude(max_magnitude);
  for (size_t i = 0; i < x.size(); ++i) {
    if (anyExcess(excess(x[i], limit))) return i;
  }
  return SIZE_MAX;
}

Integrated integrateSegment(std::span<const double> time, std::span<const double> flow,
                            double max_magnitude) {
  const size_t n = std::min(time.size(), flow.size());
  Integrated out;
  if (n == 0) return out;
  out.vol.resize(n);
  double* vol = out.vol.data();
  const uint64_t limit = magnitude(max_magnitude);
  uint64_t gathered = excess(time[0], limit) | excess(flow[0], limit);
  // The integration starts at the later sample of the first sign change, or at the second
  // sample when the sign never changes.
  size_t start = 1;
  while (start < n && (flow[start - 1] < 0) == (flow[start] < 0)) ++start;
  if (start == n) start = 1;
  double v = 0, lowest = flow[0];
  bool ascending = true;
  for (size_t i = 1; i < start; ++i) {
    gathered |= excess(time[i], limit) | excess(flow[i], limit);
    ascending &= time[i - 1] <= time[i];
    lowest = std::min(lowest, flow[i]);
  }
  for (size_t i = start; i < n; ++i) {
    const double t = time[i], f = flow[i];
    gathered |= excess(t, limit) | excess(f, limit);
    ascending &= time[i - 1] <= t;
    lowest = std::min(lowest, f);
    v = v + (t - time[i - 1]) * f * 0.001;
    vol[i] = v;
  }
  if (anyExcess(gathered)) {
    out.out_of_range = std::min(firstOutOfRange(time.first(n), max_magnitude),
                                firstOutOfRange(flow.first(n), max_magnitude));
  }
  out.ascending = ascending;
  out.lowest_flow = lowest;
  return out;
}

std::vector<double> integrateVolume(std::span<const double> time, std::span<const double> flow) {
  const size_t n = std::min(time.size(), flow.size());
  return integrateSegment(time.first(n), flow.first(n), INFINITY).vol;
}

NearestTime::NearestTime(std::span<const double> time)
    : NearestTime(time, std::is_sorted(time.begin(), time.end())) {}

NearestTime::NearestTime(std::span<const double> time, bool ascending) : time_(time) {
  if (ascending) return;
  order_.resize(time.size());
  std::iota(order_.begin(), order_.end(), size_t{0});
  std::stable_sort(order_.begin(), order_.end(),
                   [&](size_t a, size_t b) { return time[a] < time[b]; });
}

IdxAndVol getIdxAndVolAfterTime(const NearestTime& nearest, std::span<const double> vol, double t0,
                                double offset) {
  const std::span<const double> time = nearest.time();
  const size_t k = nearest.find([&](double t) { return t * 0.001 - t0 - offset; });
  if (k < 1 || k >= vol.size() || k >= time.size()) {
    return {k, std::numeric_limits<double>::quiet_NaN()};
  }
  const double T = 1000 * (t0 + offset);
  if ((t0 + offset) - 0.001 * time[k] > 0 && k + 1 < std::min(vol.size(), time.size())) {
    const double dt = time[k + 1] - time[k];
    if (dt == 0) return {k, vol[k]};
    return {k, vol[k] - (vol[k] - vol[k + 1]) * (T - time[k]) / dt};
  }
  const double dt = time[k] - time[k - 1];
  if (dt == 0) return {k, vol[k]};
  return {k, vol[k - 1] - (vol[k - 1] - vol[k]) * (T - time[k - 1]) / dt};
}

}  // namespace pyra::spiro
