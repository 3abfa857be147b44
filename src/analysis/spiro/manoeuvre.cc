#include "analysis/spiro/manoeuvre.h"

#include <algorithm>
#include <cmath>

#include "analysis/spiro/extrema.h"
#include "analysis/spiro/volume.h"

namespace pyra::spiro {

namespace {

// The first index of [from, to) whose key is smallest; from < to. Four interleaved searches
// keep the comparisons independent; the smallest key wins, the smaller index on ties.
template <class Key>
size_t firstLowest(size_t from, size_t to, Key key) {
  constexpr size_t kLanes = 4;
  size_t best[kLanes];
  double best_key[kLanes];
  size_t lanes = std::min(kLanes, to - from);
  for (size_t l = 0; l < lanes; ++l) best[l] = from + l, best_key[l] = key(from + l);
  size_t i = from + lanes;
  for (; i + kLanes <= to; i += kLanes) {
    for (size_t l = 0; l < kLanes; ++l) {
      const double k = key(i + l);
      if (k < best_key[l]) best[l] = i + l, best_key[l] = k;
    }
  }
  for (size_t l = 0; i < to; ++i, ++l) {
    const double k = key(i);
    if (k < best_key[l]) best[l] = i, best_key[l] = k;
  }
  size_t b = 0;
  for (size_t l = 1; l < lanes; ++l) {
    if (best_key[l] < best_key[b] || (best_key[l] == best_key[b] && best[l] < best[b])) b = l;
  }
  return best[b];
}

// Whether a sorted list holds a value strictly between lo and hi.
bool anyBetween(const std::vector<size_t>& sorted, size_t lo, size_t hi) {
  auto it = std::upper_bound(sorted.begin(), sorted.end(), lo);
  return it != sorted.end() && *it < hi;
}

struct Signals {
  std::span<const double> time, flow, vol;
  NearestTime nearest;
  CutExtrema vol_extrema;
  std::vector<size_t> flow_maxima;  // strict, completed
  std::vector<size_t> flow_minima;  // strict, completed
};

// The flow extrema, each completed so that every two neighbouring minima enclose a maximum
// and every two neighbouring maxima a minimum.
void flowExtrema(Signals& s) {
  std::span<const double> flow = s.flow;
  const Extrema found = RelativeExtrema(flow, kExtremaOrder, Compare::kStrict);
  const std::vector<size_t>& minima = found.minima;
  const std::vector<size_t>& maxima = found.maxima;
  // An added extremum lies inside the pair that called for it, so the tests below see the
  // same answer from the lists as found as from the completed ones.
  s.flow_maxima = maxima;
  for (size_t i = 0; i + 1 < minima.size(); ++i) {
    const size_t e = minima[i], g = minima[i + 1];
    if (!anyBetween(maxima, e, g)) {
      s.flow_maxima.push_back(firstLowest(e, g, [&](size_t j) { return -flow[j]; }));
    }
  }
  std::sort(s.flow_maxima.begin(), s.flow_maxima.end());
  s.flow_minima = minima;
  for (size_t i = 0; i + 1 < s.flow_maxima.size(); ++i) {
    const size_t g = s.flow_maxima[i], o = s.flow_maxima[i + 1];
    if (!anyBetween(minima, g, o)) {
      s.flow_minima.push_back(firstLowest(g, o, [&](size_t j) { return flow[j]; }));
    }
  }
  std::sort(s.flow_minima.begin(), s.flow_minima.end());
}

// The start: the last volume maximum before the peak w, found as the predecessor of the
// first maximum from the second on that is not before w.
size_t startOf(const Signals& s, size_t w) {
  const std::vector<size_t>& z = s.vol_extrema.maxima();
  if (z.size() < 2) return 0;
  auto it = std::lower_bound(z.begin() + 1, z.end(), w);
  return it != z.end() ? *(it - 1) : z.back();
}

// The end of the expiration after the peak w: the lowest volume before the first flow
// maximum that departs from the start flow; nothing when that leaves no sample.
std::optional<size_t> endOf(const Signals& s, size_t a, size_t w) {
  const size_t n = s.vol.size();
  size_t c = n - 1;
  for (auto it = std::lower_bound(s.flow_maxima.begin(), s.flow_maxima.end(), w);
       it != s.flow_maxima.end(); ++it) {
    if (std::abs(s.flow[*it] - s.flow[a]) > kEndFlowChange) {
      c = *it;
      break;
    }
  }
  if (c <= w) return std::nullopt;
  return s.vol_extrema.lowestIn(w, c);
}

// Moves the end e back over every sample whose last second changed the volume by less than
// the plateau volume; answers whether the second before the first end was flat.
bool walkPlateau(const Signals& s, size_t w, size_t& e) {
  auto secondBefore = [&](size_t i) {
    const double target = s.time[i] - kPlateauTime;
    return s.nearest.find([&](double t) { return t - target; });
  };
  bool plateau = false;
  size_t m = secondBefore(e);
  while (std::abs(s.vol[m] - s.vol[e]) < kPlateauVolume) {
    plateau = true;
    if (e == 0) break;
    --e;
    const double target = s.time[e] - kPlateauTime;
    m = s.nearest.findFrom(m, [&](double t) { return t - target; });
    if (m < w) break;
  }
  return plateau;
}

// The end of the inspiration after the forced expiration that starts at a and ends at e.
size_t inspirationAfter(const Signals& s, size_t a, size_t e) {
  std::span<const double> vol = s.vol;
  const CutExtrema::Suffix q = s.vol_extrema.maximaFrom(a);
  if (q.size() < 2) return e;
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    const size_t D = q[i], C = q[i + 1];
    const double X = s.vol_extrema.highestValueIn(D, C), N = s.vol_extrema.lowestValueIn(D, C);
    if (X - N > kInspirationSwing) {
      return vol[C] > vol[D] && std::abs(N - vol[D]) < kInspirationSwing ? C : D;
    }
  }
  return q[1];
}

// The first index of [from, to) whose value is nearest to target, if the range has any.
std::optional<size_t> nearestValue(std::span<const double> x, size_t from, size_t to,
                                   double target) {
  if (from >= to) return std::nullopt;
  return firstLowest(from, to, [&](size_t i) { return std::abs(x[i] - target); });
}

std::optional<Parameter> candidate(const Signals& s, size_t w) {
  std::span<const double> time = s.time, flow = s.flow, vol = s.vol;
  const size_t n = vol.size();
  Parameter p;
  p.pefIdx = w;
  p.mCalc = flow[w];
  const size_t a = p.volIdx = startOf(s, w);
  p.time0 = (vol[a] - vol[w] + time[w] * 0.001 * flow[w]) / flow[w];
  if (!std::isfinite(p.time0)) return std::nullopt;
  p.hTime = 1000 * p.time0 - time[a];

  const IdxAndVol at0 = getIdxAndVolAfterTime(s.nearest, vol, p.time0, 0);
  if (at0.index < 1 || at0.index >= n) return std::nullopt;
  p.idx0 = at0.index;
  p.volt0 = at0.volume;
  p.idx1 = getIdxAndVolAfterTime(s.nearest, vol, p.time0, 1).index;
  p.idx3 = getIdxAndVolAfterTime(s.nearest, vol, p.time0, 3).index;
  p.idx6 = getIdxAndVolAfterTime(s.nearest, vol, p.time0, 6).index;

  const std::optional<size_t> end = endOf(s, a, w);
  if (!end) return std::nullopt;
  size_t e = *end;
  p.isPlateau = walkPlateau(s, w, e);
  // An end that is not after the start leaves no expiration to measure.
  if (e <= a) return std::nullopt;
  p.startItr = e;

  p.ivcIdxA = inspirationAfter(s, a, e);
  p.ivcIdxB = s.vol_extrema.lastMinimumBefore(a).value_or(0);
  return p;
}

}  // namespace

