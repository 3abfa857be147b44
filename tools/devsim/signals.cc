/*
 * Calculates the flow and pressure signals that the scenarios record. For oscillometry, tones with
 * chosen phases are summed and each is answered by the load's impedance at its frequency, with
 * breathing optionally laid over them. For spirometry, a profile of consecutive phases is built
 * from volumes and durations and then sampled. Both paths take their times from the caller, return
 * pressure in Pa although the resistances are per kPa, and count inspiration as positive flow.
 */
#include "devsim/signals.h"

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <random>

namespace pyra::devsim {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kPaPerKpa = 1000;

// The t > 0 with t * (1 - exp(-length / t)) = v, for 0 < v < length: the time constant of an
// exponential decay from a flow of 1 that moves v in `length` seconds.
double decayConstant(double v, double length) {
  double lo = 0;
  double hi = v * 1e6 + length;
  // Bisection works because the left-hand side rises steadily with t, from 0 towards length. 300
  // halvings go beyond the resolution of a double, so no tolerance is needed.
  for (int i = 0; i < 300; ++i) {
    const double tau = (lo + hi) / 2;
    // expm1 keeps its precision when tau is much larger than length, where 1 - exp(...) would
    // cancel to almost nothing.
    if (tau * -std::expm1(-length / tau) < v) {
      lo = tau;
    } else {
      hi = tau;
    }
  }
  return (lo + hi) / 2;
}

}  // namespace

std::complex<double> LoadImpedance(const Load& load, double hz) {
  const double w = kTwoPi * hz;
  // Inertance raises the reactance and compliance lowers it: 0.001 and 0.24 at 5 Hz give 0.031 -
  // 0.133, about -0.10. A compliance of 0 leaves the elastic term out.
  double reactance = w * load.Inertance;
  if (load.Compliance > 0) reactance -= 1 / (w * load.Compliance);
  // The peripheral part counts fully at 5 Hz and falls with frequency, to a quarter at 20 Hz. The
  // frequency must not be 0.
  return {load.Resistance + load.PeripheralResistance * 5 / hz, reactance};
}

std::vector<Tone> Tones(const std::vector<int64_t>& frequencies, double amplitude, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Tone> out;
  for (int64_t f : frequencies) {
    double phase = 0;
    // A lone tone starts at phase 0. Several tones get random phases so that their peaks do not
    // all coincide. Dividing the 32-bit draw by 2^32 keeps the phase below a full turn, and the
    // raw generator output is the same on every platform.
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
    // Each time is calculated from k rather than by adding periods, so rounding errors do not
    // build up. A period of 1.3 ms gives 0, 1.5, 2.5 and 4 ms. Periods below 0.5 ms eventually
    // repeat a time, which EncodePacket refuses.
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
      pressure +=
          tones[k].Amplitude * (z[k].real() * std::sin(theta) + z[k].imag() * std::cos(theta));
    }
    if (breathing != nullptr) {
      // This amplitude makes each half cycle move exactly one tidal volume, since the positive
      // half of the sine has an area of 1 / (pi * Hz). Breathing starts with an inspiration.
      const double q = std::numbers::pi * breathing->TidalVolume * breathing->Hz *
                       std::sin(kTwoPi * breathing->Hz * t);
      flow += q;
      // Breathing is driven from the patient's side, so drawing air in through the device lowers
      // the pressure; the tones act the other way round.
      pressure -= breathing->DeviceResistance * q;
    }
    s.TimeMs.push_back(t_ms);
    s.Flow.push_back(flow);
    s.Pressure.push_back(pressure * kPaPerKpa);
  }
  return s;
}

double SaturationVapourPressure(double celsius) {
  const double t = celsius + 273.15;
  // Water has one curve above freezing and ice another, used from 0 degrees downwards. Both
  // results are in Pa, about 6280 at 37 degrees.
  if (celsius > 0) {
    constexpr double kTc = 647.096, kPc = 22.064e6;
    const double x = 1 - t / kTc;
    const double sum = -7.85951783 * x + 1.84408259 * std::pow(x, 1.5) -
                       11.7866497 * std::pow(x, 3) + 22.6807411 * std::pow(x, 3.5) -
                       15.9618719 * std::pow(x, 4) + 1.80122502 * std::pow(x, 7.5);
    return kPc * std::exp(kTc / t * sum);
  }
  constexpr double kTt = 273.16, kPt = 611.657;
  const double th = t / kTt;
  const double sum = -21.2144006 * std::pow(th, 0.00333333333) +
                     27.3203819 * std::pow(th, 1.20666667) - 6.1059813 * std::pow(th, 1.70333333);
  return kPt * std::exp(sum / th);
}

