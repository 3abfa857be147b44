/*
 * Scores manoeuvres against each other by summing their ranks over four quantities, so a score has
 * meaning only within the set it was computed from.
 */
#include "analysis/spiro/ranking.h"

#include <algorithm>
#include <cmath>

#include "analysis/numeric/signal.h"

namespace pyra::spiro {

namespace {

template <class T>
int compareValues(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The distinct values of one quantity and the 1-based rank of each manoeuvre's value.
template <class T, class Get>
int64_t rankInto(std::span<const RankQuantities> q, Get get, std::vector<int64_t>& scores) {
  std::vector<T> values;
  values.reserve(q.size());
  for (const RankQuantities& r : q) values.push_back(get(r));
  const std::vector<T> sorted = numeric::SortedAndUnique(values, compareValues<T>);
  for (size_t i = 0; i < q.size(); ++i) {
    // Each value is itself in the sorted list, so the search lands on it and equal values share a
    // rank: 5, 3, 5 sort to 3, 5, add ranks 2, 1, 2 and return 2.
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), values[i]);
    scores[i] += static_cast<int64_t>(it - sorted.begin()) + 1;
  }
  return static_cast<int64_t>(sorted.size());
}

}  // namespace

RankQuantities rankQuantities(const Parameter& p, std::span<const double> vol) {
  RankQuantities r;
  // Both indices are unsigned; the casts let the difference go negative instead of wrapping round.
  r.span = static_cast<int64_t>(p.ivcIdxA) - static_cast<int64_t>(p.ivcIdxB);
  r.peak = std::abs(p.mCalc);
  r.ivc = std::abs(vol[p.ivcIdxA] - vol[p.startItr]) + std::abs(vol[p.volIdx] - vol[p.ivcIdxB]);
  r.fvc = std::abs(vol[p.volIdx] - vol[p.startItr]);
  return r;
}

Ranking rankManoeuvres(std::span<const RankQuantities> q) {
  Ranking r;
  r.scores.assign(q.size(), 0);
  r.max += rankInto<int64_t>(
      q, [](const RankQuantities& x) { return x.span; }, r.scores);
  r.max += rankInto<double>(
      q, [](const RankQuantities& x) { return x.peak; }, r.scores);
  r.max += rankInto<double>(
      q, [](const RankQuantities& x) { return x.ivc; }, r.scores);
  r.max += rankInto<double>(
      q, [](const RankQuantities& x) { return x.fvc; }, r.scores);
  for (size_t i = 0; i < r.scores.size(); ++i) {
    // The first score is taken unconditionally; after that only a strictly higher one replaces it,
    // so the earliest manoeuvre wins a tie.
    if (i == 0 || r.scores[i] > r.score) r.best = i, r.score = r.scores[i];
  }
  return r;
}

}  // namespace pyra::spiro
