#include "analysis/fot/segment.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "analysis/fot/resample.h"
#include "signals.h"

namespace pyra::fot {
namespace {

TEST(AnalysisWindowTest, WholePeriodsMadeEven) {
  const struct {
    int64_t f;
    int k;
  } cases[] = {{5, 80},  {7, 86},  {10, 80}, {11, 72}, {13, 76}, {17, 82}, {19, 84},
               {20, 80}, {23, 78}, {29, 82}, {31, 78}, {37, 82}, {6, 66},  {2, 200}};
  for (const auto& c : cases) {
    EXPECT_EQ(analysisWindow(c.f).length, c.k) << c.f;
    EXPECT_EQ(analysisWindow(c.f).half, c.k / 2) << c.f;
  }
  EXPECT_EQ(minimumCycleLength(7), 28);
  EXPECT_EQ(minimumCycleLength(37), 5);
}

TEST(RangeListsTest, ZipAndIntersect) {
  using R = std::vector<Range>;
  using I = std::vector<int64_t>;
  EXPECT_EQ(zipArray(I{3, 4, 5, 9, 11, 12, 20}), (R{{3, 5}, {11, 12}}));
  EXPECT_EQ(zipArray(I{0, 1, 2, 3, 2, 3}), (R{{0, 3}, {2, 3}}));  // overlapping windows
  EXPECT_EQ(zipArray(I{7}), R{});
  EXPECT_EQ(zipArray(I{}), R{});
  // Grouped by the second list; touching ranges do not overlap.
  EXPECT_EQ(intersectLists(R{{0, 10}, {20, 30}}, R{{5, 25}, {30, 40}, {8, 9}}),
            (R{{5, 10}, {20, 25}, {8, 9}}));
}

// A segment on the analysis grid from signals given per sample (kPa, l/s).
Result<PreparedSegment> prepared(std::vector<double> flow, std::vector<double> pressure,
                                 bool verification) {
  numeric::TimeSeries s;
  for (size_t i = 0; i < flow.size(); ++i) s.Time.push_back(5.0 * static_cast<double>(i));
  s.Flow = std::move(flow);
  s.Pressure = std::move(pressure);
  return prepareSegment(std::move(s), verification);
}

TEST(FotAnalysisTest, BreathingWindowsByTheirMeans) {
  // A slow breath whose windows near its turns have means on both sides of the 0.05 l/s
  // limit, against the windows worked out sample by sample.
  PreparedSegment seg;
  const int64_t n = 3000;
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 200;
    seg.lowFlow.push_back(0.06 * std::sin(2 * testing::kPi * 0.3 * t) + 0.03);
    seg.series.Time.push_back(5.0 * static_cast<double>(i));
  }
  seg.series.Flow.assign(n, 1.0);  // never blocked
  seg.series.Pressure.assign(n, 0.0);
  seg.lowPressure.assign(n, 0.0);
  const int64_t f = 7, k = 86, h = 43;
  std::vector<int64_t> in, ex;
  for (int64_t pos = 0; pos < n + h - k - 150; ++pos) {
    const auto from = seg.lowFlow.begin() + pos + 150;
    const auto to = seg.lowFlow.begin() + std::min(n, pos + k + 150);
    double sum = 0;
    for (auto it = from; it != to; ++it) sum += *it;
    const double mean = sum / static_cast<double>(to - from);
    if (*std::min_element(from, to) > 0 && mean > 0.05) in.push_back(pos + h);
    if (*std::max_element(from, to) < 0 && mean < -0.05) ex.push_back(pos + h);
  }
  const FrequencyRanges r = findRanges(seg, f, false);
  const std::vector<Range> usable = {{h, n - 150}};
  std::vector<Range> want = intersectLists(usable, zipArray(in));
  std::erase_if(want, [](const Range& x) { return x.length() < 28; });
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(r.inspiration, want);
  EXPECT_TRUE(ex.empty());
  EXPECT_TRUE(r.expiration.empty());
}

TEST(FotAnalysisTest, ZeroFlowIsBlockedEverywhere) {
  // 600 samples at 5 Hz: H = 40, valid region [40, 450], E = 410. Windows start at 40, 60,
  // ..., 400: 19 blocked windows of 40 samples, 760 / 410.
  auto seg = prepared(std::vector<double>(600, 0.0), std::vector<double>(600, 0.0), true);
  ASSERT_TRUE(seg.ok());
  model::FotValues v;
  auto r = fotAnalysis(*seg, v, 5, true, Corrections{});
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_NEAR(v.BlockingRate[5], 760.0 / 410, 1e-12);
  EXPECT_EQ(v.CoughingRate[5], 0);
  // No oscillation: Z = 0 / 0 is dropped, nothing is computed.
  EXPECT_EQ(v.Resistances[5], model::InExMean{});
  EXPECT_EQ(v.Reactances[5], model::InExMean{});
  // The course of the page: H zeros, a value per position, 150 zeros.
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->course.resistance.size(), 600u);
  EXPECT_EQ((*r)->usable, (std::vector<Range>{{40, 450}}));
}