double BodyConditionsFactor(double celsius, double mbar, double humidity) {
  // Charles for the warming, Dalton for the water vapour taken up.
  const double p = mbar * 100;
  return (37 + 273.15) / (celsius + 273.15) *
         (p - humidity / 100 * SaturationVapourPressure(celsius)) /
         (p - SaturationVapourPressure(37));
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
    return Error(fmt::format("no forced expiration of {} l with a peak flow of {} l/s fits in {} s",
                             fvc, pef, seconds));
  }
  return Phase{Phase::Kind::kForced, seconds, -fvc, pef, rise, decayConstant(decay, l)};
}

Result<Phase> ForcedExpiration(double fvc, double pef, double fev1, double seconds, double rise) {
  // Back-extrapolation puts time zero at half the rise, because the rise moves as much as peak
  // flow would in its second half. One second later, at 1.05 s for a rise of 0.1 s, the first
  // decay must have reached the FEV1.
  const double knee = rise / 2 + 1;
  const double first = knee - rise;    // seconds of the first decay
  const double last = seconds - knee;  // seconds of the second
  const double rise_volume = pef * rise / 2;
  auto refuse = [&] {
    return Error(
        fmt::format("no forced expiration of {} l with an FEV1 of {} l and a peak "
                    "flow of {} l/s fits in {} s",
                    fvc, fev1, pef, seconds));
  };
  if (!(pef > 0 && rise > 0 && first > 0 && last > 0)) return refuse();
  // Decaying from the peak, the first second after time zero moves less than the peak flow
  // would, and the rest less than the flow at the knee would.
  const double v1 = (fev1 - rise_volume) / pef;
  if (!(v1 > 0 && v1 < first)) return refuse();
  const double tau = decayConstant(v1, first);
  const double knee_flow = pef * std::exp(-first / tau);
  // The second decay starts from the flow the first one ends with, so the curve has no jump. An
  // FEV1 equal to the vital capacity leaves 0 here and is refused.
  const double v2 = (fvc - fev1) / knee_flow;
  if (!(v2 > 0 && v2 < last)) return refuse();
  Phase p{Phase::Kind::kForced, seconds, -fvc, pef, rise, tau};
  p.Knee = knee;
  p.Tau2 = decayConstant(v2, last);
  return p;
}

double FlowProfile::Seconds() const {
  double total = 0;
  for (const Phase& p : Phases) total += p.Seconds;
  return total;
}

double FlowProfile::FlowAt(double seconds) const {
  double start = 0;
  for (const Phase& p : Phases) {
    // A boundary belongs to the phase that begins there, and past the last phase the flow is 0.
    if (seconds < start + p.Seconds) {
      const double t = seconds - start;
      switch (p.kind) {
        case Phase::Kind::kPause: return 0;
        case Phase::Kind::kHalfSine:
          // The factor in front is the peak flow that makes the area equal Volume: 3 l in 0.8 s
          // peaks at about 5.9 l/s. The sign of Volume gives the direction.
          return p.Volume * std::numbers::pi / (2 * p.Seconds) *
                 std::sin(std::numbers::pi * t / p.Seconds);
        case Phase::Kind::kForced: {
          if (t < p.Rise) {
            // The squared sine leaves zero smoothly and reaches Peak exactly where the decay takes
            // over; its mean of one half gives the rise volume that ForcedExpiration assumes.
            const double s = std::sin(std::numbers::pi * t / (2 * p.Rise));
            return -p.Peak * s * s;
          }
          if (p.Knee > 0 && t >= p.Knee) {
            return -p.Peak * std::exp(-(p.Knee - p.Rise) / p.Tau) *
                   std::exp(-(t - p.Knee) / p.Tau2);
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
    // Expiration, being negative flow, gives positive pressure: -9 l/s through 0.03 kPa·s/l is 270
    // Pa.
    s.Pressure.push_back(-device_resistance * q * kPaPerKpa);
  }
  return s;
}

}  // namespace pyra::devsim
