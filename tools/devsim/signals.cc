#include "devsim/signals.h"

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <random>

namespace pyra::devsim {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kPaPerKpa = 1000;

}  // namespace

std::complex<double> LoadImpedance(const Load& load, double hz) {
  const double w = kTwoPi * hz;
  double reactance = w * load.Inertance;
  if (load.Compliance > 0) reactance -= 1 / (w * load.Compliance);
  return {load.Resistance, reactance};
}

std::vector<Tone> Tones(const std::vector<int64_t>& frequencies, double amplitude, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Tone> out;
  for (int64_t f : frequencies) {
    double phase = 0;
    if (frequencies.size() > 1) phase = kTwoPi * static_cast<double>(random()) / 4294967296.0;
    out.push_back({f, amplitude, phase});
  }
  return out;
}

std::vector<double> SampleTimes(double start_ms, double duration_s, double period_ms) {
  std::vector<double> out;
  if (!(period_ms > 0)) return out;
  const double end = start_ms + duration_s * 1000;
  for (int64_t k = 0;; ++k) {
    const double t = std::round((start_ms + static_cast<double>(k) * period_ms) * 2) / 2;
    if (!(t < end)) break;
    out.push_back(t);
  }
  return out;
}

Segment OscillationSegment(const std::vector<double>& times, double start_ms, const Load& load,
                           const std::vector<Tone>& tones, const Breathing* breathing) {
  std::vector<std::complex<double>> z;
  for (const Tone& tone : tones) z.push_back(LoadImpedance(load, static_cast<double>(tone.Hz)));
  Segment s;
  for (double t_ms : times) {
    const double t = (t_ms - start_ms) / 1000;
    double flow = 0;
    double pressure = 0;  // kPa
    for (size_t k = 0; k < tones.size(); ++k) {
      const double theta = kTwoPi * static_cast<double>(tones[k].Hz) * t + tones[k].Phase;
      // Im(Z * A e^(i theta)) beside Im(A e^(i theta)): the pressure answer to the flow.
      flow += tones[k].Amplitude * std::sin(theta);
      pressure += tones[k].Amplitude * (z[k].real() * std::sin(theta) + z[k].imag() * std::cos(theta));
    }
    if (breathing != nullptr) {
      const double q = std::numbers::pi * breathing->TidalVolume * breathing->Hz *
                       std::sin(kTwoPi * breathing->Hz * t);
      flow += q;
      pressure -= breathing->DeviceResistance * q;
    }
    s.TimeMs.push_back(t_ms);
    s.Flow.push_back(flow);
    s.Pressure.push_back(pressure * kPaPerKpa);
  }
  return s;
}

Phase Pause(double seconds) { return {Phase::Kind::kPause, seconds, 0, 0, 0, 0}; }

Phase HalfSine(double volume, double seconds) {
  return {Phase::Kind::kHalfSine, seconds, volume, 0, 0, 0};
}

Result<Phase> ForcedExpiration(double fvc, double pef, double seconds, double rise) {
  // Expired volume: pef * rise / 2 during the rise, pef * tau * (1 - exp(-L / tau)) after it.
  const double decay = fvc / pef - rise / 2;
  const double l = seconds - rise;
  if (!(fvc > 0 && pef > 0 && rise > 0 && l > 0 && decay > 0 && decay < l)) {
    return Error(fmt::format(
        "no forced expiration of {} l with a peak flow of {} l/s fits in {} s", fvc, pef,
        seconds));
  }
  double lo = 0;
  double hi = decay * 1e6 + l;
  for (int i = 0; i < 300; ++i) {
    const double tau = (lo + hi) / 2;
    if (tau * -std::expm1(-l / tau) < decay) {
      lo = tau;
    } else {
      hi = tau;
    }
  }
  return Phase{Phase::Kind::kForced, seconds, -fvc, pef, rise, (lo + hi) / 2};
}

double FlowProfile::Seconds() const {
  double total = 0;
  for (const Phase& p : Phases) total += p.Seconds;
  return total;
}

double FlowProfile::FlowAt(double seconds) const {
  double start = 0;
  for (const Phase& p : Phases) {
    if (seconds < start + p.Seconds) {
      const double t = seconds - start;
      switch (p.kind) {
        case Phase::Kind::kPause:
          return 0;
        case Phase::Kind::kHalfSine:
          return p.Volume * std::numbers::pi / (2 * p.Seconds) *
                 std::sin(std::numbers::pi * t / p.Seconds);
        case Phase::Kind::kForced: {
          if (t < p.Rise) {
            const double s = std::sin(std::numbers::pi * t / (2 * p.Rise));
            return -p.Peak * s * s;
          }
          return -p.Peak * std::exp(-(t - p.Rise) / p.Tau);
        }
      }
    }
    start += p.Seconds;
  }
  return 0;
}

Segment ProfileSegment(const FlowProfile& profile, const std::vector<double>& times,
                       double start_ms, double device_resistance) {
  Segment s;
  for (double t_ms : times) {
    const double q = profile.FlowAt((t_ms - start_ms) / 1000);
    s.TimeMs.push_back(t_ms);
    s.Flow.push_back(q);
    s.Pressure.push_back(-device_resistance * q * kPaPerKpa);
  }
  return s;
}

}  // namespace pyra::devsim