TEST(FotAnalysisTest, WithoutInspirationOnlyTheExpiratoryValues) {
  // A steady expiratory flow with a 10 Hz oscillation through a resistor: every window is
  // expiratory.
  std::vector<double> flow, pressure;
  for (int i = 0; i < 2000; ++i) {
    const double q = -0.3 + 0.2 * std::sin(2 * testing::kPi * 10 * i / 200.0);
    flow.push_back(q);
    pressure.push_back(0.25 * q);
  }
  auto seg = prepared(flow, pressure, false);
  ASSERT_TRUE(seg.ok());
  model::FotValues v;
  ASSERT_TRUE(fotAnalysis(*seg, v, 10, false, Corrections{}).ok());
  EXPECT_EQ(v.InhaleCycles[10], 0);
  EXPECT_EQ(v.ExhaleCycles[10], 1);
  EXPECT_EQ(v.Resistances[10].In, std::nullopt);
  EXPECT_NEAR(*v.Resistances[10].Ex, 0.25, 1e-9);
  EXPECT_NEAR(*v.Resistances[10].Mean, 0.25, 1e-9);
  EXPECT_NEAR(*v.Reactances[10].Ex, 0, 1e-9);
  EXPECT_EQ(v.CorrectionType, "Basano");
  // The constant flow wins the breathing spectrum at bin 0.
  EXPECT_EQ(v.BreathingFreq[10], 0);
}

TEST(FotAnalysisTest, NothingUsable) {
  // An artefact without any run between: the whole valid region counts as coughing and no
  // impedance is computed; the item's correction type stays as it was.
  std::vector<double> flow(1000), pressure(1000);
  for (int i = 0; i < 1000; ++i) {
    flow[i] = 0.5 * std::sin(2 * testing::kPi * 0.5 * i / 200.0);
    pressure[i] = 0.3 * flow[i];
  }
  auto seg = prepared(flow, pressure, false);
  ASSERT_TRUE(seg.ok());
  seg->runs = {true, {}};
  model::FotValues v;
  v.CorrectionType = "Desager";
  ASSERT_TRUE(fotAnalysis(*seg, v, 5, false, Corrections{}).ok());
  EXPECT_EQ(v.Resistances[5], model::InExMean{});
  EXPECT_EQ(v.Reactances[5], model::InExMean{});
  EXPECT_EQ(v.CoughingRate[5], 1);
  EXPECT_EQ(v.BlockingRate[5], 0);
  EXPECT_EQ(v.InhaleCycles[5], 0);
  EXPECT_EQ(v.ExhaleCycles[5], 0);
  EXPECT_EQ(v.CorrectionType, "Desager");
}

TEST(FotAnalysisTest, RefusesWhatItCannotAnalyse) {
  auto seg = prepared(std::vector<double>(400, 0.1), std::vector<double>(400, 0.1), true);
  ASSERT_TRUE(seg.ok());
  for (int64_t f : {-5, 0, 1, 100, 1000}) {
    model::FotValues v;
    auto r = fotAnalysis(*seg, v, f, true, Corrections{});
    ASSERT_FALSE(r.ok()) << f;
    EXPECT_EQ(r.message(), fmt::format("an oscillation frequency of {} Hz cannot be analysed "
                                       "(from 2 to 99 Hz)",
                                       f));
    EXPECT_TRUE(v.Resistances.empty());
  }
  for (size_t n : {0, 301}) {
    auto short_seg = prepared(std::vector<double>(n, 0.1), std::vector<double>(n, 0.1), true);
    ASSERT_FALSE(short_seg.ok()) << n;
    EXPECT_EQ(short_seg.message(), "provided data set is not greater than the filter weights");
  }
}

}  // namespace
}  // namespace pyra::fot
