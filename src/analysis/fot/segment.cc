/*
 * Analyses one resampled segment at one oscillation frequency. prepareSegment does the work shared
 * by the frequencies once: low-pass filtering, the breathing frequency and, except for
 * verifications, the artefact runs. fotAnalysis then calls findRanges to choose the stretches to
 * evaluate, passes them to analyzeCycles and stores the means under the frequency. Ranges and
 * window centres are indices into the raw series; the filtered flow lags it, so raw sample i
 * corresponds to filtered sample i + kFilterDelay.
 */
#include "analysis/fot/segment.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>

#include "analysis/fot/derived.h"
#include "analysis/fot/filter.h"
#include "analysis/fot/resample.h"
#include "analysis/numeric/fft.h"

namespace pyra::fot {

namespace {

// Oscillation periods per analysis window; other frequencies take kDefaultPeriods.
struct periodsOf {
  int64_t f;
  int periods;
};
constexpr periodsOf kAnalysisPeriods[] = {{5, 2},  {7, 3},  {10, 4}, {11, 4},  {13, 5},  {17, 7},
                                          {19, 8}, {20, 8}, {23, 9}, {29, 12}, {31, 12}, {37, 15}};
constexpr int kDefaultPeriods = 2;

// Windows of the raw flow a blocked stretch is looked for in; one per kBlockStep samples.
struct blocking {
  int64_t blocked = 0;  // samples, counted once per blocked window
  std::vector<Range> ranges;
};

blocking findBlocked(std::span<const double> flow, std::span<const Range> usable) {
  blocking out;
  std::vector<int64_t> indices;
  for (const Range& u : usable) {
    indices.clear();
    for (int64_t j = u.start; j < u.end - kBlockWindow; j += kBlockStep) {
      if (j < 0 || j + kBlockWindow > static_cast<int64_t>(flow.size())) break;
      double sum = 0;
      double peak = 0;
      for (int64_t i = j; i < j + kBlockWindow; ++i) {
        sum += flow[i];
        peak = std::max(peak, std::abs(flow[i]));
      }
      // The mean alone would also pass a strong oscillation that cancels out over the window, so
      // the peak has to be low as well.
      if (std::abs(sum / kBlockWindow) < kBlockMeanFlow && peak < kBlockPeakFlow) {
        out.blocked += kBlockWindow;
        for (int64_t i = j; i < j + kBlockWindow; ++i) indices.push_back(i);
      }
    }
    // Blocked windows that adjoin form one run. Where windows overlap, the indices jump back,
    // which ends a run in zipArray, so they stay separate, overlapping ranges.
    for (const Range& r : zipArray(indices)) out.ranges.push_back(r);
  }
  return out;
}

// Splits the usable range holding each blocked range around it. A blocked range that no
// single usable range holds (after an overlapping one split it) stays.
void removeBlocked(std::vector<Range>& usable, std::span<const Range> blocked) {
  for (const Range& k : blocked) {
    // A copy is walked because usable grows and shrinks in the loop.
    const std::vector<Range> current = usable;
    for (const Range& u : current) {
      if (u.start <= k.start && k.end <= u.end) {
        // Usable [0, 1000] with blocked [300, 399] becomes [0, 300] and [399, 1000]. The pieces go
        // to the end of the list, so it need not stay sorted, and a piece may have length 0.
        usable.push_back({u.start, k.start});
        usable.push_back({k.end, u.end});
        auto it = std::find(usable.begin(), usable.end(), u);
        if (it != usable.end()) usable.erase(it);
      }
    }
  }
}

void dropShort(std::vector<Range>& ranges, int64_t shortest) {
  std::erase_if(ranges, [&](const Range& r) { return r.length() < shortest; });
}

// The longest usable range (the first of equal ones), trimmed to whole breaths on the raw
// flow; untrimmed when the flow never changes sign in it.
std::optional<Range> meanRange(std::span<const Range> usable, std::span<const double> flow) {
  if (usable.empty()) return std::nullopt;
  Range r = usable[0];
  for (const Range& u : usable) {
    if (u.length() > r.length()) r = u;
  }
  const int64_t n = static_cast<int64_t>(flow.size());
  auto changes = [&](int64_t a, int64_t b) {
    return std::signbit(flow[a]) != std::signbit(flow[b]);
  };
  int64_t start = -1;
  // With flow signs + + - - + + over [0, 5], start becomes 1, the last sample before the first
  // change, and end becomes 4, the first sample after the last change.
  for (int64_t i = std::max<int64_t>(r.start, 0); i < r.end && i + 1 < n; ++i) {
    if (changes(i, i + 1)) {
      start = i;
      break;
    }
  }
  if (start < 0) return r;
  int64_t end = start + 1;
  // Finds a change at j = start + 1 at the latest, so end stays above start even with a single
  // change in the range.
  for (int64_t j = std::min(r.end, n - 1); j > start; --j) {
    if (changes(j, j - 1)) {
      end = j;
      break;
    }
  }
  return Range{start, end};
}

// The centres of the analysis windows whose low-passed flow (lagging by kFilterDelay) is
// inspiratory (all of it above 0, its mean above kBreathingFlowLimit) or expiratory (all
// below 0, mean below -kBreathingFlowLimit). The smallest and largest value of each window
// come from a sliding minimum and maximum; the mean, summed in sample order, is needed only
// where the extremes do not already decide it.
void breathingWindows(std::span<const double> low, int64_t k, int64_t h,
                      std::vector<int64_t>& inCentres, std::vector<int64_t>& exCentres) {
  // An extreme this far beyond the limit decides the mean whatever the rounding of its sum.
  constexpr double kSure = kBreathingFlowLimit * (1 + 1e-12);
  const int64_t n = static_cast<int64_t>(low.size());
  std::deque<int64_t> lows, highs;  // indices of candidate minima and maxima, in order
  int64_t next = 0;                 // the first sample not yet in a window
  // The last pos is n + h - k - kFilterDelay - 1. With k = 2 * h the centres pos + h thus run from
  // h to n - kFilterDelay - 1, the same positions that impedanceCourse visits and findRanges
  // counts. Windows near the end are cut at n and hold fewer than k samples.
  for (int64_t pos = 0; pos < n + h - k - kFilterDelay; ++pos) {
    const int64_t from = pos + kFilterDelay;
    const int64_t to = std::min(n, pos + k + kFilterDelay);
    if (from >= to) break;
    for (; next < to; ++next) {
      while (!lows.empty() && low[lows.back()] >= low[next]) lows.pop_back();
      // Older samples that are no smaller cannot be the minimum again, since next stays in the
      // window longer than they do. The front is therefore the minimum of the window.
      lows.push_back(next);
      while (!highs.empty() && low[highs.back()] <= low[next]) highs.pop_back();
      highs.push_back(next);
    }
    while (lows.front() < from) lows.pop_front();
    while (highs.front() < from) highs.pop_front();
    // Sample to - 1 is not before from and was pushed last, so both deques hold at least one index
    // here.
    const double smallest = low[lows.front()];
    const double largest = low[highs.front()];
    auto mean = [&] {
      double sum = 0;
      for (int64_t i = from; i < to; ++i) sum += low[i];
      return sum / static_cast<double>(to - from);
    };
    if (smallest > 0 && (smallest > kSure || mean() > kBreathingFlowLimit)) {
      inCentres.push_back(pos + h);
    }
    if (largest < 0 && (largest < -kSure || mean() < -kBreathingFlowLimit)) {
      exCentres.push_back(pos + h);
    }
  }
}

model::InExMean sameForAll(std::optional<double> v) { return {v, v, v}; }

// The page of a verification's frequency: its usable ranges and the impedance of the
// analysis window centred on each position.
FrequencyAnalysis impedanceCourse(const numeric::TimeSeries& series, const FrequencyRanges& ranges,
                                  int64_t f, const Corrections& corrections) {
  const int64_t n = static_cast<int64_t>(series.Flow.size());
  std::vector<Range> centres;
  centres.reserve(static_cast<size_t>(std::max<int64_t>(ranges.positions, 0)));
  // An empty range [c, c] makes analyzeCycles read the half window on each side of c,
  // window.length samples in all.
  for (int64_t c = ranges.window.half; c < n - kFilterDelay; ++c) centres.push_back({c, c});
  const CycleImpedances estimates =
      analyzeCycles(series, centres, f, kSampleRate, ranges.window.length, corrections);
  FrequencyAnalysis page;
  page.usable = ranges.usable;
  auto fill = [&](std::vector<double>& to, const std::vector<double>& from) {
    to.assign(static_cast<size_t>(n), 0.0);
    for (size_t i = 0; i < from.size(); ++i) {
      // Entry i belongs to raw sample half + i. Positions without a window and results that are
      // not finite stay 0, so the list can be indexed like the series.
      if (std::isfinite(from[i])) to[static_cast<size_t>(ranges.window.half) + i] = from[i];
    }
  };
  fill(page.course.resistance, estimates.resistances);
  fill(page.course.reactance, estimates.reactances);
  fill(page.course.magnitude, estimates.magnitudes);
  return page;
}

}  // namespace

AnalysisWindow analysisWindow(int64_t f) {
  int periods = kDefaultPeriods;
  for (const periodsOf& p : kAnalysisPeriods) {
    if (p.f == f) periods = p.periods;
  }
  // For f = 5, 40 samples per period times 2 gives k = 80. For f = 7, 28.57 * 3 = 85.7 is cut to
  // 85 and raised to 86, so that k is exactly twice its half.
  int k = static_cast<int>(1000.0 / static_cast<double>(f) / kGridStepMs * periods);
  if (k % 2 != 0) ++k;
  return {k, k / 2};
}

int64_t minimumCycleLength(int64_t f) {
  return static_cast<int64_t>(1000.0 / static_cast<double>(f) / kGridStepMs);
}

double breathingFrequency(std::span<const double> lowFlow) {
  // n is made even so that bin n / 2 falls on half the sample rate.
  const size_t n = lowFlow.size() - lowFlow.size() % 2;
  if (n < 2) return 0;
  std::vector<double> windowed(lowFlow.begin(), lowFlow.begin() + static_cast<ptrdiff_t>(n));
  for (size_t i = 0; i < n; ++i) {
    windowed[i] *=
        0.5 *
        (1 - std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1)));
  }
  const std::vector<std::complex<double>> bins = numeric::RealFft(windowed);
  size_t best = 0;
  double largest = -1;
  // Bin 0 takes part, so a flow dominated by its mean can give 0; of equal peaks the lowest bin
  // wins.
  for (size_t k = 0; k < bins.size(); ++k) {
    const double m = std::abs(bins[k]);
    if (!std::isnan(m) && m > largest) {
      largest = m;
      best = k;
    }
  }
  // With n = 4000 the bins are 100 / 2000 = 0.05 Hz apart, so best = 5 means 0.25 Hz.
  return static_cast<double>(best) * (kSampleRate / 2) / static_cast<double>(n / 2);
}

