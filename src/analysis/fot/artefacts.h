#pragma once

// Artefact detection on the breathing pressure. The relative maxima and minima of the
// derivative of the low-passed pressure mark its steepest rises and falls, the derivative's
// zero crossings its turning points. An extremum is an artefact when its slope and the
// pressure at its turning point are both out of proportion with the other extrema of its
// kind, or when the raw pressure at the turning point reaches kRawPressureLimit. The usable
// stretches are the runs between artefacts.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/fot/ranges.h"

namespace pyra::fot {

inline constexpr double kRawPressureLimit = 0.51;  // kPa
inline constexpr int64_t kOpenEnd = 999999;        // a run reaching the end of the segment

// The middle value of a sorted copy (the mean of the two middle ones for an even count).
// An empty list aborts with "Median of empty slice cannot be determined!".
double median(std::span<const double> values);

// What the walk over the extrema found, in low-passed sample indices.
struct ArtefactRuns {
  bool artefact = false;    // at least one extremum was bad
  std::vector<Range> runs;  // the stored runs, in walk order; end kOpenEnd for the open end
};

// lowPressure: the low-passed pressure (kPa), rawPressure: the resampled pressure (kPa) of
// the same length, breathingFreq in Hz. Independent of the excitation frequency.
ArtefactRuns findArtefactRuns(std::span<const double> lowPressure,
                              std::span<const double> rawPressure, double breathingFreq);

// The usable ranges of a segment of n samples whose valid region is [half, n - 150]: the
// whole region for a verification or when no artefact was seen, otherwise the runs moved
// back by the filter's lag, those wholly outside the region dropped and the rest clipped to
// it. An artefact without any stored run leaves nothing usable.
std::vector<Range> usableRanges(const ArtefactRuns& runs, int64_t half, int64_t n,
                                bool isVerification);

}  // namespace pyra::fot