void addMarkers(Parameter& p, std::span<const double> flow, std::span<const double> vol) {
  const size_t a = p.volIdx, e = p.startItr, w = p.pefIdx;
  p.liter1Idx = nearestValue(vol, a, std::max(e, a), vol[a] - 1);
  p.pef10 = nearestValue(flow, a, std::max(w, a), 0.1 * flow[w]);
  p.pef90 = nearestValue(flow, a, std::max(w, a), 0.9 * flow[w]);
}

void keepManoeuvre(std::vector<Parameter>& kept, const Parameter& p) {
  std::erase_if(kept, [&](const Parameter& k) {
    return k.ivcIdxA == p.ivcIdxA && k.ivcIdxB == p.ivcIdxB && k.mCalc > p.mCalc;
  });
  kept.push_back(p);
}

std::vector<Parameter> findManoeuvres(std::span<const double> time, std::span<const double> flow,
                                      std::span<const double> vol, bool time_ascending) {
  Signals s{time, flow, vol, NearestTime(time, time_ascending), CutExtrema(vol, kExtremaOrder),
            {},   {}};
  flowExtrema(s);

  std::vector<Parameter> kept;
  for (size_t w : s.flow_minima) {
    if (!(flow[w] < kCandidateFlow)) continue;
    const std::optional<Parameter> p = candidate(s, w);
    // A start inside the silent stretch before the first sign change has no volume yet.
    if (!p || vol[p->volIdx] == 0) continue;
    keepManoeuvre(kept, *p);
  }
  return kept;
}

}  // namespace pyra::spiro
