#pragma once

// Calibrated FOT signals of known physics, built directly: an oscillating flow through a
// load of known resistance, inertance and compliance, optionally with slow breathing through
// a resistor, sampled the way a device delivers them (time in ms, pressure in Pa, flow in
// l/s).

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "model/item_output.h"

namespace pyra::fot::testing {

inline constexpr double kPi = std::numbers::pi;

// Z(f) = R + j (2 pi f I - 1 / (2 pi f C)); C = 0 means no compliance term.
struct Load {
  double r = 0.3;  // kPa*s/l
  double i = 0;    // kPa*s^2/l
  double c = 0;    // l/kPa
  std::complex<double> z(double f) const {
    const double w = 2 * kPi * f;
    return {r, w * i - (c > 0 ? 1 / (w * c) : 0)};
  }
};

struct SegmentPlan {
  std::vector<int64_t> frequencies;  // oscillation tones, one per frequency
  double seconds = 10;
  double flowAmplitude = 0.2;  // l/s per tone
  Load load;
  double breathingAmplitude = 0;     // l/s, through breathingResistance
  double breathingFreq = 0.25;       // Hz
  double breathingResistance = 0.3;  // kPa*s/l
  double sampleMs = 2.5;             // raw sampling interval
  double startMs = 1000;
};

struct Segment {
  std::vector<double> time, flow, pressure;
};

inline Segment makeSegment(const SegmentPlan& s) {
  Segment out;
  const size_t count = static_cast<size_t>(s.seconds * 1000 / s.sampleMs) + 1;
  for (size_t k = 0; k < count; ++k) {
    const double t = static_cast<double>(k) * s.sampleMs / 1000;  // s
    double q = 0, p = 0;
    for (size_t j = 0; j < s.frequencies.size(); ++j) {
      const double f = static_cast<double>(s.frequencies[j]);
      const double phase = 0.7 * static_cast<double>(j * j);  // spreads the tones' peaks
      const std::complex<double> z = s.load.z(f);
      q += s.flowAmplitude * std::sin(2 * kPi * f * t + phase);
      p += std::abs(z) * s.flowAmplitude * std::sin(2 * kPi * f * t + phase + std::arg(z));
    }
    const double breath = s.breathingAmplitude * std::sin(2 * kPi * s.breathingFreq * t);
    q += breath;
    p += s.breathingResistance * breath;
    out.time.push_back(s.startMs + static_cast<double>(k) * s.sampleMs);
    out.flow.push_back(q);
    out.pressure.push_back(1000 * p);  // Pa
  }
  return out;
}

inline void addSegment(model::FotTransformedData& d, const Segment& s,
                       std::vector<int64_t> frequencies) {
  d.Time.push_back(json::List<double>(s.time));
  d.Flow.push_back(json::List<double>(s.flow));
  d.Pressure.push_back(json::List<double>(s.pressure));
  d.Frequencies.push_back(json::List<int64_t>(std::move(frequencies)));
}

inline model::VerificationOutput verification(const std::vector<SegmentPlan>& plans) {
  model::VerificationOutput v;
  v.ID = "item-v";
  v.Vub.Serial = "ZUNO-VUB-000176";
  v.Mode.IsOscillometry = true;
  for (const SegmentPlan& s : plans)
    addSegment(v.Parameters.Fot.TransformedData, makeSegment(s), s.frequencies);
  return v;
}

inline model::MeasurementOutput measurement(const std::vector<SegmentPlan>& plans) {
  model::MeasurementOutput m;
  m.ID = "item-m";
  m.Vub.Serial = "ZUNO-VUB-000176";
  m.Mode.IsOscillometry = true;
  for (const SegmentPlan& s : plans)
    addSegment(m.Parameters.Fot.TransformedData, makeSegment(s), s.frequencies);
  return m;
}

}  // namespace pyra::fot::testing
