/*
 * Checks the plot descriptions behind the diagnostic pages before they are drawn: which series a
 * plot holds, with their points, labels, colours and widths. Known sines go into the plot
 * builders, and the returned series are picked out by label with find or by position. Times go in
 * as milliseconds and come out as seconds, while spectra run over Hz and are scaled by their
 * largest bin. The tests index the result of summaryPlots directly, with the pressure signal at 2
 * and the pressure spectrum at 3, so a change in that order breaks them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/fot_diagnostics/fot_diagnostics.h"
#include "analysis/fot_diagnostics/signals.h"

namespace pyra::fot_diagnostics {
namespace {

using svg::Series;

// Returns the nth series with this label, counted from 0, or null if there are fewer. `nth--` is
// evaluated only after the label has matched, so other series do not use up the count. The pointer
// leads into p and is valid only as long as p lives.
const Series* find(const svg::SubPlotDescription& p, const std::string& label, size_t nth = 0) {
  for (const Series& s : p.Series) {
    if (s.label == label && nth-- == 0) return &s;
  }
  return nullptr;
}

size_t count(const svg::SubPlotDescription& p, const std::string& label) {
  return static_cast<size_t>(std::count_if(p.Series.begin(), p.Series.end(),
                                           [&](const Series& s) { return s.label == label; }));
}

// Sample i is f at 5 * i milliseconds. f is a plain function pointer, so only lambdas without
// captures can be passed.
std::vector<double> samples(size_t n, double (*f)(double ms)) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = f(testing::kStepMs * static_cast<double>(i));
  return v;
}

// The series must not be empty, because the end iterator would be dereferenced. Among equal maxima
// the first is returned, as a reference into s.
const svg::Point& highest(const Series& s) {
  return *std::max_element(s.points.begin(), s.points.end(),
                           [](const svg::Point& a, const svg::Point& b) { return a.y < b.y; });
}

// Bin positions are computed in floating point, so they are matched within 1e-9 Hz, far below the
// bin spacing of about 0.1 Hz. Null means that no point lies at that frequency.
const svg::Point* at(const Series& s, double hz) {
  for (const svg::Point& p : s.points) {
    if (std::fabs(p.x - hz) < 1e-9) return &p;
  }
  return nullptr;
}

TEST(FotDiagSpectrum, BinsAndPeakOfKnownSignals) {
  // 2000 samples at 200 Hz: 1001 bins 0.1 Hz apart, shown from 3.1 to 44.9 Hz.
  const Series ten =
      doFFTCoeffPlot(samples(2000, [](double t) { return testing::sine(10, t); }), "p")
          .Series.at(0);
  // The points are bins 31 to 449, and 449 - 31 + 1 = 419; neither 3.0 nor 45.0 Hz is among them.
  ASSERT_EQ(ten.points.size(), 419u);
  EXPECT_DOUBLE_EQ(ten.points.front().x, 3.1);
  EXPECT_DOUBLE_EQ(ten.points.back().x, 44.9);
  EXPECT_NEAR(ten.points[1].x - ten.points[0].x, 0.1, 1e-12);
  EXPECT_EQ(ten.color, "blue");
  EXPECT_TRUE(ten.drawAsPoints);
  EXPECT_EQ(ten.thickness, 2);
  // 10 Hz falls exactly on bin 100, so the sine's peak is the largest bin and is scaled to 1.
  EXPECT_DOUBLE_EQ(highest(ten).x, 10);
  EXPECT_NEAR(highest(ten).y, 1, 1e-12);

  // An odd count drops its last sample: 1998 samples give 1000 bins 100/999 Hz apart; bin 30
  // (3.003 Hz) is the first above 3 Hz and bin 449 (44.94 Hz) the last at or below 45.
  const Series odd =
      doFFTCoeffPlot(samples(1999, [](double t) { return testing::sine(10, t); }), "p")
          .Series.at(0);
  ASSERT_EQ(odd.points.size(), 419u);
  EXPECT_DOUBLE_EQ(odd.points.front().x, 3000.0 / 999);
  // 44800 / 999 is bin 448 at 44.84 Hz, so the 419 points here are bins 30 to 448.
  EXPECT_DOUBLE_EQ(odd.points.back().x, 44800.0 / 999);

  // The largest bin of all scales the spectrum, the offset's bin 0 included. A sine half
  // way between two bins under a Hann window keeps 0.8488 of its amplitude (a rectangular
  // window would keep 2/pi = 0.6366); windowed, a sine shows half its amplitude against the
  // full offset: 0.8488 / 2 = 0.4244 on both neighbouring bins.
  const Series offset =
      doFFTCoeffPlot(samples(2000, [](double t) { return 1 + testing::sine(10.05, t); }), "p")
          .Series.at(0);
  ASSERT_NE(at(offset, 10.0), nullptr);
  ASSERT_NE(at(offset, 10.1), nullptr);
  EXPECT_NEAR(at(offset, 10.0)->y, 0.4244, 2e-3);
  EXPECT_NEAR(at(offset, 10.1)->y, 0.4244, 2e-3);
  EXPECT_LT(highest(offset).y, 0.43);  // bin 0 is not shown
}

TEST(FotDiagSpectrum, StimulusMarksAndBoundOfThePressureSpectrum) {
  const std::vector<int64_t> prn = {5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  // Amplitudes that fall with frequency, so only the 5 Hz bin reads 1.
  numeric::TimeSeries s = testing::Segment(2000, {}, 0);
  s.Pressure.assign(2000, 0);
  for (size_t i = 0; i < s.Time.size(); ++i) {
    // The amplitude is 0.05 / f, which gives 0.01 kPa at 5 Hz and about 0.00135 kPa at 37 Hz.
    for (int64_t f : prn) s.Pressure[i] += 0.05 / double(f) * testing::sine(double(f), s.Time[i]);
  }
  const svg::SubPlotDescription p = summaryPlots(s, true, prn).at(3);
  EXPECT_EQ(p.XAxisLabel, "Frequency (Hz)");
  EXPECT_EQ(p.YAxisLabel, "pressure fft coefficient");
  ASSERT_EQ(p.Series.size(), 3u);
  const Series& dots = p.Series[0];
  const Series* bound = find(p, "Bound");
  const Series* marks = find(p, "Required above bound");
  ASSERT_NE(bound, nullptr);
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(dots.label, "");
  EXPECT_NEAR(highest(dots).y, 1, 1e-12);
  EXPECT_DOUBLE_EQ(highest(dots).x, 5);
  ASSERT_EQ(bound->points.size(), dots.points.size());
  // The bound has one point per shown bin at the same x, so its line spans exactly the range of
  // the dots.
  for (size_t i = 0; i < bound->points.size(); ++i) {
    EXPECT_DOUBLE_EQ(bound->points[i].x, dots.points[i].x);
    EXPECT_NEAR(bound->points[i].y, 0.6, 1e-12);
  }
  EXPECT_EQ(bound->color, "green");
  EXPECT_EQ(bound->thickness, 3);
  ASSERT_EQ(marks->points.size(), prn.size());
  // The marks take their height from the spectrum and not from the bound. With 5 Hz scaled to 1, 7
  // Hz reads 5 / 7 = 0.714 and 11 Hz reads 5 / 11 = 0.455, so marks lie on both sides of 0.6.
  // Whole frequencies are multiples of the 0.1 Hz spacing, so each one has a bin of its own.
  for (size_t i = 0; i < prn.size(); ++i) {
    const svg::Point& m = marks->points[i];
    EXPECT_NEAR(m.x, double(prn[i]), 1e-12);
    ASSERT_NE(at(dots, m.x), nullptr) << prn[i];
    EXPECT_DOUBLE_EQ(m.y, at(dots, m.x)->y) << prn[i];
    EXPECT_NEAR(m.y, 5.0 / double(prn[i]), 1e-3) << prn[i];  // amplitude relative to 5 Hz
  }
  EXPECT_TRUE(marks->drawAsPoints);
  EXPECT_EQ(marks->thickness, 3);
  EXPECT_EQ(marks->color, "red");
}

TEST(FotDiagPlots, BoundLinesSitAtPlusMinus015kPa) {
  const numeric::TimeSeries s = testing::Segment(600, {10}, 0.1);
  const FrequencyDiagnostics a = testing::Analysis(s, 10);
  const auto frequency = frequencyPlots(s, a);
  ASSERT_EQ(frequency.size(), 5u);
  const char* labels[] = {"flow in l/s", "pressure in kPa", "resistance in kPa*s/l",
                          "reactance in kPa*s/l", "|impedance| in kPa*s/l"};
  for (size_t i = 0; i < frequency.size(); ++i) {
    EXPECT_EQ(frequency[i].YAxisLabel, labels[i]);
    EXPECT_EQ(frequency[i].XAxisLabel, "time in s");
    // Of the five frequency plots only the pressure plot, at index 1, carries bounds.
    EXPECT_EQ(count(frequency[i], "Bound not to be passed"), i == 1 ? 2u : 0u) << labels[i];
  }
  struct line {
    // Refers into the vectors frequency and summary, which must therefore outlive the table of
    // lines.
    const svg::SubPlotDescription& plot;
    const char* label;
    // The two bounds of a frequency plot share one label, upper first, so only this position tells
    // them apart. The summary plot labels each bound differently.
    size_t nth;
    double kpa;
    const char* color;
  };
  const auto summary = summaryPlots(s, false, std::vector<int64_t>{10});
  const line lines[] = {
      {frequency[1], "Bound not to be passed", 0, 0.15, "red"},
      {frequency[1], "Bound not to be passed", 1, -0.15, "red"},
      {summary[2], "Bound not to be exceeded", 0, 0.15, "salmon"},
      {summary[2], "Bound not to be deceeded", 0, -0.15, "tomato"},
  };
  for (const line& l : lines) {
    const Series* b = find(l.plot, l.label, l.nth);
    ASSERT_NE(b, nullptr) << l.label;
    ASSERT_EQ(b->points.size(), s.Time.size()) << l.label;
    for (size_t i = 0; i < s.Time.size(); ++i) {
      // The bound has to come through unchanged and is compared exactly. The time is converted
      // from milliseconds to seconds, so it gets a tolerance for rounding.
      EXPECT_EQ(b->points[i].y, l.kpa) << l.label;
      EXPECT_DOUBLE_EQ(b->points[i].x, s.Time[i] / 1000) << l.label;
    }
    EXPECT_EQ(b->color, l.color);
    EXPECT_EQ(b->thickness, 3);
  }
}

TEST(FotDiagPlots, SubPlotClipsRangesToTheSignal) {
  const numeric::TimeSeries s = testing::Segment(200, {10}, 0.1);
  // Ranges exclude their end and are cut to the 200 samples. {40, 100} keeps 60 points from 40 * 5
  // ms = 0.2 s, {-10, 5} keeps samples 0 to 4, and {150, 2^50} keeps 50 points from 0.75 s. The
  // reversed {80, 60} and {300, 400}, which lies past the end, give no series.
  const Range ranges[] = {{40, 100}, {-10, 5}, {150, int64_t{1} << 50}, {80, 60}, {300, 400}};
  const double bounds[] = {0.5, std::nan("")};
  const svg::SubPlotDescription p =
      doSubPlot(ranges, s.Time, s.Pressure, "pressure in kPa", bounds);
  ASSERT_EQ(count(p, "Full signal"), 1u);
  EXPECT_EQ(find(p, "Full signal")->points.size(), 200u);
  EXPECT_EQ(find(p, "Full signal")->color, "black");
  struct piece {
    size_t points;
    double first_s;
  };
  const piece pieces[] = {{60, 0.2}, {5, 0}, {50, 0.75}};  // the ranges left inside
  ASSERT_EQ(count(p, "Analyzed signal"), std::size(pieces));
  for (size_t i = 0; i < std::size(pieces); ++i) {
    // find cannot return null here, because the count was asserted above. The pieces keep the
    // order of the ranges.
    const Series& r = *find(p, "Analyzed signal", i);
    ASSERT_EQ(r.points.size(), pieces[i].points);
    EXPECT_DOUBLE_EQ(r.points.front().x, pieces[i].first_s);
    EXPECT_EQ(r.color, "green");
    EXPECT_EQ(r.thickness, 2);
  }
  ASSERT_EQ(count(p, "Bound not to be passed"), 1u);  // the bound that is not a number is left out
}

TEST(FotDiagPlots, SignalPlotLabelsItsExtremes) {
  // 800 samples of 5 ms cover one whole breath of 4 s, so both extremes are in the signal; the
  // last sample lies at 799 * 5 = 3995 ms.
  const numeric::TimeSeries s = testing::Segment(800, {}, 0);
  const svg::SubPlotDescription p = doSingalPlot(s.Time, s.Flow, "flow in (l/s)");
  // 0.25 Hz breathing of 0.3 l/s peaks at 1 s and falls to its trough at 3 s.
  EXPECT_EQ(p.YAxisLabel, "flow in (l/s) [-0.30000, 0.30000]");
  EXPECT_EQ(p.XAxisLabel, "time in s");
  ASSERT_EQ(p.Series.size(), 1u);
  EXPECT_EQ(p.Series[0].label, "");
  EXPECT_EQ(p.Series[0].color, "blue");
  EXPECT_DOUBLE_EQ(p.Series[0].points.back().x, 3.995);
  EXPECT_FALSE(p.HideLegend);
  // Without samples there are no extremes, and the label stays as it was passed.
  EXPECT_EQ(doSingalPlot({}, {}, "flow in (l/s)").YAxisLabel, "flow in (l/s)");
}

// The pressure check of a summary page and its verdict.
struct verdictCase {
  const char* name;
  // Selects the check: the RMS of the peaks when true, each sample against the bounds when false.
  bool singleSegment;
  std::vector<double> pressure;
  std::string verdict;
  std::string color;
};

// A 10 Hz period is 20 samples, so crests and troughs fall on the grid, the first crest at sample
// 5. The extremes are therefore offset + amplitude and offset - amplitude, up to rounding.
std::vector<double> wave(double offset, double amplitude) {
  std::vector<double> v(400);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = offset + amplitude * testing::sine(10, testing::kStepMs * double(i));
  }
  return v;
}

// Works on its own copy of the wave. `at` throws for an index past the end instead of writing
// outside the vector.
std::vector<double> withSample(std::vector<double> v, size_t i, double value) {
  v.at(i) = value;
  return v;
}

// One peak of exactly 0.15 kPa: the only maximum, so the upper RMS is 0.15 itself.
std::vector<double> singlePeak() {
  std::vector<double> v(201);
  // The values rise strictly to sample 100 and fall strictly after it, so no flat stretch adds a
  // second maximum.
  for (size_t i = 0; i < v.size(); ++i) v[i] = 0.001 * double(i <= 100 ? i : 200 - i);
  v[100] = 0.15;
  return v;
}

void PrintTo(const verdictCase& c, std::ostream* os) { *os << c.name; }

class FotDiagPressureCheck : public ::testing::TestWithParam<verdictCase> {};

TEST_P(FotDiagPressureCheck, Verdict) {
  const verdictCase& c = GetParam();
  numeric::TimeSeries s;
  for (size_t i = 0; i < c.pressure.size(); ++i) s.Time.push_back(testing::kStepMs * double(i));
  s.Pressure = c.pressure;
  s.Flow.assign(c.pressure.size(), 0);
  const svg::SubPlotDescription p =
      summaryPlots(s, c.singleSegment, std::vector<int64_t>{10}).at(2);
  // The signal, two bounds and the verdict make four series; a single segment adds two RMS lines.
  ASSERT_EQ(p.Series.size(), c.singleSegment ? 6u : 4u);
  // The verdict is the last series, a lone point at the origin whose label and colour carry the
  // result. It is present even when there are no samples.
  const Series& v = p.Series.back();
  EXPECT_EQ(v.label, c.verdict);
  EXPECT_EQ(v.color, c.color);
  ASSERT_EQ(v.points.size(), 1u);
  EXPECT_EQ(v.points[0], (svg::Point{0, 0}));
  EXPECT_EQ(p.Series[0].label, "Pressure signal");
  EXPECT_EQ(p.XAxisLabel, "time in s");
}

INSTANTIATE_TEST_SUITE_P(
    Summary, FotDiagPressureCheck,
    ::testing::Values(
        verdictCase{"Within", false, wave(0, 0.149), "Signal within bounds", "green"},
        verdictCase{"TouchesUpper", false, withSample(wave(0, 0.149), 50, 0.15),
                    "Signal out of bounds", "red"},
        verdictCase{"TouchesLower", false, withSample(wave(0, 0.149), 51, -0.15),
                    "Signal out of bounds", "red"},
        verdictCase{"NotANumber", false, withSample(wave(0, 0.1), 52, std::nan("")),
                    "Signal out of bounds", "red"},
        verdictCase{"NoSamples", false, {}, "Signal out of bounds", "red"},
        verdictCase{"RmsWithin", true, wave(0, 0.1), "RMS within bounds", "green"},
        verdictCase{"RmsUpper", true, wave(0, 0.2), "Upper RMS out of bounds (0.200 bigger 0.150)",
                    "red"},
        // The first sample (-0.05) counts among the minima: sqrt((0.05^2 + 20 * 0.2^2) / 21).
        verdictCase{"RmsLower", true, wave(-0.05, 0.15),
                    "Lower RMS out of bounds (-0.195 smaller -0.150)", "red"},
        verdictCase{"RmsAtBound", true, singlePeak(), "RMS out of bounds", "red"},
        verdictCase{"RmsNoSamples", true, {}, "RMS out of bounds", "red"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FotDiagPressureCheckLines, RmsOfThePeaksAndTheirColours) {
  // 400 samples hold 20 periods of 10 Hz: 20 crests and 20 troughs. The first sample, from
  // which the wave rises, counts as one more minimum under the non-strict comparison; the
  // last lies within 10 samples of a lower trough and counts as neither.
  struct rmsCase {
    std::vector<double> pressure;
    double upper, lower;  // kPa
    // Each side is coloured by its own RMS: limegreen or lawngreen within the bound, salmon or
    // tomato beyond it.
    const char* upperColor;
    const char* lowerColor;
  };
  // Of the 21 minima of a wave around 0, 20 have the full depth and the first sample is 0, which
  // shrinks the lower RMS by sqrt(20 / 21) = 0.976. An amplitude of 0.153 is thus out above but
  // within below.
  const double troughs = std::sqrt(20.0 / 21);
  const rmsCase cases[] = {
      {wave(0, 0.1), 0.1, -0.1 * troughs, "limegreen", "lawngreen"},
      {wave(0, 0.2), 0.2, -0.2 * troughs, "salmon", "tomato"},
      {wave(-0.05, 0.15), 0.1, -std::sqrt((0.05 * 0.05 + 20 * 0.2 * 0.2) / 21), "limegreen",
       "tomato"},
      {wave(0, 0.153), 0.153, -0.153 * troughs, "salmon", "lawngreen"},  // 0.1493 below
  };
  for (const rmsCase& c : cases) {
    numeric::TimeSeries s;
    for (size_t i = 0; i < c.pressure.size(); ++i) s.Time.push_back(testing::kStepMs * double(i));
    s.Pressure = c.pressure;
    s.Flow.assign(c.pressure.size(), 0);
    const svg::SubPlotDescription p = summaryPlots(s, true, std::vector<int64_t>{10}).at(2);
    EXPECT_EQ(p.YAxisLabel, "preassure in kPa");
    const Series* upper = find(p, "Positive RMS value");
    const Series* lower = find(p, "Negative RMS value");
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    ASSERT_EQ(upper->points.size(), s.Time.size());
    EXPECT_NEAR(upper->points[7].y, c.upper, 1e-12);
    EXPECT_NEAR(lower->points[7].y, c.lower, 1e-12);
    EXPECT_EQ(upper->color, c.upperColor);
    EXPECT_EQ(lower->color, c.lowerColor);
  }
  // Several segments label the extremes on the axis instead.
  numeric::TimeSeries s = testing::Segment(400, {10}, 0.1);
  EXPECT_EQ(summaryPlots(s, false, {}).at(2).YAxisLabel,
            "preassure in kPa [min. -0.10000, max. 0.10000]");
}

}  // namespace
}  // namespace pyra::fot_diagnostics
