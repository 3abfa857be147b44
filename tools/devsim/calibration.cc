/*
 * Supplies three fixed calibrations and computes the flow and pressure curves in both directions.
 * CalibratedFlow and CalibratedPressure go from raw to physical values; RawFlow and RawPressure
 * invert them. Both flow directions choose the bracket with bracketOf, so a raw value found by one
 * is read with the same pair by the other. The inverses rely on the rules that CheckCalibration
 * tests, so a calibration should pass it first.
 */
#include "devsim/calibration.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pyra::devsim {

namespace {

constexpr double kPressureReference = 966;

// Text that does not parse gives a default Time without an error. The callers here pass only
// literals.
Time at(std::string_view rfc3339) {
  auto t = ParseRfc3339(rfc3339);
  return t.ok() ? *t : Time{};
}

std::vector<double> standardBounds() { return {-12, -8, -4, -2, -1, -0.5, 0.5, 1, 2, 4, 8}; }

// A value equal to a bound belongs to the bracket below it. With the standard bounds 0.5 gives 6,
// 0.6 gives 7, and 9 lies above all of them and gives 11.
size_t bracketOf(const std::vector<double>& bounds, double x) {
  size_t i = 0;
  while (i < bounds.size() && !(bounds[i] >= x)) ++i;
  return i;
}

// Odd in x: curve(-x) is -curve(x). The inverse can therefore solve for the magnitude alone and
// put the sign back.
double curve(const FlowPair& p, double x) {
  const double m = std::fabs(x);
  return (x < 0 ? -1.0 : 1.0) * (p.A * m + p.B * std::log(1 + m));
}

// The u >= 0 with a * u + b * ln(1 + u) = y, for y >= 0 and a curve that is increasing.
double solveMagnitude(const FlowPair& p, double y) {
  if (y == 0) return 0;
  auto g = [&](double u) { return p.A * u + p.B * std::log(1 + u) - y; };
  if (p.B == 0 && p.A > 0) {
    // A straight line: its root directly, or the neighbour that misses y by less.
    double best = y / p.A;
    for (double u : {std::nextafter(best, 0.0), std::nextafter(best, 1e308)}) {
      if (std::fabs(g(u)) < std::fabs(g(best))) best = u;
    }
    return best;
  }
  // g(0) is -y and so negative; hi doubles until g is no longer negative, which encloses the root.
  // For A = 1, B = 0.06, y = 5 it stops at 8. The 1e300 limit ends the search on a curve that does
  // not get there.
  double lo = 0;
  double hi = 1;
  while (g(hi) < 0 && hi < 1e300) hi *= 2;
  for (int i = 0; i < 400 && hi - lo > 0; ++i) {
    double mid = lo + (hi - lo) / 2;
    // No double lies between lo and hi any more, so halving cannot get closer.
    if (mid == lo || mid == hi) break;
    (g(mid) < 0 ? lo : hi) = mid;
  }
  // The nearer end: one of them is within one step of the root.
  return std::fabs(g(lo)) <= std::fabs(g(hi)) ? lo : hi;
}

}  // namespace

// Only the curves are the identity; the barometric scaling still applies. At 1013 mbar measured, a
// flow stays as it is, but 966 Pa needs a raw pressure of 1013.
Calibration IdentityCalibration() {
  Calibration c;
  c.Name = "identity";
  c.FlowBounds = standardBounds();
  c.FlowPairs.assign(c.FlowBounds.size() + 1, FlowPair{1, 0});
  c.CreatedAt = at("2024-01-15T09:30:00Z");
  c.Uuid = "3f6c2a9e-8b41-4d7a-9c55-1e2f7a0b9d13";
  return c;
}

// At 998 mbar measured, a raw flow of 1.0125 gives x = 1 and a flow of 1.04.
Calibration LinearCalibration() {
  Calibration c;
  c.Name = "linear";
  c.FlowZero = 0.0125;
  c.FlowBounds = standardBounds();
  c.FlowPairs.assign(c.FlowBounds.size() + 1, FlowPair{1.04, 0});
  c.PressureZero = 2.5;
  c.PressureCoefficients = {0, 0.97, 1.5};
  c.CalibrationPressure = 998;
  c.CalibrationTemperature = 21;
  c.TemperatureCorrection = 0.8;
  c.HumidityCorrection = 40;
  c.CreatedAt = at("2024-06-03T14:05:00+02:00");
  c.Uuid = "5d1e9c3a-7b2f-4e6d-8a41-0c9f3b7e2d58";
  return c;
}

