#pragma once

// The limits the visit handler checks its inputs against, each with its unit.

#include <cstddef>

#include "storage/object_store.h"

namespace pyra::visit {

// The most items (measurements and verifications) one visit document may hold. A session
// records a few trials per test and phase (eight is a long phase), PRE and POST of both
// tests, and a verification or two: some 40 items at the most. Every item sent loads,
// merges, encrypts and stores the whole document again, so its cost grows with the visit.
inline constexpr size_t kMaxItemsPerVisit = 100;
// The status of the refusal of an item past that limit: the visit, not the request, is
// what stands in the way.
inline constexpr int kFullVisitStatus = 409;

// The most bytes a visit document may take as stored (encrypted in the local folder, its
// JSON in an object store). The object stores read back no more than kMaxObjectBytes, so a
// document the handler stores past that could never be loaded again; and each item sent
// loads and stores the whole document, at a few times its size in memory. The largest
// visits recorded take some 60 MB.
inline constexpr size_t kMaxStoredVisitBytes = size_t{128} << 20;
static_assert(kMaxStoredVisitBytes < storage::kMaxObjectBytes,
              "every provider must read back a visit document the handler stores");

// The largest barometric pressure, in hPa, that the weather service's answer may have: beyond
// it (near 2^63) the cut to an integer would not be defined, and no air pressure comes near it.
inline constexpr double kMaxBarometricPressureHpa = 9.0e18;

}  // namespace pyra::visit
