// The fast window searches must give exactly what the plain helpers give.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <random>
#include <vector>

#include "analysis/numeric/signal.h"
#include "analysis/spiro/extrema.h"
#include "analysis/spiro/volume.h"

namespace pyra::spiro {
namespace {

// Signals that stress the window edges: noise, coarse quantisation (long ties), plateaus at
// the extremes, slopes, and lengths around one and two windows.
std::vector<std::vector<double>> signals(size_t order) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<std::vector<double>> out;
  for (size_t n : {size_t{1}, size_t{2}, order, order + 1, 2 * order, 2 * order + 1, 5 * order + 3,
                   size_t{3000}}) {
    std::vector<double> noise(n), steps(n), slow(n), flat(n, 0.5);
    for (size_t i = 0; i < n; ++i) {
      noise[i] = u(rng);
      steps[i] = std::round(3 * std::sin(double(i) / 37) + u(rng));
      slow[i] = std::sin(double(i) / 50) + (i % 400 < 100 ? 0 : 0.001 * double(i % 7));
    }
    out.insert(out.end(), {noise, steps, slow, flat});
  }
  return out;
}

// The strict rule written out over the padded window: the first sample of a run of equal
// samples is compared with every neighbour outside its run (the padding copies included).
template <class Beyond>
std::vector<size_t> flatStrict(const std::vector<double>& x, Beyond beyond, size_t order) {
  std::vector<size_t> out;
  const size_t n = x.size();
  for (size_t k = 0; k < n; ++k) {
    if (k > 0 && x[k - 1] == x[k]) continue;
    size_t r = k;
    while (r + 1 < n && x[r + 1] == x[k]) ++r;
    bool ok = true;
    // Padded positions k - order .. k + order; position -1 and n are the copies.
    for (ptrdiff_t j = ptrdiff_t(k) - ptrdiff_t(order); ok && j <= ptrdiff_t(k + order); ++j) {
      if (j < -1 || j > ptrdiff_t(n) || j == ptrdiff_t(k)) continue;
      if (j > ptrdiff_t(k) && j <= ptrdiff_t(r)) continue;  // the run itself
      ok = beyond(x[k], x[std::clamp<ptrdiff_t>(j, 0, ptrdiff_t(n) - 1)]);
    }
    if (ok) out.push_back(k);
  }
  return out;
}

bool hasEqualNeighbours(const std::vector<double>& x) {
  for (size_t i = 0; i + 1 < x.size(); ++i) {
    if (x[i] == x[i + 1]) return true;
  }
  return false;
}

TEST(RelativeExtremaTest, MatchesTheWholeWindowSearch) {
  for (size_t order : {size_t{1}, size_t{2}, size_t{7}, size_t{120}}) {
    for (const std::vector<double>& x : signals(order)) {
      const int o = static_cast<int>(order);
      SCOPED_TRACE(testing::Message() << "order " << order << " n " << x.size());
      const Extrema or_equal = RelativeExtrema(x, order, Compare::kOrEqual);
      EXPECT_EQ(or_equal.maxima, numeric::ArgRelExtrema(x, std::greater_equal<double>(), o));
      EXPECT_EQ(or_equal.minima, numeric::ArgRelExtrema(x, std::less_equal<double>(), o));
      const Extrema strict = RelativeExtrema(x, order, Compare::kStrict);
      const std::vector<size_t>& maxima = strict.maxima;
      const std::vector<size_t>& minima = strict.minima;
      EXPECT_EQ(maxima, flatStrict(x, std::greater<double>(), order));
      EXPECT_EQ(minima, flatStrict(x, std::less<double>(), order));
      if (!hasEqualNeighbours(x)) {
        EXPECT_EQ(maxima, numeric::ArgRelExtrema(x, std::greater<double>(), o));
        EXPECT_EQ(minima, numeric::ArgRelExtrema(x, std::less<double>(), o));
      }
    }
  }
}

TEST(RelativeExtremaTest, FlatPeakCountsOnceAtItsStart) {
  const struct {
    std::vector<double> x;
    size_t order;
    std::vector<size_t> maxima;
  } cases[] = {
      {{0, 1, 3, 3, 3, 1, 0}, 2, {2}},
      {{0, 3, 3, 1, 3, 0}, 2, {1}},
      {{0, 3, 3, 1, 3, 0}, 3, {}},   // another sample of the peak value is a neighbour
      {{0, 1, 2, 2}, 2, {}},         // the run reaches the end: its padding copy is a neighbour
      {{2, 2, 1, 0}, 2, {}},         // and at the start
      {{0, 1, 2, 2, 2, 2}, 2, {2}},  // the run outlasts the window before the end
      {{0, 5, 1, 2, 2, 2, 2, 1}, 2, {1}},  // the plateau is within reach of a higher peak
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RelativeExtrema(c.x, c.order, Compare::kStrict).maxima, c.maxima);
  }
}