Result<PreparedSegment> prepareSegment(numeric::TimeSeries series, bool isVerification) {
  PreparedSegment out;
  // Too short a series ends here with the filter's error, so a prepared segment has more than
  // kFilterTaps + 1 samples.
  auto flow = lowPass(series.Flow);
  if (!flow.ok()) return flow.error();
  auto pressure = lowPass(series.Pressure);
  if (!pressure.ok()) return pressure.error();
  out.lowFlow = std::move(*flow);
  out.lowPressure = std::move(*pressure);
  out.breathingFreq = breathingFrequency(out.lowFlow);
  if (!isVerification) {
    out.runs = findArtefactRuns(out.lowPressure, series.Pressure, out.breathingFreq);
  }
  // Moved last, since findArtefactRuns still reads series.Pressure.
  out.series = std::move(series);
  return out;
}

FrequencyRanges findRanges(const PreparedSegment& segment, int64_t f, bool isVerification) {
  FrequencyRanges out;
  out.window = analysisWindow(f);
  const int64_t k = out.window.length;
  const int64_t h = out.window.half;
  const std::vector<double>& low = segment.lowFlow;
  const int64_t n = static_cast<int64_t>(low.size());

  // Inspiratory and expiratory window centres.
  std::vector<int64_t> inCentres;
  std::vector<int64_t> exCentres;
  breathingWindows(low, k, h, inCentres, exCentres);

  out.usable = usableRanges(segment.runs, h, n, isVerification);
  out.positions = n - h - kFilterDelay;
  // Taken before blocked stretches are removed, so the coughing rate counts just what usableRanges
  // left out: 1629 of 1810 positions covered give 181 / 1810 = 0.1.
  int64_t covered = 0;
  for (const Range& u : out.usable) covered += u.length();
  const double positions = static_cast<double>(out.positions);
  out.coughingRate = static_cast<double>(out.positions - covered) / positions;

  const blocking blocked = findBlocked(segment.series.Flow, out.usable);
  out.blockingRate = static_cast<double>(blocked.blocked) / positions;
  // For a verification the blocking shows in the rate, but its usable ranges stay whole.
  if (!isVerification) removeBlocked(out.usable, blocked.ranges);

  // Works on what removeBlocked left; its zero-length pieces drop out here.
  out.inspiration = intersectLists(out.usable, zipArray(inCentres));
  out.expiration = intersectLists(out.usable, zipArray(exCentres));
  dropShort(out.inspiration, minimumCycleLength(f));
  dropShort(out.expiration, minimumCycleLength(f));
  if (!isVerification) out.mean = meanRange(out.usable, segment.series.Flow);
  return out;
}

