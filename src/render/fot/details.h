#pragma once

// The pieces of the FOT details table, open for tests.

#include <cstdint>
#include <vector>

#include "report/model/report_types.h"

namespace pyra::render::fot {

// The positions of the trials a phase of `count` trials shows, in trial order: all of them
// up to six, else those in `indices` (positions outside the phase are passed over), at most
// six either way since the table has six trial columns.
std::vector<size_t> shownTrials(size_t count, const std::vector<int64_t>& indices);

// A trial's blocking or coughing cell: for pseudo-random noise the rate at 5 Hz, otherwise
// those at 5, 10 and 20 Hz joined by "/"; each capped at 99 and printed without decimals, a
// frequency missing from the map as 0.
std::string artifactRatioText(const report::RateMap& rates, bool prn);

}  // namespace pyra::render::fot
