/*
 * Turns raw pressure and flow samples into calibrated ones, in place, using a calibration record
 * and the measured barometric pressure. calibrateTimeSeries validates the record before it changes
 * a sample, then runs pressure through one quadratic and flow through a curve whose coefficients
 * depend on the bracket the value falls in. The sample loops only note whether a result was not
 * finite; firstNotFinite then searches for the sample to name in the error.
 */
#include "analysis/transform/calibrate.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pyra::transform {

namespace {

constexpr double kPressureReference = 966;

// The curve is odd: it is evaluated on |x| and the sign put back, which also keeps the logarithm's
// argument at 1 or more. With a = 2 and b = 0, x = -3 gives -6.
double flowCurve(double a, double b, double x) {
  const double magnitude = std::fabs(x);
  const double sign = x < 0 ? -1.0 : 1.0;
  return sign * (a * magnitude + b * std::log(1 + magnitude));
}

bool finite(double v) { return std::isfinite(v); }

// The first index whose bound is >= x, for ascending bounds and x not NaN; a fixed number
// of steps without branches on the data, which jumps between brackets at random.
size_t lowerBound(const double* bounds, size_t n, double x) {
  if (n == 0) return 0;
  const double* base = bounds;
  // The answer stays between base and base + n. For bounds 10, 20, 30 and x = 25, base moves to
  // 20, then to 30, and the final comparison adds 0, giving index 2; x = 35 adds 1 and gives 3,
  // the bound count.
  while (n > 1) {
    const size_t half = n / 2;
    base = base[half - 1] < x ? base + half : base;
    n -= half;
  }
  return static_cast<size_t>(base - bounds) + (*base < x);
}

// What the formulas index is checked once here, so the sample loops need no checks.
Status checkRecord(const calib::CalibData& c) {
  const auto& coefficients = c.Pressure.CalibPara;
  if (coefficients.size() < 3) {
    return Error(fmt::format(
        "ERROR: The calibration record holds {} pressure coefficients while 3 are needed",
        coefficients.size()));
  }
  const auto& bounds = c.Flow.Bounds;
  const auto& pairs = c.Flow.CalibPara;
  if (pairs.size() < bounds.size() + 1) {
    return Error(fmt::format(
        "ERROR: The calibration record holds {} flow coefficient pairs while {} are needed "
        "for {} bounds",
        pairs.size(), bounds.size() + 1, bounds.size()));
  }
  bool ok = finite(c.Pressure.Zero) && finite(c.Flow.Zero) && finite(coefficients[0]) &&
            finite(coefficients[1]) && finite(coefficients[2]) &&
            std::all_of(bounds.begin(), bounds.end(), finite);
  // The loop includes index bounds.size(), the pair used for flows above every bound. It goes on
  // after a non-finite number, so a pair that is too short is reported first.
  for (size_t i = 0; i <= bounds.size(); ++i) {
    if (pairs[i].size() < 2) {
      return Error(fmt::format(
          "ERROR: Flow coefficient pair {} of the calibration record holds {} values while 2 "
          "are needed",
          i, pairs[i].size()));
    }
    ok = ok && finite(pairs[i][0]) && finite(pairs[i][1]);
  }
  if (!ok) return Error("ERROR: The calibration record holds a number that is not finite");
  return Status();
}

// The pressure curve over all samples, two lanes at a time (the same operations in the
// same order, so the same values as one by one, at half the cost of the divisions).
// Answers whether every result is finite.
bool calibratePressure(std::vector<double>& values, double zero, double b, double c0, double c1,
                       double c2) {
  using Pair = double __attribute__((vector_size(16)));
  using Mask = int64_t __attribute__((vector_size(16)));
  const Pair z = {zero, zero}, k = {kPressureReference, kPressureReference}, d = {b, b};
  const Pair a0 = {c0, c0}, a1 = {c1, c1}, a2 = {c2, c2}, nil = {0, 0};
  Mask finite_lanes = {-1, -1};
  double* v = values.data();
  const size_t n = values.size();
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    Pair p;
    // memcpy loads the two doubles without requiring 16-byte alignment of the vector's storage.
    std::memcpy(&p, v + i, sizeof p);
    const Pair p1 = (p - z) * k / d;
    p = a0 * (p1 * p1) + a1 * p1 + a2;
    finite_lanes &= (p - p) == nil;  // NaN for an infinity or a NaN
    std::memcpy(v + i, &p, sizeof p);
  }
  bool all_finite = finite_lanes[0] && finite_lanes[1];
  for (; i < n; ++i) {
    // An odd count leaves one sample for this loop, which must keep the same order of operations
    // as the lanes. A sample of 12 with zero 2 and b = 966 gives p1 = 10; coefficients 1, 2, 3
    // then give 123.
    const double p1 = (v[i] - zero) * kPressureReference / b;
    v[i] = c0 * (p1 * p1) + c1 * p1 + c2;
    all_finite &= finite(v[i]);
  }
  return all_finite;
}

