#pragma once

// The limits of the spirometry trial evaluation, each with its unit.

namespace pyra::report::spiro::limits {

// Acceptability of one manoeuvre.
inline constexpr double kMaxPef = 14;               // l/s, the flow range of the sensor
inline constexpr double kMaxVolume = 8;             // l
inline constexpr double kMaxDeviceResistance = 50;  // Pa*s/l
inline constexpr double kMinBevThreshold = 100;     // ml
inline constexpr double kAdultThreshold = 0.15;     // l, FEV1 and FVC repeatability
inline constexpr double kChildThreshold = 0.1;      // l
inline constexpr double kMinFivcThreshold = 0.1;    // l
inline constexpr double kEofeSeconds = 14.9;        // s, an expiration this long counts as ended
inline constexpr double kChildAge = 6;              // years; up to it a patient is a child

// The device samples every 5 ms; used for the expiration time only when the manoeuvre's
// range lies outside the time list.
inline constexpr double kSamplesPerSecond = 200;  // 1/s

// The largest magnitude of the BTPS factor in hundredths that is cut to an integer; beyond it
// (near 2^63) the cut would not be defined, and the metrics go without it.
inline constexpr double kMaxBtpsInHundredths = 9.2e18;

}  // namespace pyra::report::spiro::limits
