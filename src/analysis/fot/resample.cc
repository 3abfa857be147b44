/*
 * Brings the samples of one segment, taken at uneven times, onto an even grid. resample checks the
 * lists, shifts the time to start at 0 and derives the grid from the largest time; resampleArray
 * then interpolates pressure and flow separately on that same grid, so equal indices mean equal
 * moments.
 */
#include "analysis/fot/resample.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pyra::fot {

namespace {

// How far ahead of the previous position the search looks.
constexpr size_t kSearchWindow = 10;

bool allFinite(std::span<const double> v) {
  return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

}  // namespace

std::vector<double> resampleArray(std::span<const double> y, std::span<const double> x,
                                  std::span<const double> grid, double divisor, double offset) {
  std::vector<double> out;
  out.reserve(grid.size());
  const size_t len = std::min(x.size(), y.size());
  if (len == 0) return out;
  size_t c = 0;
  for (double g : grid) {
    const double d = g + offset;
    // c stays below len and never moves back, so w - 1 - c cannot wrap below zero.
    const size_t w = std::min(len, c + kSearchWindow);
    const size_t last = w - 1 - c;
    size_t p = 0;
    if (x[c] == d) {
      p = 0;
    } else if (x[c + last] == d) {
      p = last;
    } else {
      size_t lo = 0, hi = last;
      // Bisects for the last sample not after d: for times 0, 4, 10, 14, 20 and d = 12 it ends at
      // lo = 2, and the value lies halfway between samples 2 and 3.
      while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (d >= x[c + mid]) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      p = lo;
    }
    c += p;
    const size_t a = (x[c] > d && c > 0) ? c - 1 : c;
    const size_t b = (d > x[c] && c < len - 1) ? c + 1 : c;
    double value = y[a];
    if (b > a) {
      if (d < x[a]) {
        value = y[a];
      } else if (d >= x[b]) {
        value = y[b];
      } else {
        // x[a] <= d < x[b], so the denominator is positive even for repeated times.
        const double slope = (y[b] - y[a]) / (x[b] - x[a]);
        value = slope * (d - x[a]) + y[a];
      }
    }
    out.push_back(value / divisor);
  }
  return out;
}

Result<numeric::TimeSeries> resample(std::span<const double> time, std::span<const double> pressure,
                                     std::span<const double> flow) {
  if (time.size() != pressure.size() || time.size() != flow.size()) {
    return Error(
        fmt::format("length of time({}), flow({}) and pressure({}) of a segment must be equal",
                    time.size(), flow.size(), pressure.size()));
  }
  // Needed before the time is used: a NaN would defeat the comparisons and could not be converted
  // to an integer.
  if (!allFinite(time) || !allFinite(pressure) || !allFinite(flow)) {
    return Error("time, flow and pressure of a segment must be finite numbers");
  }
  numeric::TimeSeries out;
  if (time.empty()) return out;

  std::vector<double> t(time.begin(), time.end());
  const double t0 = t[0];
  for (double& v : t) v -= t0;
  const double largest = *std::max_element(t.begin(), t.end());
  if (largest > kMaxSegmentSpanMs) {
    return Error(
        fmt::format("a segment may span at most {} ms (spans {} ms)", kMaxSegmentSpanMs, largest));
  }
  const int64_t r = static_cast<int64_t>(std::nearbyint(largest));  // halves to even
  // A largest time of 1003.5 rounds to 1004 and is cut to 1000, giving 200 points from 0 to 995.
  // The limit above keeps the grid at 120000 points or fewer.
  const int64_t e = r - r % kGridStepMs;
  const int64_t points = e / kGridStepMs;
  // A rounded time below 5 ms gives an empty series, not an error.
  if (points < 1) return out;

  out.Time.resize(static_cast<size_t>(points));
  for (int64_t i = 0; i < points; ++i) out.Time[i] = static_cast<double>(i * kGridStepMs);
  out.Pressure = resampleArray(pressure, t, out.Time, 1000, 0);
  out.Flow = resampleArray(flow, t, out.Time, 1, 0);
  return out;
}

}  // namespace pyra::fot
