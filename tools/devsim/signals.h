#pragma once

// Physical signals of the simulated recordings. Flow in l/s (inspiration positive,
// expiration negative), pressure in Pa, impedance in kPa·s/l, time in ms.

#include <complex>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "devsim/packet.h"

namespace pyra::devsim {

// A test load or a resistor-like airway: Z(f) = R + Rp 5/f + j (2 pi f I - 1 / (2 pi f C)).
struct Load {
  double Resistance = 1.5;  // kPa·s/l
  double Inertance = 0;     // kPa·s²/l
  double Compliance = 0;    // l/kPa; 0 means none (no capacitive term)
  // Resistance added at 5 Hz and falling as 1/f above it, as the small airways add it: a
  // peripheral obstruction shows it as R5 above R20.
  double PeripheralResistance = 0;  // kPa·s/l
};

std::complex<double> LoadImpedance(const Load& load, double hz);

// One sinusoidal component of the oscillation flow: amplitude * sin(2 pi f t + phase).
struct Tone {
  int64_t Hz = 0;
  double Amplitude = 0;  // l/s
  double Phase = 0;      // rad
};

// The tones of `frequencies`, all of one amplitude; phases 0 for a single tone, otherwise
// spread pseudo-randomly from `seed` (the generator's raw output is fixed by the standard,
// so every build makes the same signal).
std::vector<Tone> Tones(const std::vector<int64_t>& frequencies, double amplitude, uint32_t seed);

// Quiet breathing through the device: a sine of the tidal volume per half cycle; the mouth
// pressure is the flow across the device's resistance, opposite in sign.
struct Breathing {
  double Hz = 0.25;
  double TidalVolume = 0.6;        // l
  double DeviceResistance = 0.05;  // kPa·s/l
};

// Times from start_ms every period_ms while below start_ms + duration_s, each on a whole
// 0.5 ms tick (the device clock's resolution).
std::vector<double> SampleTimes(double start_ms, double duration_s, double period_ms);

// The oscillation flow (plus breathing when given) and the pressure that `load` answers the
// tones with; the signals start at start_ms with phase 0.
Segment OscillationSegment(const std::vector<double>& times, double start_ms, const Load& load,
                           const std::vector<Tone>& tones, const Breathing* breathing);

// The saturation pressure of water vapour (Pa): over liquid water above 0 C (W. Wagner and
// A. Pruss 2002), over ice at 0 C and below (W. Wagner et al. 2011).
double SaturationVapourPressure(double celsius);

// The factor by which room air (celsius, mbar, relative humidity in percent) expands once
// inside the lungs, at 37 C and saturated with water vapour.
double BodyConditionsFactor(double celsius, double mbar, double humidity);

// A flow course played phase after phase.
struct Phase {
  enum class Kind { kPause, kHalfSine, kForced };
  Kind kind = Kind::kPause;
  double Seconds = 0;
  double Volume = 0;  // l moved, signed (inspiration positive)
  double Peak = 0;    // forced expiration: peak flow, l/s (positive)
  double Rise = 0;    // forced expiration: seconds to the peak
  double Tau = 0;     // forced expiration: decay time constant, s
  // Forced expiration: from this many seconds into the phase on (0: never) the flow decays
  // with the time constant Tau2 instead.
  double Knee = 0;
  double Tau2 = 0;
};

Phase Pause(double seconds);
// volume * pi / (2 T) * sin(pi t / T): moves exactly `volume` in T seconds.
Phase HalfSine(double volume, double seconds);
// A sin² rise to -pef in `rise` seconds, then an exponential decay whose time constant is
// chosen so that exactly `fvc` is expired within `seconds`.
Result<Phase> ForcedExpiration(double fvc, double pef, double seconds, double rise = 0.1);
// The same with a chosen FEV1: the volume expired by time zero + 1 s, time zero lying
// half-way up the rise (where the tangent at the peak meets the start volume). The decay
// changes its time constant at that moment so that exactly `fvc` is expired in `seconds`.
Result<Phase> ForcedExpiration(double fvc, double pef, double fev1, double seconds, double rise);

struct FlowProfile {
  std::vector<Phase> Phases;
  double Seconds() const;
  double FlowAt(double seconds) const;
};

// The profile's flow at the given times (from start_ms on) and the mouth pressure across
// the device's resistance (kPa·s/l), opposite in sign to the flow.
Segment ProfileSegment(const FlowProfile& profile, const std::vector<double>& times,
                       double start_ms, double device_resistance);

}  // namespace pyra::devsim
