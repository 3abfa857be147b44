// Diagnostic pages of several plots over 10 s of 200 Hz samples (2000 points per signal).

#include <benchmark/benchmark.h>

#include <cmath>
#include <string_view>
#include <type_traits>
#include <vector>

#include "analysis/svg/svg.h"

namespace {

using namespace pyra::svg;

// At 5 ms a sample this is 10 s, with times from 0 to 9995.
constexpr int kSamples = 2000;

struct Signal {
  std::vector<double> time, value;
};

// Times are in milliseconds, hence the division by 1000 here and WithScaleX(0.001) in the plots.
// The small second sine roughens the curve and, unlike random noise, gives the same points on
// every run.
Signal signal(double frequency, double amplitude) {
  Signal s;
  for (int i = 0; i < kSamples; ++i) {
    const double t = 5.0 * i;
    s.time.push_back(t);
    s.value.push_back(amplitude * std::sin(2 * M_PI * frequency * t / 1000) + 0.01 * std::sin(i));
  }
  return s;
}

// Five plots in two columns: each the full signal, three analysed ranges and two bounds.
std::vector<SubPlotDescription> frequencyPlots() {
  // Each plot holds 2000 + 3 * 500 + 2 * 2000 = 7500 points, so the page draws 37,500.
  std::vector<SubPlotDescription> plots;
  for (int p = 0; p < 5; ++p) {
    // Frequencies run from 5 to 9 Hz and amplitudes from 0.1 to 0.3, so the first plot stays
    // inside the bounds of 0.15 and the last goes well past them.
    const Signal s = signal(5 + p, 0.1 + 0.05 * p);
    SubPlotDescription d{{}, "time in s", "pressure in kPa", false};
    d.Series.push_back(SeriesFromXYs(
        s.time, s.value, {WithLabel("Full signal"), WithColor("black"), WithScaleX(0.001)}));
    for (int r = 0; r < 3; ++r) {
      // The ranges are samples 100 to 600, 700 to 1200 and 1300 to 1800, the end excluded. subspan
      // needs them to stay within kSamples.
      const size_t from = 100 + 600 * r, to = from + 500;
      d.Series.push_back(SeriesFromXYs(
          std::span(s.time).subspan(from, to - from), std::span(s.value).subspan(from, to - from),
          {WithLabel("Analyzed signal"), WithColor("green"), WithThickness(2), WithScaleX(0.001)}));
    }
    for (double bound : {0.15, -0.15}) {
      // A bound is a full series of 2000 equal values, not two end points, so it brings as many
      // points as a signal.
      const std::vector<double> flat(kSamples, bound);
      d.Series.push_back(SeriesFromXYs(s.time, flat,
                                       {WithLabel("Bound not to be passed"), WithColor("red"),
                                        WithThickness(3), WithScaleX(0.001)}));
    }
    plots.push_back(std::move(d));
  }
  return plots;
}

// Four plots in a 2 x 2 grid: two signals as lines, two spectra as dots.
std::vector<SubPlotDescription> summaryPlots() {
  std::vector<SubPlotDescription> plots;
  const Signal flow = signal(5, 0.5), pressure = signal(5, 0.12);
  plots.push_back({{SeriesFromXYs(flow.time, flow.value, {WithColor("blue"), WithScaleX(0.001)})},
                   "time in s",
                   "flow in (l/s)",
                   false});
  std::vector<double> f(1001), a(1001);
  // A made-up spectrum from 0 to 100 Hz in steps of 0.1, not a transform of the signals. Its peak
  // of 1 is at k = 50, which is their 5 Hz, and the neighbours at 4.9 and 5.1 Hz have 0.5.
  for (int k = 0; k <= 1000; ++k) f[k] = k * 0.1, a[k] = 1 / (1 + std::fabs(k - 50.0));
  plots.push_back(
      {{SeriesFromXYs(f, a, {WithColor("blue"), WithDrawAsPoints(true), WithThickness(2)})},
       "Frequency (Hz)",
       "flow fft coefficient",
       false});
  plots.push_back(
      {{SeriesFromXYs(pressure.time, pressure.value,
                      {WithLabel("Pressure signal"), WithColor("blue"), WithScaleX(0.001)})},
       "time in s",
       "preassure in kPa",
       false});
  plots.push_back(
      {{SeriesFromXYs(f, a, {WithColor("blue"), WithDrawAsPoints(true), WithThickness(2)})},
       "Frequency (Hz)",
       "pressure fft coefficient",
       false});
  return plots;
}

// Counts the bytes and keeps none: the cost of making the page without its buffer.
class CountingWriter final : public Writer {
 public:
  // Always succeeds, so drawing is never cut short by the sink.
  pyra::Status Write(std::string_view bytes) override {
    size_ += bytes.size();
    return pyra::Status::Ok();
  }
  size_t size() const { return size_; }

 private:
  size_t size_ = 0;
};

// The callers build the plots before the loop, so only the drawing is timed. W is StringWriter or
// a type with size().
template <class W>
void runPage(benchmark::State& state, const Split& root,
             const std::vector<SubPlotDescription>& plots) {
  size_t bytes = 0;
  for (auto _ : state) {
    // A new writer for each page, so the size read below is that of one page and a buffer's growth
    // is part of the time.
    W w;
    const auto status = DrawComplexSvgHtml(root, plots, w, 240, 135);
    benchmark::DoNotOptimize(status.ok());
    // The branch must be chosen at compile time, as CountingWriter has no str().
    if constexpr (std::is_same_v<W, StringWriter>) {
      bytes = w.str().size();
    } else {
      bytes = w.size();
    }
  }
  state.counters["bytes_per_page"] = double(bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The leaves match the plots in number: 2 + 3 for the five frequency plots here, 2 + 2 for the
// four summary plots below.
const Split kFrequencyLayout{
    false, 1, {Split{true, 1, {Split{}, Split{}}}, Split{true, 1, {Split{}, Split{}, Split{}}}}};
const Split kSummaryLayout{
    true, 1, {Split{false, 1, {Split{}, Split{}}}, Split{false, 1, {Split{}, Split{}}}}};

// Into the in-memory buffer the pages are made in.
void BM_FrequencyPage(benchmark::State& state) {
  runPage<StringWriter>(state, kFrequencyLayout, frequencyPlots());
}
BENCHMARK(BM_FrequencyPage)->Unit(benchmark::kMillisecond);

void BM_SummaryPage(benchmark::State& state) {
  runPage<StringWriter>(state, kSummaryLayout, summaryPlots());
}
BENCHMARK(BM_SummaryPage)->Unit(benchmark::kMillisecond);

// The writing alone, into a sink that keeps nothing.
void BM_FrequencyPageNoBuffer(benchmark::State& state) {
  // Same plots and layout as BM_FrequencyPage, so the difference between the two times is what the
  // buffer costs.
  runPage<CountingWriter>(state, kFrequencyLayout, frequencyPlots());
}
BENCHMARK(BM_FrequencyPageNoBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
