/*
 * Builds the synthetic input that the diagnostics tests share. Verification makes one segment per
 * frequency list through Segment and attaches an Analysis per frequency, while Item supplies the
 * serial and ID found in page names.
 */
#pragma once

// Segments shaped like the resampled FOT verifications: 5 ms grid, pressure in kPa as a sum
// of stimulus sines, flow as slow breathing.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "analysis/fot_diagnostics/fot_diagnostics.h"
#include "analysis/numeric/time_series.h"
#include "model/item_output.h"

namespace pyra::fot_diagnostics::testing {

inline constexpr double kStepMs = 5;

inline double sine(double hz, double ms) { return std::sin(2 * std::numbers::pi * hz * ms / 1000); }

inline numeric::TimeSeries Segment(size_t samples, const std::vector<int64_t>& frequencies,
                                   double amplitude) {
  numeric::TimeSeries s;
  for (size_t i = 0; i < samples; ++i) {
    const double t = kStepMs * static_cast<double>(i);
    double p = 0;
    for (int64_t f : frequencies) p += amplitude * sine(static_cast<double>(f), t);
    s.Time.push_back(t);
    s.Pressure.push_back(p);
    // A hundredth of the pressure rides on the breathing, so the stimulus frequencies are present
    // in the flow too.
    s.Flow.push_back(0.3 * sine(0.25, t) + 0.01 * p);
  }
  return s;
}

// The usable range and impedance course of a verification: zeros where no window fits.
inline FrequencyDiagnostics Analysis(const numeric::TimeSeries& s, int64_t frequency) {
  FrequencyDiagnostics a;
  a.Frequency = frequency;
  // Signed, so n - tail goes below zero for short signals instead of wrapping. 2000 samples give
  // the range {40, 1850}; below 190 samples the range is reversed.
  const int64_t n = static_cast<int64_t>(s.Time.size()), half = 40, tail = 150;
  a.Ranges = {{half, n - tail}};
  for (int64_t i = 0; i < n; ++i) {
    const bool inside = i >= half && i < n - tail;
    a.Resistance.push_back(inside ? 0.3 : 0);
    a.Reactance.push_back(inside ? -0.05 : 0);
    a.ImpedanceMagnitude.push_back(inside ? std::hypot(0.3, -0.05) : 0);
  }
  return a;
}

inline std::vector<SegmentDiagnostics> Verification(
    size_t samples, const std::vector<std::vector<int64_t>>& frequency_lists) {
  std::vector<SegmentDiagnostics> segments;
  for (const auto& list : frequency_lists) {
    SegmentDiagnostics d;
    // Sharing 0.1 kPa among the sines keeps their sum within 0.1 and so inside the 0.15 kPa
    // bounds.
    d.Signal = Segment(samples, list, 0.1 / static_cast<double>(list.size()));
    for (int64_t f : list) d.Analyses.push_back(Analysis(d.Signal, f));
    segments.push_back(std::move(d));
  }
  return segments;
}

inline model::VerificationOutput Item() {
  model::VerificationOutput item;
  item.Vub.Serial = "PYRA00000000042";
  item.ID = "item-7";
  return item;
}

}  // namespace pyra::fot_diagnostics::testing