// Call this only when a value is known to be non-finite; otherwise the reported index would be the
// sample count. Indices start at 0.
Status firstNotFinite(const std::vector<double>& values, const char* what) {
  auto at = std::find_if_not(values.begin(), values.end(), finite);
  return Error(fmt::format("ERROR: The calibrated {} of sample {} is not a finite number", what,
                           at - values.begin()));
}

}  // namespace

Status calibrateTimeSeries(numeric::TimeSeries& segment, const calib::CalibData& calibration,
                           const model::Environment& measured) {
  PYRA_RETURN_IF_ERROR(checkRecord(calibration));
  const int64_t measured_pressure = measured.BarometricPressure.Value;
  // Both formulas divide by this pressure, so zero has to be refused before the loops.
  if (measured_pressure <= 0) {
    return Error(fmt::format(
        "ERROR: The measured barometric pressure of {} mbar cannot be used for calibration",
        measured_pressure));
  }
  const double b = static_cast<double>(measured_pressure);
  const double c = static_cast<double>(calibration.Environment.BarometricPressure.Value);

  const double pressure_zero = calibration.Pressure.Zero;
  const double c0 = calibration.Pressure.CalibPara[0];
  const double c1 = calibration.Pressure.CalibPara[1];
  const double c2 = calibration.Pressure.CalibPara[2];
  if (!calibratePressure(segment.Pressure, pressure_zero, b, c0, c1, c2)) {
    return firstNotFinite(segment.Pressure, "pressure");
  }
  bool all_finite = true;

  const double flow_zero = calibration.Flow.Zero;
  const auto& bounds = calibration.Flow.Bounds.items();
  const auto& pairs = calibration.Flow.CalibPara;
  // lowerBound needs ascending bounds. An unsorted record falls back to a linear search, which
  // keeps the rule of taking the first bound >= f1 in record order.
  const bool ascending = std::is_sorted(bounds.begin(), bounds.end());
  // Raw flows come from 16-bit counts and repeat: each distinct value is calibrated once.
  struct Slot {
    uint64_t key;
    double value;
  };
  constexpr int kCacheBits = 11;
  constexpr uint64_t kEmpty = 0x7ff8dead0000beefULL;  // a NaN: NaN flows are never cached
  std::array<Slot, size_t{1} << kCacheBits> cache;
  cache.fill({kEmpty, 0});
  for (double& f : segment.Flow) {
    const uint64_t key = std::bit_cast<uint64_t>(f);
    // The top 11 bits of the product pick one of 2048 slots. Two flows that share a slot simply
    // overwrite each other, since the full key is compared before a value is reused.
    Slot& slot = cache[(key * 0x9e3779b97f4a7c15ULL) >> (64 - kCacheBits)];
    // A NaN flow could carry the same bits as kEmpty and match an unused slot, whose value is 0;
    // the second test prevents that.
    if (slot.key == key && !std::isnan(f)) {
      f = slot.value;
      continue;
    }
    const double f1 = f - flow_zero;
    // Starting from the bound count gives a NaN a valid pair to index; its result stays NaN and is
    // reported after the loop.
    size_t i = bounds.size();
    if (std::isnan(f1)) {
      // no bound is that large
    } else if (ascending) {
      i = lowerBound(bounds.data(), bounds.size(), f1);
    } else {
      i = static_cast<size_t>(
          std::find_if(bounds.begin(), bounds.end(), [f1](double x) { return x >= f1; }) -
          bounds.begin());
    }
    // With bounds 5 and 20, f1 = 10 takes pair 1 and f1 = 5 takes pair 0, as a bound belongs to
    // its lower bracket. The signed f1 picks the bracket, so negative flows also land in pair 0
    // here.
    const double f2 = flowCurve(pairs[i][0], pairs[i][1], f1);
    const double calibrated = f2 * c / b;
    // Store before f is overwritten: the NaN test must see the raw flow, not the calibrated one.
    if (!std::isnan(f)) slot = {key, calibrated};
    f = calibrated;
    all_finite &= finite(f);
  }
  if (!all_finite) return firstNotFinite(segment.Flow, "flow");
  return Status();
}

// Expects x with the flow zero already subtracted and leaves the C / B scaling to the caller. It
// checks the pair itself because it does not go through checkRecord.
Result<double> calibrateFlow(size_t bracket, double x, const calib::CalibData& calibration) {
  const auto& pairs = calibration.Flow.CalibPara;
  if (bracket >= pairs.size() || pairs[bracket].size() < 2) {
    return Error(fmt::format(
        "ERROR: Flow bracket {} has no coefficient pair in the calibration record", bracket));
  }
  return flowCurve(pairs[bracket][0], pairs[bracket][1], x);
}

}  // namespace pyra::transform
