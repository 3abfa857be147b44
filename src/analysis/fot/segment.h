#pragma once

// The analysis of one resampled FOT segment at one excitation frequency: breathing and
// oscillation are separated by the low-pass filter, the inspiratory and expiratory stretches,
// the breathing frequency, artefacts and blocked stretches are found, and the impedance is
// estimated over the clean stretches and written into the item's FotValues.

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/fot/artefacts.h"
#include "analysis/fot/impedance.h"
#include "analysis/fot/ranges.h"
#include "analysis/numeric/time_series.h"
#include "base/result.h"
#include "model/fot_values.h"

namespace pyra::fot {

inline constexpr double kBreathingFlowLimit = 0.05;  // l/s, mean flow of a breathing window
inline constexpr int64_t kBlockWindow = 40;          // samples
inline constexpr int64_t kBlockStep = 20;            // samples
inline constexpr double kBlockMeanFlow = 0.05;       // l/s
inline constexpr double kBlockPeakFlow = 0.1;        // l/s
inline constexpr int64_t kLowestFrequency = 2;       // Hz: the window must fit the filter's lag
inline constexpr int64_t kHighestFrequency = 99;     // Hz: below half the grid's rate

// The analysis window of an excitation frequency: a whole number of its periods, even.
struct AnalysisWindow {
  int length = 0;  // K, samples
  int half = 0;    // H = K / 2
};
AnalysisWindow analysisWindow(int64_t f);

// The shortest inspiratory or expiratory range kept: one oscillation period in samples.
int64_t minimumCycleLength(int64_t f);

// What every frequency of a segment shares: made once per segment.
struct PreparedSegment {
  numeric::TimeSeries series;   // the resampled segment (kPa, l/s)
  std::vector<double> lowFlow;  // low-passed, lagging by kFilterDelay samples
  std::vector<double> lowPressure;
  double breathingFreq = 0;  // Hz
  ArtefactRuns runs;         // unused for a verification
};

// The frequency of the largest Hann-windowed spectral bin of the low-passed flow (bin 0
// included, the first of equal bins), taken over an even number of samples.
double breathingFrequency(std::span<const double> lowFlow);

// Filters the segment and finds its breathing frequency and artefact runs. Refuses a
// segment the filter refuses.
Result<PreparedSegment> prepareSegment(numeric::TimeSeries series, bool isVerification);

// The stretches of one frequency, before any impedance is estimated.
struct FrequencyRanges {
  AnalysisWindow window;
  std::vector<Range> usable;  // U
  std::vector<Range> inspiration;
  std::vector<Range> expiration;
  std::optional<Range> mean;  // measurements only; none without a usable range
  int64_t positions = 0;      // E, the number of window positions of the valid region
  double blockingRate = 0;
  double coughingRate = 0;
};
FrequencyRanges findRanges(const PreparedSegment& segment, int64_t f, bool isVerification);

// The impedance of the analysis window centred on each sample (verifications only): zero for
// the first H samples and the last kFilterDelay, and where the estimate is not a number.
struct ImpedanceCourse {
  std::vector<double> resistance;
  std::vector<double> reactance;
  std::vector<double> magnitude;
};

// What a verification's diagnostic page of one frequency needs.
struct FrequencyAnalysis {
  std::vector<Range> usable;
  ImpedanceCourse course;
};

// Whether a verification's analysis also estimates the impedance course of its page: one
// estimate per sample, the dearest part of the analysis, and no value depends on it.
enum class Course { kMake, kSkip };

// Analyses the prepared segment at f and writes the frequency's results into values
// (resistances, reactances, breathing frequency, blocking and coughing rates, cycle counts)
// and the correction applied into values.CorrectionType. f must lie between
// kLowestFrequency and kHighestFrequency. For a verification also returns the
// per-window impedance course for its page, unless `course` skips it.
Result<std::optional<FrequencyAnalysis>> fotAnalysis(const PreparedSegment& segment,
                                                     model::FotValues& values, int64_t f,
                                                     bool isVerification,
                                                     const Corrections& corrections,
                                                     Course course = Course::kMake);

}  // namespace pyra::fot