TEST(CutExtremaTest, PartsMatchTheSearchOfTheCutSignal) {
  for (size_t order : {size_t{1}, size_t{2}, size_t{3}, size_t{120}}) {
    for (const std::vector<double>& x : signals(order)) {
      const CutExtrema cut(x, order);
      const std::span<const double> all(x);
      const int o = static_cast<int>(order);
      for (size_t a = 0; a <= x.size(); a += (a < 2 * order ? 1 : 97)) {
        SCOPED_TRACE(testing::Message() << "order " << order << " n " << x.size() << " a " << a);
        std::vector<size_t> want_after;
        if (a < x.size()) {
          for (size_t k : numeric::ArgRelExtrema(all.subspan(a), std::greater_equal<double>(), o)) {
            want_after.push_back(a + k);
          }
        }
        const CutExtrema::Suffix got = cut.maximaFrom(a);
        std::vector<size_t> got_after;
        for (size_t i = 0; i < got.size(); ++i) got_after.push_back(got[i]);
        EXPECT_EQ(got_after, want_after);

        const std::vector<size_t> before =
            numeric::ArgRelExtrema(all.first(a), std::less_equal<double>(), o);
        const std::optional<size_t> want_before =
            before.empty() ? std::nullopt : std::optional<size_t>(before.back());
        EXPECT_EQ(cut.lastMinimumBefore(a), want_before);
      }
    }
  }
}

// Sample times as the device clock gives them: steady, with repeated stamps, and stepping back
// a little where the clock wraps.
TEST(NearestTimeTest, MatchesTheFirstSmallestDistance) {
  std::mt19937 rng(11);
  std::vector<std::vector<double>> series;
  std::vector<double> steady, repeated, wrapping;
  for (int i = 0; i < 400; ++i) {
    steady.push_back(5.0 * i);
    repeated.push_back(5.0 * (i / 3));
    wrapping.push_back(2.5 * i - (i % 50 == 49 ? 1.5 : 0));
  }
  series = {steady, repeated, wrapping, {42.0}};
  std::uniform_real_distribution<double> target(-0.1, 1.1);
  for (const std::vector<double>& t : series) {
    const NearestTime nearest(t);
    std::vector<double> targets;
    for (int k = 0; k < 300; ++k) targets.push_back(target(rng) * t.back());
    // Exactly on a sample and exactly halfway between two.
    for (size_t i = 0; i + 1 < t.size(); i += 13) {
      targets.push_back(t[i]);
      targets.push_back((t[i] + t[i + 1]) / 2);
    }
    for (double c : targets) {
      auto x = [&](double v) { return v - c; };
      EXPECT_EQ(nearest.find(x), numeric::MinIdxMap(t, [&](double v) { return std::abs(x(v)); }))
          << "target " << c;
      auto seconds = [&](double v) { return v * 0.001 - c * 0.001 - 0.5; };
      EXPECT_EQ(nearest.find(seconds),
                numeric::MinIdxMap(t, [&](double v) { return std::abs(seconds(v)); }));
    }
  }
}

}  // namespace
}  // namespace pyra::spiro
