#include "analysis/fot/artefacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/numeric/signal.h"
#include "base/abort.h"

namespace pyra::fot {
namespace {

TEST(MedianTest, MiddleOfTheSortedValues) {
  const struct {
    std::vector<double> values;
    double want;
  } cases[] = {{{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{-5}, -5}, {{2, 2, 9, 9}, 5.5}};
  for (const auto& c : cases) EXPECT_EQ(median(c.values), c.want);
  EXPECT_THROW(
      {
        try {
          median({});
        } catch (const Abort& e) {
          EXPECT_STREQ(e.what(), "Median of empty slice cannot be determined!");
          throw;
        }
      },
      Abort);
}

// A breathing pressure whose derivative is a sine of period 40 samples: a maximum and a
// minimum of the derivative every period, each with a turning point of its own but the
// last, which lies after the last turning point. The phase and the length keep the end
// samples from counting as extrema. With a
// breathing frequency of 15 Hz the neighbourhood of an extremum is 10 samples. An extremum
// is made bad by raising the raw pressure at its turning point to the 0.51 kPa limit.
class ArtefactWalkTest : public ::testing::Test {
 protected:
  static constexpr size_t kN = 971;
  static constexpr double kBreathing = 15;

  void SetUp() override {
    std::vector<double> dp(kN - 1);
    for (size_t j = 0; j < dp.size(); ++j) {
      dp[j] = 0.001 * std::sin(2 * std::numbers::pi * static_cast<double>(j) / 40 + 0.8325);
    }
    low_.assign(kN, 0.0);
    for (size_t j = 1; j < kN; ++j) low_[j] = low_[j - 1] + dp[j - 1];
    raw_.assign(kN, 0.0);
    // The walk order of the extrema, worked out with the plain helpers.
    std::vector<double> d(kN - 1);
    for (size_t j = 0; j + 1 < kN; ++j) d[j] = low_[j + 1] - low_[j];
    auto maxima = numeric::ArgRelExtrema(
        d, [](double a, double b) { return a >= b; }, 10);
    auto minima = numeric::ArgRelExtrema(
        d, [](double a, double b) { return a <= b; }, 10);
    walk_ = maxima;
    walk_.insert(walk_.end(), minima.begin(), minima.end());
    std::sort(walk_.begin(), walk_.end());
    crossings_ = numeric::GetZeroCrossings(d);
  }

  // Makes the extremum at walk position k bad (and any other judged at its turning point).
  void spoil(size_t k) {
    auto it = std::lower_bound(crossings_.begin(), crossings_.end(), walk_[k]);
    const size_t z = it == crossings_.end() ? crossings_.back() : *it;
    ASSERT_GE(z, 150u);
    raw_[z - 150] = kRawPressureLimit;
  }

  int64_t at(size_t k) const { return static_cast<int64_t>(walk_[k]); }

  std::vector<double> low_, raw_;
  std::vector<size_t> walk_, crossings_;
};

TEST_F(ArtefactWalkTest, RunsBetweenBadExtrema) {
  // The extrema alternate, one per half period, and none shares its turning point.
  ASSERT_EQ(walk_.size(), 49u);
  for (size_t k = 0; k < walk_.size(); ++k) ASSERT_EQ(walk_[k], 5 + 20 * k) << k;

  // All good: the run open from the start reaches the end, and no artefact is seen.
  ArtefactRuns r = findArtefactRuns(low_, raw_, kBreathing);
  EXPECT_FALSE(r.artefact);
  EXPECT_EQ(r.runs, (std::vector<Range>{{0, kOpenEnd}}));
  EXPECT_EQ(usableRanges(r, 40, kN, false), (std::vector<Range>{{40, 821}}));

  // One bad extremum ends the run at the extremum before it; the next two good ones open
  // and continue a new run that reaches the end.
  spoil(20);
  r = findArtefactRuns(low_, raw_, kBreathing);
  EXPECT_TRUE(r.artefact);
  EXPECT_EQ(r.runs, (std::vector<Range>{{0, at(19)}, {at(21), kOpenEnd}}));
  // Moved back by the filter's lag and clipped to the valid region [40, 821].
  EXPECT_EQ(usableRanges(r, 40, kN, false),
            (std::vector<Range>{{40, at(19) - 150}, {at(21) - 150, 821}}));
  // A verification uses its whole valid region whatever the walk saw.
  EXPECT_EQ(usableRanges(r, 40, kN, true), (std::vector<Range>{{40, 821}}));

  // A single good extremum between two bad ones stores nothing.
  spoil(22);
  r = findArtefactRuns(low_, raw_, kBreathing);
  EXPECT_EQ(r.runs, (std::vector<Range>{{0, at(19)}, {at(23), kOpenEnd}}));
}

TEST_F(ArtefactWalkTest, BadAtTheEnds) {
  // The last extremum bad, and with it the one before, which is judged at the same turning
  // point: the run is stored with its end, nothing reaches the end of the segment.
  spoil(48);
  ArtefactRuns r = findArtefactRuns(low_, raw_, kBreathing);
  EXPECT_EQ(r.runs, (std::vector<Range>{{0, at(46)}}));
  // Every extremum bad: an artefact without any run leaves nothing usable.
  for (size_t k = 8; k < walk_.size(); ++k) spoil(k);
  r = findArtefactRuns(low_, raw_, kBreathing);
  EXPECT_EQ(r.runs, (std::vector<Range>{{0, at(7)}}));
  EXPECT_EQ(usableRanges(r, 40, kN, false), (std::vector<Range>{}));  // ends before 40 + 150
}

TEST(ArtefactRunsTest, NothingToJudge) {
  // A straight pressure ramp: the derivative never crosses zero; a flat one has no
  // turning point either. Neither marks an artefact.
  std::vector<double> ramp(500), raw(500, 1.0);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.001 * static_cast<double>(i * i);
  for (const auto& low : {ramp, std::vector<double>(500, 0.2)}) {
    const ArtefactRuns r = findArtefactRuns(low, raw, 0.25);
    EXPECT_FALSE(r.artefact);
    EXPECT_EQ(usableRanges(r, 40, 500, false), (std::vector<Range>{{40, 350}}));
  }
  EXPECT_FALSE(findArtefactRuns({}, {}, 0).artefact);
}

TEST(UsableRangesTest, ShiftDropAndClip) {
  ArtefactRuns r;
  r.artefact = true;
  r.runs = {{100, 180}, {150, 400}, {900, 1200}, {1000, 1100}, {500, kOpenEnd}};
  // n = 1000: valid region [40, 850]; runs shifted by 150.
  EXPECT_EQ(usableRanges(r, 40, 1000, false),
            (std::vector<Range>{{40, 250}, {750, 850}, {850, 850}, {350, 850}}));
}

}  // namespace
}  // namespace pyra::fot
