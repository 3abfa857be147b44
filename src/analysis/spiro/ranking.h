#pragma once

// Ranking of the kept manoeuvres of one recording.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/spiro/manoeuvre.h"

namespace pyra::spiro {

// The four quantities a manoeuvre is ranked by; larger ranks higher in each.
struct RankQuantities {
  int64_t span = 0;  // samples from the start of IVC B to the end of IVC A
  double peak = 0;   // |PEF|
  double ivc = 0;    // IVC A + IVC B
  double fvc = 0;
};

RankQuantities rankQuantities(const Parameter& p, std::span<const double> vol);

struct Ranking {
  size_t best = 0;              // the first manoeuvre of the highest score
  int64_t score = 0;            // the highest score
  int64_t max = 0;              // the sum of the lengths of the four rank lists
  std::vector<int64_t> scores;  // per manoeuvre
};

// Each quantity's distinct values sorted ascending; a manoeuvre's rank in a list is the
// 1-based position of its own value and its score the sum of its four ranks. quantities
// must not be empty.
Ranking rankManoeuvres(std::span<const RankQuantities> quantities);

}  // namespace pyra::spiro
