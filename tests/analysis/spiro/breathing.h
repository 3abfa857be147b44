#pragma once

// Recordings built from breathing phases whose flow and volume are known in closed form, so
// the analysis can be checked against the physics instead of against itself. Flow in l/s
// (expiration negative), volume in litres, phase times in seconds, samples every dt ms.

#include <cmath>
#include <functional>
#include <vector>

#include "model/transformed_data.h"

namespace pyra::spiro::testing {

struct Phase {
  double duration = 0;                   // s
  std::function<double(double)> flow;    // at t seconds into the phase
  std::function<double(double)> volume;  // the integral of flow from 0 to t
};

// A smooth hump moving volume v (positive: inspiration) in d seconds; flow peaks at 2v/d.
inline Phase Hump(double v, double d) {
  const double q = 2 * v / d;
  return {d, [=](double t) { return q * std::pow(std::sin(M_PI * t / d), 2); },
          [=](double t) { return q * (t / 2 - d / (4 * M_PI) * std::sin(2 * M_PI * t / d)); }};
}

inline Phase Rest(double d) {
  return {d, [](double) { return 0.0; }, [](double) { return 0.0; }};
}

// Tidal breathing, inspiration first: amplitude a (l/s), period p (s), whole cycles.
inline Phase Tidal(double a, double p, int cycles) {
  return {p * cycles, [=](double t) { return a * std::sin(2 * M_PI * t / p); },
          [=](double t) { return a * p / (2 * M_PI) * (1 - std::cos(2 * M_PI * t / p)); }};
}

// A forced expiration of volume fvc with peak flow pef: a rise over rise seconds, then a fast
// and a slow exponential decay (rates fast and slow per second) for length seconds, after
// which the flow stops. The mix of the two decays is chosen so that the whole phase expires
// exactly fvc.
struct Forced {
  double fvc = 4.0;
  double pef = 8.0;
  double rise = 0.08;
  double length = 6.0;  // of the decay
  double fast = 8.0;
  double slow = 2.0;

  double share() const {  // of the fast decay
    const double a1 = (1 - std::exp(-fast * length)) / fast;
    const double a2 = (1 - std::exp(-slow * length)) / slow;
    return (fvc / pef - rise / 2 - a2) / (a1 - a2);
  }
  // Expired volume (positive) and flow magnitude at t seconds into the phase.
  double expired(double t) const {
    if (t <= rise) return pef * (t / 2 - rise / (2 * M_PI) * std::sin(M_PI * t / rise));
    const double x = std::min(t, rise + length) - rise, s = share();
    return pef * (rise / 2 + s * (1 - std::exp(-fast * x)) / fast +
                  (1 - s) * (1 - std::exp(-slow * x)) / slow);
  }
  double magnitude(double t) const {
    if (t <= rise) return pef * std::pow(std::sin(M_PI * t / (2 * rise)), 2);
    if (t >= rise + length) return 0;
    const double x = t - rise, s = share();
    return pef * (s * std::exp(-fast * x) + (1 - s) * std::exp(-slow * x));
  }
  // The time at which expired() reaches v, by bisection.
  double timeOf(double v) const {
    double lo = 0, hi = rise + length;
    for (int i = 0; i < 200; ++i) {
      const double mid = (lo + hi) / 2;
      (expired(mid) < v ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
  }
  Phase phase() const {
    const Forced f = *this;
    return {rise + length, [f](double t) { return -f.magnitude(t); },
            [f](double t) { return -f.expired(t); }};
  }
};

class Recording {
 public:
  explicit Recording(double dt_ms = 5) : dt_(dt_ms) {}

  // Appends a phase; returns its start time in seconds.
  double Add(Phase p) {
    const double start = end_;
    phases_.push_back({start, std::move(p)});
    end_ += phases_.back().phase.duration;
    return start;
  }
  double end() const { return end_; }
  double dt() const { return dt_; }
  size_t size() const { return static_cast<size_t>(std::floor(end_ * 1000 / dt_ + 1e-9)) + 1; }
  double timeOf(size_t i) const { return static_cast<double>(i) * dt_; }  // ms
  size_t sampleAt(double seconds) const {
    return static_cast<size_t>(std::llround(seconds * 1000 / dt_));
  }

  double FlowAt(double t) const {
    const Entry& e = at(t);
    return e.phase.flow(std::min(t - e.start, e.phase.duration));
  }
  // Volume since the start of the recording.
  double VolumeAt(double t) const {
    double v = 0;
    for (const Entry& e : phases_) {
      if (t < e.start + e.phase.duration || &e == &phases_.back()) {
        return v + e.phase.volume(std::min(std::max(t - e.start, 0.0), e.phase.duration));
      }
      v += e.phase.volume(e.phase.duration);
    }
    return v;
  }

  // The calibrated segment; pressure is resistance(flow).
  model::SpiroTransformedData Data(const std::function<double(double)>& pressure = {},
                                   double flow_quantum = 0) const {
    std::vector<double> time, flow, pres;
    for (size_t i = 0; i < size(); ++i) {
      time.push_back(timeOf(i));
      double f = FlowAt(timeOf(i) / 1000);
      if (flow_quantum > 0) f = std::round(f / flow_quantum) * flow_quantum;
      flow.push_back(f);
      pres.push_back(pressure ? pressure(f) : 0.0);
    }
    model::SpiroTransformedData d;
    d.Time = {json::List<double>(time)};
    d.Flow = {json::List<double>(flow)};
    d.Pressure = {json::List<double>(pres)};
    return d;
  }

 private:
  struct Entry {
    double start;
    Phase phase;
  };
  const Entry& at(double t) const {
    for (const Entry& e : phases_) {
      if (t < e.start + e.phase.duration) return e;
    }
    return phases_.back();
  }

  double dt_;
  double end_ = 0;
  std::vector<Entry> phases_;
};

}  // namespace pyra::spiro::testing
