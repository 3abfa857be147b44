// The single steps of the analysis on hand-worked cases.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/spiro/breathing.h"
#include "analysis/spiro/manoeuvre.h"
#include "analysis/spiro/ranking.h"
#include "analysis/spiro/spiro.h"
#include "analysis/spiro/values.h"
#include "analysis/spiro/volume.h"
#include "model/item_output.h"

namespace pyra::spiro {
namespace {

using testing::Hump;
using testing::Recording;
using testing::Rest;

// Times are in milliseconds and flow in l/s, so a step adds flow * dt / 1000. The later sample's
// flow counts for the whole step, not the mean of both ends: in the third case the step from 10 to
// 20 ms adds -1 * 10 / 1000 = -0.01, where a mean would give -0.0025. Samples before the sign
// change stay at 0. A flow that keeps one sign is integrated from its first sample instead, and a
// repeated stamp adds nothing because dt is 0.
TEST(IntegrateVolumeTest, StartsAfterTheFirstSignChange) {
  const struct {
    std::vector<double> time, flow, want;
  } cases[] = {
      {{0, 5, 10, 15}, {-1, 1, 1, 1}, {0, 0.005, 0.01, 0.015}},
      {{0, 5, 10}, {1, 1, 1}, {0, 0.005, 0.01}},
      {{0, 10, 20, 30}, {0.5, 0.5, -1, -2}, {0, 0, -0.01, -0.03}},    // first change after 1
      {{0, 10, 10, 20}, {-1, -1, -1, -1}, {0, -0.01, -0.01, -0.02}},  // repeated stamp
      {{7}, {3}, {0}},
  };
  for (const auto& c : cases) {
    const std::vector<double> got = integrateVolume(c.time, c.flow);
    // One volume per sample is required, since time, flow, pressure and volume share their indices
    // in the steps that follow. Stopping here also keeps the loop below inside both vectors.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-15) << i;
  }
}

// The stamps are in milliseconds but t0 and offset in seconds, and their sum is the time looked
// up. The index is that of the nearest sample; the volume lies on the line through it and its
// neighbour towards the wanted time. 7 ms is nearest to sample 1 at 5 ms, so the volume is 0.1 +
// 0.1 * 2 / 5 = 0.14. 20 ms is past the end, so the line from sample 2 is prolonged: 0.2 + 0.1 *
// 10 / 5 = 0.40.
TEST(GetIdxAndVolAfterTimeTest, NearestSampleAndInterpolatedVolume) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<double> time;
    double t0, offset;
    size_t index;
    double volume;
  } cases[] = {
      {{0, 5, 10, 15}, 0.007, 0, 1, 0.14},  // towards the next sample
      {{0, 5, 10, 15}, 0.0, 0.007, 1, 0.14},
      {{0, 5, 10, 15}, 0.001, 0, 0, nan},         // the first sample: no volume
      {{0, 5, 10, 15}, 0.014, 0, 3, 0.28},        // from the previous sample
      {{0, 5, 10, 15}, 0.020, 0, 3, 0.40},        // beyond the last: extrapolated backwards
      {{0, 5, 5, 10}, 0.006, 0, 1, 0.1},          // next sample at the same time: no division
      {{0, 5, 5, 10}, 0.0051, -0.001, 1, 0.082},  // the repeat lies after
  };
  const std::vector<double> vol = {0, 0.1, 0.2, 0.3};
  for (const auto& c : cases) {
    const NearestTime nearest(c.time);
    const IdxAndVol got = getIdxAndVolAfterTime(nearest, vol, c.t0, c.offset);
    EXPECT_EQ(got.index, c.index) << c.t0;
    // NaN is unequal even to itself, so a missing volume needs its own check. The index is still
    // valid in that case.
    if (std::isnan(c.volume)) {
      EXPECT_TRUE(std::isnan(got.volume));
    } else {
      EXPECT_NEAR(got.volume, c.volume, 1e-12) << c.t0;
    }
  }
}

