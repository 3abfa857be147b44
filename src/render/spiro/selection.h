#pragma once

// Which trials of a phase the details table and the trials page show: all of up to six,
// else only those that gave one of the phase's best values; and of those only the trials
// measured within the device's range (sensor resistance, flow and volume).

#include <cstdint>

#include "report/model/report_types.h"

namespace pyra::render::spiro {

inline constexpr size_t kMaxShownTrials = 6;

// Position j of Trials.All is the best trial of FVC, FEV1, IVC, PEF, FEF25-75 or FEF75.
inline bool isBestTrial(const report::SpiroMetrics& m, int64_t j) {
  return j == m.BestFvcIndex || j == m.BestFev1Index || j == m.BestIvcIndex ||
         j == m.BestPefIndex || j == m.BestFef2575Index || j == m.BestFef75Index;
}

// More than six trials reduce the list to the best ones.
inline bool isReduced(const report::SpiroMetrics& m) {
  return m.Trials.All.size() > kMaxShownTrials;
}

inline bool isConsidered(const report::SpiroMetrics& m, int64_t j) {
  return !isReduced(m) || isBestTrial(m, j);
}

inline bool isWithinRange(const report::SpiroTrial& t) {
  return t.Acceptability.Sres && t.Acceptability.FlowRange && t.Acceptability.VolumeRange;
}

}  // namespace pyra::render::spiro