Calibration NonLinearCalibration() {
  Calibration c;
  c.Name = "nonlinear";
  c.FlowZero = -0.021;
  // A bound at 0 gives inspiration and expiration their own slopes.
  c.FlowBounds = {-10, -6, -3, -1.5, -0.5, 0, 0.5, 1.5, 3, 6, 10};
  // One logarithmic coefficient per bracket, so one more than the bounds. The linear ones are
  // derived below.
  const double b[] = {0.06, 0.02, 0.08, 0.03, 0.1, 0.05, 0.07, 0.01, 0.09, 0.04, 0.06, 0.02};
  c.FlowPairs.push_back({0.96, b[0]});
  for (size_t i = 0; i < c.FlowBounds.size(); ++i) {
    const double bound = c.FlowBounds[i];
    double a = 1.03;  // any slope is continuous at 0
    if (bound != 0) {
      // Same value on both sides of the bound: a' |x| + b' ln(1 + |x|) = a |x| + b ln(1 + |x|).
      const double m = std::fabs(bound);
      // FlowPairs[i] is the pair just below this bound. At the first bound, -10, the new slope is
      // 0.96 + (0.06 - 0.02) * ln(11) / 10, about 0.9696.
      a = c.FlowPairs[i].A + (c.FlowPairs[i].B - b[i + 1]) * std::log(1 + m) / m;
    }
    c.FlowPairs.push_back({a, b[i + 1]});
  }
  c.PressureZero = -3.25;
  c.PressureCoefficients = {2.5e-5, 0.985, -0.75};
  c.CalibrationPressure = 1021;
  c.CalibrationTemperature = 23.5;
  c.CalibrationHumidity = 38.5;
  c.TemperatureCorrection = -0.4;
  c.HumidityCorrection = 38.5;
  c.CreatedAt = at("2024-09-20T07:45:12.25Z");
  c.Uuid = "a7c4e2f1-3b6d-4f8e-9d20-6e1b5c8a4f37";
  return c;
}

Result<Calibration> NamedCalibration(std::string_view name) {
  if (name == "identity") return IdentityCalibration();
  if (name == "linear") return LinearCalibration();
  if (name == "nonlinear") return NonLinearCalibration();
  return Error(fmt::format("unknown calibration \"{}\" (identity, linear, nonlinear)", name));
}

Status CheckCalibration(const Calibration& c) {
  if (c.FlowPairs.size() != c.FlowBounds.size() + 1) {
    return Error(fmt::format("calibration {}: {} flow pairs for {} bounds", c.Name,
                             c.FlowPairs.size(), c.FlowBounds.size()));
  }
  // Equal neighbours pass; bracketOf never selects the empty bracket between them.
  if (!std::is_sorted(c.FlowBounds.begin(), c.FlowBounds.end())) {
    return Error(fmt::format("calibration {}: flow bounds not ascending", c.Name));
  }
  for (const FlowPair& p : c.FlowPairs) {
    // The slope at magnitude u is A + B / (1 + u), which runs from A + B at 0 towards A. Both ends
    // being positive makes it positive everywhere. The negated form also rejects NaN.
    if (!(p.A > 0 && p.A + p.B > 0)) {
      return Error(
          fmt::format("calibration {}: flow pair ({}, {}) is not increasing", c.Name, p.A, p.B));
    }
  }
  if (c.PressureCoefficients[1] == 0) {
    return Error(fmt::format("calibration {}: pressure curve has no linear term", c.Name));
  }
  if (c.CalibrationPressure <= 0) {
    return Error(
        fmt::format("calibration {}: calibration pressure {}", c.Name, c.CalibrationPressure));
  }
  return Status();
}

Result<double> RawFlow(const Calibration& c, double flow, int64_t measured_pressure) {
  const double curved =
      flow * static_cast<double>(measured_pressure) / static_cast<double>(c.CalibrationPressure);
  const size_t n = c.FlowBounds.size();
  for (size_t i = 0; i <= n && i < c.FlowPairs.size(); ++i) {
    const double magnitude = solveMagnitude(c.FlowPairs[i], std::fabs(curved));
    const double x = curved < 0 ? -magnitude : magnitude;
    // A solution counts only inside the bracket whose pair produced it. If the curve jumps at a
    // bound, a flow within the gap has none and ends in the error below.
    if (bracketOf(c.FlowBounds, x) == i) return x + c.FlowZero;
  }
  return Error(fmt::format("flow {} l/s is beyond the reach of calibration {}", flow, c.Name));
}

Result<double> RawPressure(const Calibration& c, double pressure, int64_t measured_pressure) {
  const auto [c0, c1, c2] = c.PressureCoefficients;
  const double d = pressure - c2;
  double p1 = d / c1;
  if (c0 != 0) {
    // With the nonlinear calibration, 98 Pa gives d = 98.75, a discriminant of 0.9801 with root
    // 0.99, and p1 = 197.5 / 1.975 = 100.
    const double discriminant = c1 * c1 + 4 * c0 * d;
    if (discriminant < 0) {
      return Error(
          fmt::format("pressure {} Pa is beyond the reach of calibration {}", pressure, c.Name));
    }
    // The root on the branch through the linear solution, in the form without cancellation.
    p1 = 2 * d / (c1 + std::copysign(std::sqrt(discriminant), c1));
  }
  return p1 * static_cast<double>(measured_pressure) / kPressureReference + c.PressureZero;
}

double CalibratedFlow(const Calibration& c, double raw, int64_t measured_pressure) {
  const double x = raw - c.FlowZero;
  // The limit to the last pair matters only when there are fewer pairs than brackets.
  const size_t i = std::min(bracketOf(c.FlowBounds, x), c.FlowPairs.size() - 1);
  return curve(c.FlowPairs[i], x) * static_cast<double>(c.CalibrationPressure) /
         static_cast<double>(measured_pressure);
}

double CalibratedPressure(const Calibration& c, double raw, int64_t measured_pressure) {
  const auto [c0, c1, c2] = c.PressureCoefficients;
  const double p1 =
      (raw - c.PressureZero) * kPressureReference / static_cast<double>(measured_pressure);
  return c0 * p1 * p1 + c1 * p1 + c2;
}

}  // namespace pyra::devsim