// Either condition is enough. The flow has to be strictly below -14, as -14.0 itself does not
// count, and a single sample at the limit is tolerated while two are not.
TEST(RangeExcessTest, LowestFlowOrSamplesAtTheSensorLimit) {
  const struct {
    double lowest;
    int64_t at_limit;
    bool want;
  } cases[] = {{-14.5, 0, true}, {-13.9, 2, true}, {-13.9, 1, false}, {-14.0, 0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(rangeExcess(c.lowest, c.at_limit), c.want) << c.lowest << " " << c.at_limit;
  }
}

// A small expiration (so that the volume starts at once), a full inspiration, then one
// expiration whose peak flow is exactly the given value, then rest.
TEST(CandidateTest, PeakFlowMustBeBelowTheThreshold) {
  // 0.25 is refused and 0.2501 kept, which pins the comparison as strict.
  const struct {
    double peak;  // l/s, magnitude
    bool kept;
  } cases[] = {{0.25, false}, {0.2501, true}, {0.5, true}};
  for (const auto& c : cases) {
    Recording r;
    // This hump peaks at 2 * 0.05 / 1 = 0.1 l/s, below the threshold, so it starts the volume
    // without becoming a candidate itself.
    r.Add(Hump(-0.05, 1.0));
    r.Add(Hump(1.0, 2.0));
    r.Add(Hump(-c.peak, 2.0));  // the flow peaks at 2v/d = v
    r.Add(Rest(2.0));
    model::SpiroValues v;
    // Finding no candidate is an ordinary result: the returned optional is empty in both outcomes,
    // and only the record tells them apart.
    EXPECT_FALSE(spiroData(r.Data(), v, false).has_value());
    if (c.kept) {
      // A hump of 2 s that peaks at c.peak also expires c.peak litres, so one number serves both
      // checks. FVC gets the wider tolerance because it is summed over samples, while PEF is a
      // single flow value.
      EXPECT_NEAR(v.FVC.Value, c.peak, 1e-4) << c.peak;
      EXPECT_NEAR(v.PEF.Value, c.peak, 1e-12) << c.peak;
      EXPECT_EQ(v.Volume.size(), 1u);
    } else {
      EXPECT_EQ(v.FVC.Value, 0) << c.peak;
      EXPECT_TRUE(v.Volume.IsNull());
    }
  }
}

// Before the first change of the flow's sign the volume is not counted, so a manoeuvre whose
// start lies there has no start volume and is discarded; a small expiration first makes the
// same manoeuvre count.
TEST(CandidateTest, StartInsideTheSilentStretchIsDiscarded) {
  for (bool expiration_first : {false, true}) {
    Recording r;
    // Both openings last one second, so the manoeuvre sits at the same time in both runs and just
    // the early change of sign differs.
    if (expiration_first) r.Add(Hump(-0.05, 1.0));
    else r.Add(Rest(1.0));
    r.Add(Hump(1.0, 2.0));
    r.Add(Hump(-1.0, 2.0));
    r.Add(Rest(2.0));
    model::SpiroValues v;
    spiroData(r.Data(), v, false);
    EXPECT_NEAR(v.FVC.Value, expiration_first ? 1.0 : 0.0, 1e-4) << expiration_first;
  }
}

// In each of the four quantities the distinct values are ranked from 1 upwards, larger being
// better, and equal values share a rank. In the first case the second manoeuvre gets 1 + 3 + 1 + 3
// = 8. The maximum is the sum of the numbers of distinct values, 2 + 3 + 2 + 3 = 10, so it depends
// on the recording and no manoeuvre has to reach it.
TEST(RankManoeuvresTest, ScoresAreSumsOfRanksAmongDistinctValues) {
  const struct {
    std::vector<RankQuantities> q;
    std::vector<int64_t> scores;
    int64_t max;
    size_t best;
  } cases[] = {
      {{{100, 8, 9, 4}, {100, 9, 8, 4.5}, {120, 7, 9, 3}}, {7, 8, 6}, 10, 1},
      {{{2, 1, 1, 1}, {1, 2, 1, 1}}, {5, 5}, 6, 0},  // equal best: the earlier
      {{{5, 5, 5, 5}}, {4}, 4, 0},
  };
  for (const auto& c : cases) {
    const Ranking r = rankManoeuvres(c.q);
    EXPECT_EQ(r.scores, c.scores);
    EXPECT_EQ(r.max, c.max);
    EXPECT_EQ(r.best, c.best);
    EXPECT_EQ(r.score, c.scores[c.best]);
  }
}

// Peaks are signed expiratory flows, so the stronger one is more negative. Two manoeuvres are a
// pair when both ivc indices agree. The rule works in one direction: a later stronger peak removes
// the earlier one, but a later weaker or equal peak is kept beside it. The newcomer goes to the
// end, which is why -3, -4, -6 leaves -4, -6 in the last case.
TEST(KeepManoeuvreTest, StrongerPeakReplacesEarlierOfTheSamePair) {
  struct In {
    size_t ivcA, ivcB;
    double peak;
  };
  const struct {
    std::vector<In> in;
    std::vector<double> kept;  // peaks, in kept order
  } cases[] = {
      {{{10, 1, -3}, {10, 1, -5}}, {-5}},     {{{10, 1, -5}, {10, 1, -3}}, {-5, -3}},
      {{{10, 1, -3}, {10, 1, -3}}, {-3, -3}}, {{{10, 1, -3}, {11, 1, -5}}, {-3, -5}},
      {{{10, 1, -3}, {10, 2, -5}}, {-3, -5}}, {{{10, 1, -3}, {20, 2, -4}, {10, 1, -6}}, {-4, -6}},
  };
  for (const auto& c : cases) {
    std::vector<Parameter> kept;
    for (const In& in : c.in) {
      Parameter p;
      p.ivcIdxA = in.ivcA;
      p.ivcIdxB = in.ivcB;
      p.mCalc = in.peak;
      keepManoeuvre(kept, p);
    }
    std::vector<double> peaks;
    for (const Parameter& p : kept) peaks.push_back(p.mCalc);
    EXPECT_EQ(peaks, c.kept);
  }
}

// One expiration sampled every 10 ms; the cases move its end and marker indices.
TEST(ManoeuvreValuesTest, FallbacksAndConditionalValues) {
  const std::vector<double> time = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  const std::vector<double> vol = {3.0, 2.75, 2.4, 2.15, 2.0, 1.9, 1.85, 1.8, 1.8, 1.8};
  const std::vector<double> flow = {-3, -10, -40, -30, -20, -10, -5, -5, 0, 0};
  const std::vector<double> pres = {30, 100, 400, 300, 200, 100, 50, 50, 0, 0};
  // The four vectors have the same type, so a swapped order here would still compile; volume comes
  // last.
  const Samples s{time, flow, pres, vol};
  constexpr double kUnset = 7;  // what an earlier run left
  // Volumes are differences from sample 0 at 3.0 l. With the end at sample 7 the FVC is 3.0 - 1.8
  // = 1.2. A 3 or 6 s sample beyond the end falls back to the FVC, which shows with the end at
  // sample 4: 1.0 rather than the 1.2 that sample 8 would give.
  const struct {
    const char* name;
    size_t end, idx3, idx6;
    std::optional<size_t> liter1;
    // The FEF samples are those nearest in volume, searched from the start up to but not including
    // the end. For an FVC of 1.2 the 25 % point is 2.7 l, nearest to sample 1 (2.75 l, flow 10),
    // and the 75 % point is 2.1 l, nearest to sample 3. FEF2575 averages from the first up to but
    // not including the second: (10 + 40) / 2 = 25. When both are the same sample that range is
    // empty, so the flow of that sample is expected.
    double fvc, fev3, fev6, fef25, fef50, fef75, fef2575, pef1l, p1l;
  } cases[] = {
      {"end before the 3 and 6 s samples", 7, 8, 9, 3, 1.2, 1.2, 1.2, 10, 40, 30, 25, 30, 300},
      {"end after them", 7, 5, 6, 3, 1.2, 1.1, 1.15, 10, 40, 30, 25, 30, 300},
      {"FVC of 1 litre", 4, 8, 9, 3, 1.0, 1.0, 1.0, 10, 40, 30, 25, kUnset, kUnset},
      {"no 1-litre sample", 7, 8, 9, std::nullopt, 1.2, 1.2, 1.2, 10, 40, 30, 25, kUnset, kUnset},
      {"one sample: 25 and 75 % meet", 1, 8, 9, 0, 0.25, 0.25, 0.25, 3, 3, 3, 3, kUnset, kUnset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parameter p;
    p.volIdx = 0;
    p.startItr = c.end;
    p.idx0 = 1;
    p.idx1 = 2;
    p.idx3 = c.idx3;
    p.idx6 = c.idx6;
    p.ivcIdxA = 9;
    p.ivcIdxB = 0;
    p.pefIdx = 2;
    p.mCalc = -40;
    p.liter1Idx = c.liter1;
    // time0 is in seconds and volt0 in litres: TZ becomes 0.004 * 1000 = 4 and VE (3.0 - 2.99) *
    // 1000 = 10.
    p.time0 = 0.004;
    p.volt0 = 2.99;
    model::SpiroValues v;
    // Preset so that a value left alone differs from one written as 0. PEF1L and P1L need both a
    // 1-litre sample and an FVC above 1 litre; exactly 1.0 leaves them at 7.
    v.PEF1L.Value = v.P1L.Value = v.RT.Value = kUnset;
    writeManoeuvreValues(p, s, v);
    EXPECT_NEAR(v.FVC.Value, c.fvc, 1e-12);
    EXPECT_NEAR(v.FEV1.Value, 0.6, 1e-12);
    EXPECT_NEAR(v.FEV3.Value, c.fev3, 1e-12);
    EXPECT_NEAR(v.FEV6.Value, c.fev6, 1e-12);
    EXPECT_EQ(v.FEF25.Value, c.fef25);
    EXPECT_EQ(v.FEF50.Value, c.fef50);
    EXPECT_EQ(v.FEF75.Value, c.fef75);
    EXPECT_EQ(v.FEF2575.Value, c.fef2575);
    EXPECT_EQ(v.PEF1L.Value, c.pef1l);
    EXPECT_EQ(v.P1L.Value, c.p1l);
    EXPECT_EQ(v.RT.Value, kUnset);  // no 10 and 90 % samples
    EXPECT_EQ(v.PEF.Value, 40);
    EXPECT_NEAR(v.VE.Value, 10, 1e-9);
    EXPECT_EQ(v.TTPEF.Value, 20);
    EXPECT_EQ(v.TR.Value, 10);
    EXPECT_DOUBLE_EQ(v.TZ.Value, 4);
    // The end index comes first in each pair. The expiration runs from 0 to c.end, and the
    // inspiration after it from c.end to 9.
    EXPECT_EQ(v.FvcIndices, (model::SpiroTransformedDataIndices{int64_t(c.end), 0}));
    EXPECT_EQ(v.IvcaIndices, (model::SpiroTransformedDataIndices{9, int64_t(c.end)}));
    EXPECT_EQ(v.IvcbIndices, (model::SpiroTransformedDataIndices{0, 0}));
  }
}

// The two directions are counted separately, each with its own mean, and a short stroke enters
// neither count nor mean. In the first case the expirations are 2.4 and 2.9 l and just the second
// counts, while the inspirations of 2.6 and 3.0 l both count and average 2.8.
TEST(StrokesTest, CountsAndMeansOfFullStrokes) {
  // Strokes as (start, end, end of inspiration) volumes.
  const struct {
    std::vector<std::array<double, 3>> strokes;
    int64_t in, out;
    double ivca, fvc;  // 0: left as it was
  } cases[] = {
      {{{2.4, 0, 2.6}, {2.9, 0, 3.0}}, 2, 1, 2.8, 2.9},
      {{{3.0, 0.1, 2.95}}, 1, 1, 2.85, 2.9},
      {{{2.0, 0, 2.0}}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<double> vol;
    std::vector<Parameter> kept;
    for (const auto& s : c.strokes) {
      Parameter p;
      // The indices are taken before the insertion, while the current length is still the position
      // of this stroke's first volume.
      p.volIdx = vol.size();
      p.startItr = vol.size() + 1;
      p.ivcIdxA = vol.size() + 2;
      vol.insert(vol.end(), s.begin(), s.end());
      kept.push_back(p);
    }
    model::SpiroValues v;
    writeStrokes(kept, vol, v);
    EXPECT_EQ(v.StrokesIn, c.in);
    EXPECT_EQ(v.StrokesOut, c.out);
    EXPECT_NEAR(v.IVCA.Value, c.ivca, 1e-12);
    EXPECT_NEAR(v.FVC.Value, c.fvc, 1e-12);
  }
}

// The result is the mean of the single ratios, not the ratio of sums: 40 / 0.5 = 80 and -100 /
// -1.0 = 100 give 90, where 140 / 1.5 would give 93.3. The band applies to the magnitude of the
// flow, so expiration counts too. An infinite pressure outside the band must not reach the sum.
TEST(MeanDeviceResistanceTest, OnlyTheFlowBandCounts) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<double> flow, pressure;
    std::optional<double> want;
  } cases[] = {
      {{0.5, -1.0, 0.1, 1.2, 2.0}, {40, -100, 1, 1, 1}, 90},  // band edges excluded
      {{0.05, 1.5, 0.0}, {10, 10, 10}, std::nullopt},         // no sample in the band
      {{0.0, 0.0}, {0, 0}, std::nullopt},                     // never 0 / 0
      {{0.2, 3.0}, {10, inf}, 50},
  };
  for (const auto& c : cases) EXPECT_EQ(meanDeviceResistance(c.flow, c.pressure), c.want);
}

// Lengths and counts are deliberately not checked here, so that malformed recordings can be built.
model::SpiroTransformedData segments(std::vector<std::vector<double>> time,
                                     std::vector<std::vector<double>> flow,
                                     std::vector<std::vector<double>> pressure) {
  model::SpiroTransformedData d;
  for (auto& t : time) d.Time.push_back(json::List<double>(t));
  for (auto& f : flow) d.Flow.push_back(json::List<double>(f));
  for (auto& p : pressure) d.Pressure.push_back(json::List<double>(p));
  return d;
}

// Exactly one segment is accepted, so none is refused like two. 1e300 is finite but still out of
// range, which means a check for NaN and infinity alone would not do.
TEST(ProcessMeasurementTest, RefusesSegmentsItCannotAnalyse) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> three = {0, 5, 10};
  const struct {
    model::SpiroTransformedData data;
    const char* message;
  } cases[] = {
      {segments({three, three}, {three}, {three}),
       "Error in prepData. The number of segments is 2(time), 1(flow) 1(pressure)"},
      {segments({}, {}, {}),
       "Error in prepData. The number of segments is 0(time), 0(flow) 0(pressure)"},
      {segments({three}, {{1, 2}}, {three}),
       "Error in prepData. The segment lengths differ: 3(time), 2(flow) 3(pressure)"},
      {segments({{}}, {{}}, {{}}), "Error in prepData. The segment holds no samples"},
      {segments({three}, {{0, nan, 1}}, {three}), "Error in prepData. Sample 1 is out of range"},
      {segments({{0, 5, 1e300}}, {three}, {three}), "Error in prepData. Sample 2 is out of range"},
  };
  for (const auto& c : cases) {
    model::MeasurementOutput m;
    m.Mode.IsSpirometry = true;
    m.Parameters.Spiro.TransformedData = c.data;
    const auto got = processMeasurement(m);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.message(), c.message);
    // The record must stay untouched on failure, so validation has to finish before the first
    // value is written.
    EXPECT_EQ(m.Parameters.Spiro.Values, model::SpiroValues{});  // nothing written
  }
}

}  // namespace
}  // namespace pyra::spiro
