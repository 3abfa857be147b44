#include "analysis/fot/artefacts.h"

#include <algorithm>
#include <cmath>

#include "analysis/fot/filter.h"
#include "analysis/numeric/signal.h"
#include "base/check.h"

namespace pyra::fot {

namespace {

constexpr double kThresholdFactor = 1.5;
constexpr double kLowestBreathingFreq = 0.1;  // Hz, caps the neighbourhood of an extremum

// One list of extrema with what judging them needs.
struct extrema {
  std::vector<size_t> at;        // indices into the derivative, ascending
  std::vector<size_t> crossing;  // the paired zero crossing of each
  double slopeThreshold = 0;
  double pressureThreshold = 0;
};

extrema describe(std::vector<size_t> at, std::span<const double> dp,
                 std::span<const size_t> crossings, std::span<const double> lowPressure) {
  extrema e;
  e.at = std::move(at);
  std::vector<double> slopes;
  std::vector<double> pressures;
  slopes.reserve(e.at.size());
  e.crossing.reserve(e.at.size());
  for (size_t x : e.at) {
    slopes.push_back(dp[x]);
    auto it = std::lower_bound(crossings.begin(), crossings.end(), x);
    if (it == crossings.end()) {
      // After the last turning point: judged at that point, adds no pressure.
      e.crossing.push_back(crossings.back());
    } else {
      e.crossing.push_back(*it);
      pressures.push_back(lowPressure[*it]);
    }
  }
  e.slopeThreshold = std::abs(kThresholdFactor * median(slopes));
  e.pressureThreshold = pressures.empty() ? 0 : kThresholdFactor * median(pressures);
  return e;
}

}  // namespace

double median(std::span<const double> values) {
  // A broken invariant: findArtefactRuns describes only lists that hold an extremum.
  PYRA_CHECK(!values.empty(), "Median of empty slice cannot be determined!");
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  const size_t m = sorted.size() / 2;
  if (sorted.size() % 2 == 1) return sorted[m];
  return (sorted[m - 1] + sorted[m]) / 2;
}

ArtefactRuns findArtefactRuns(std::span<const double> lowPressure,
                              std::span<const double> rawPressure, double breathingFreq) {
  ArtefactRuns out;
  const size_t n = std::min(lowPressure.size(), rawPressure.size());
  if (n < 2) return out;
  std::vector<double> dp(n - 1);
  for (size_t j = 0; j + 1 < n; ++j) dp[j] = lowPressure[j + 1] - lowPressure[j];
  const int order = static_cast<int>(150 / std::max(breathingFreq, kLowestBreathingFreq));

  std::vector<size_t> minima = numeric::ArgRelExtrema(
      dp, [](double a, double b) { return a <= b; }, order);
  std::vector<size_t> maxima = numeric::ArgRelExtrema(
      dp, [](double a, double b) { return a >= b; }, order);
  const std::vector<size_t> crossings = numeric::GetZeroCrossings(dp);
  // A derivative of one sign throughout has no turning point to judge an extremum at: the
  // breathing pressure only rose or only fell, and nothing marks an artefact.
  if (minima.empty() || maxima.empty() || crossings.empty()) return out;

  const bool maximaFirst = maxima.front() <= minima.front();
  extrema lists[2] = {
      describe(maximaFirst ? std::move(maxima) : std::move(minima), dp, crossings, lowPressure),
      describe(maximaFirst ? std::move(minima) : std::move(maxima), dp, crossings, lowPressure)};

  // The raw pressure at a low-passed index, 0 before the filter's lag is filled.
  auto raw = [&](size_t z) { return z >= kFilterDelay ? rawPressure[z - kFilterDelay] : 0.0; };
  auto good = [&](const extrema& l, size_t i) {
    const size_t x = l.at[i];
    const size_t z = l.crossing[i];
    return (l.slopeThreshold > std::abs(dp[x]) ||
            std::abs(l.pressureThreshold) > std::abs(lowPressure[z])) &&
           std::abs(raw(z)) < kRawPressureLimit;
  };

  int turn = 0;
  size_t pos[2] = {0, 0};
  bool finished[2] = {false, false};
  int state = 1;  // 0: no open run, 1: a run with its start, 2: a run with start and end
  Range run{0, 0};
  while (!finished[0] || !finished[1]) {
    const int other = 1 - turn;
    // Where a maximum and a minimum share an index one list can fall behind and be handed
    // the turn after it has finished: the other list goes on.
    if (finished[turn]) {
      turn = other;
      continue;
    }
    const extrema& l = lists[turn];
    const size_t x = l.at[pos[turn]];
    const bool lastOfList = pos[turn] + 1 == l.at.size();
    const bool lastOfWalk = lastOfList && finished[other];
    if (good(l, pos[turn])) {
      if (lastOfWalk) {
        out.runs.push_back({state == 0 ? static_cast<int64_t>(x) : run.start, kOpenEnd});
        break;
      }
      if (state == 0) {
        run.start = static_cast<int64_t>(x);
        state = 1;
      } else {
        run.end = static_cast<int64_t>(x);
        state = 2;
      }
    } else {
      if (state == 2) out.runs.push_back(run);
      state = 0;
      out.artefact = true;
    }
    if (lastOfList) {
      finished[turn] = true;
      turn = other;
    } else {
      const size_t next = l.at[pos[turn] + 1];
      const extrema& m = lists[other];
      const size_t y = m.at[pos[other]];
      ++pos[turn];
      if (x < y && y < next) turn = other;
    }
  }
  return out;
}

std::vector<Range> usableRanges(const ArtefactRuns& runs, int64_t half, int64_t n,
                                bool isVerification) {
  const int64_t last = n - kFilterDelay;
  if (isVerification || !runs.artefact) return {{half, last}};
  std::vector<Range> out;
  for (const Range& r : runs.runs) {
    Range raw{r.start - kFilterDelay, r.end - kFilterDelay};
    if ((raw.start < half && raw.end < half) || (raw.start > last && raw.end > last)) continue;
    raw.start = std::max(raw.start, half);
    raw.end = std::min(raw.end, last);
    if (raw.end < raw.start) continue;  // a run that ran backwards
    out.push_back(raw);
  }
  return out;
}

}  // namespace pyra::fot
