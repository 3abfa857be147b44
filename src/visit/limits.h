#pragma once

// The limits the visit handler checks its inputs against, each with its unit.

namespace pyra::visit {

// The largest barometric pressure, in hPa, that the weather service's answer may have: beyond
// it (near 2^63) the cut to an integer would not be defined, and no air pressure comes near it.
inline constexpr double kMaxBarometricPressureHpa = 9.0e18;

}  // namespace pyra::visit