Result<std::optional<FrequencyAnalysis>> fotAnalysis(const PreparedSegment& segment,
                                                     model::FotValues& values, int64_t f,
                                                     bool isVerification,
                                                     const Corrections& corrections,
                                                     Course course) {
  values.BlockingRate.MarkMade();
  values.BreathingFreq.MarkMade();
  values.CoughingRate.MarkMade();
  values.ExhaleCycles.MarkMade();
  values.InhaleCycles.MarkMade();
  values.Reactances.MarkMade();
  values.Resistances.MarkMade();
  // Has to precede findRanges, whose window length comes from dividing by f.
  if (f < kLowestFrequency || f > kHighestFrequency) {
    return Error(
        fmt::format("an oscillation frequency of {} Hz cannot be analysed (from {} to {} Hz)", f,
                    kLowestFrequency, kHighestFrequency));
  }
  const int64_t n = static_cast<int64_t>(segment.series.Flow.size());
  // The later steps use one index for raw and filtered lists alike, so their lengths must agree.
  if (n <= kFilterTaps || segment.lowFlow.size() != segment.series.Flow.size() ||
      segment.lowPressure.size() != segment.series.Pressure.size() ||
      segment.series.Pressure.size() != segment.series.Flow.size()) {
    return Error("provided data set is not greater than the filter weights");
  }

  const FrequencyRanges ranges = findRanges(segment, f, isVerification);
  const int window = ranges.window.length;
  const numeric::TimeSeries& series = segment.series;
  model::InExMean resistance;
  model::InExMean reactance;
  std::optional<FrequencyAnalysis> page;

  if (isVerification) {
    const CycleImpedances z =
        analyzeCycles(series, ranges.usable, f, kSampleRate, window, corrections);
    // Without a usable range no correction was applied, and the earlier CorrectionType stays.
    if (!z.name.empty()) values.CorrectionType = z.name;
    resistance = sameForAll(getMeanOrNone(z.resistances));
    reactance = sameForAll(getMeanOrNone(z.reactances));

    if (course == Course::kMake) page = impedanceCourse(series, ranges, f, corrections);
  } else {
    CycleImpedances in =
        analyzeCycles(series, ranges.inspiration, f, kSampleRate, window, corrections);
    CycleImpedances ex =
        analyzeCycles(series, ranges.expiration, f, kSampleRate, window, corrections);
    // Groups that chose otherwise than the mean range follow it throughout. Without a mean
    // range there is no usable range, so no inspiratory or expiratory range either.
    CycleImpedances mean;
    if (ranges.mean) {
      mean =
          analyzeCycles(series, std::span(&*ranges.mean, 1), f, kSampleRate, window, corrections);
      values.CorrectionType = mean.name;
      Corrections forced = corrections;
      forced.minAbsImp = values.CorrectionType == model::kCorrectionDesager
                             ? 0
                             : std::numeric_limits<double>::infinity();
      // The name is that of a group's last range. A group without ranges has an empty name and is
      // analysed again, which just gives empty lists once more.
      if (in.name != values.CorrectionType) {
        in = analyzeCycles(series, ranges.inspiration, f, kSampleRate, window, forced);
      }
      if (ex.name != values.CorrectionType) {
        ex = analyzeCycles(series, ranges.expiration, f, kSampleRate, window, forced);
      }
    }
    // The order is expiratory, inspiratory, mean.
    resistance = {getMeanOrNone(ex.resistances), getMeanOrNone(in.resistances),
                  getMeanOrNone(mean.resistances)};
    reactance = {getMeanOrNone(ex.reactances), getMeanOrNone(in.reactances),
                 getMeanOrNone(mean.reactances)};
  }

  // Written only after the checks have passed. A frequency analysed again in a later segment of
  // the item replaces these entries.
  values.Resistances[f] = resistance;
  values.Reactances[f] = reactance;
  values.CoughingRate[f] = ranges.coughingRate;
  values.BlockingRate[f] = ranges.blockingRate;
  values.BreathingFreq[f] = segment.breathingFreq;
  values.InhaleCycles[f] = static_cast<int64_t>(ranges.inspiration.size());
  values.ExhaleCycles[f] = static_cast<int64_t>(ranges.expiration.size());
  return page;
}

}  // namespace pyra::fot
