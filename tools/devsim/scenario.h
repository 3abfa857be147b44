#pragma once

// Complete simulated visits: the POST body of a visit (VisitInput) holding one recorded
// item whose data packet carries chosen physical signals, the matching calibration record,
// and what the service's decoding and calibration must give back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "devsim/calib_record.h"
#include "devsim/calibration.h"
#include "devsim/packet.h"
#include "devsim/signals.h"
#include "json/types.h"
#include "model/patient.h"
#include "model/transformed_data.h"
#include "model/visit.h"

namespace pyra::devsim {

// The single-frequency excitations and the pseudo-random-noise frequency list.
inline const std::vector<int64_t> kSingleFrequencies = {5, 10, 20};
inline const std::vector<int64_t> kNoiseFrequencies = {5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

struct Device {
  std::string Serial = "ZUNO-VUB-999999";
  std::string MoqSerial = "ZUNO-MOQ-999999";
  devsim::Sensors Sensors;
  std::string CmdId = "011";
  // The device's raw sample period is not fixed; the service must not assume one.
  double SamplePeriodMs = 5;
};

// The measured environment of the item.
struct Conditions {
  int64_t BarometricPressure = 1013;  // mbar
  double Temperature = 22;            // Celsius
  std::optional<double> Humidity = 45;
};

model::Patient DefaultPatient();

struct Common {
  devsim::Device Device;
  devsim::Conditions Conditions;
  devsim::Calibration Calibration = IdentityCalibration();
  std::string VisitId;  // empty: a new random UUID
  std::string ItemId;   // empty: a new random UUID
  Time Now;             // zero: the current time
  model::Patient Patient = DefaultPatient();
  std::string Locale = "en-us";
  uint32_t Seed = 1;
  // The reference load written into the calibration record when the scenario has none.
  Load ReferenceLoad;
};

struct FotVerificationOptions {
  devsim::Load Load;
  bool PseudoRandomNoise = false;
  std::vector<int64_t> Frequencies;  // empty: kSingleFrequencies or kNoiseFrequencies
  double FlowAmplitude = 0;          // per tone, l/s; 0: 0.2 single, 0.06 noise
  double SegmentSeconds = 16;
  int NoiseSegments = 1;
};

struct FotPatientOptions {
  // An adult's respiratory system: R 0.3 kPa·s/l, X5 about -0.1 kPa·s/l, resonance near
  // 10 Hz, so the trials are usable as a real patient's would be.
  devsim::Load Airway{0.3, 0.001, 0.24};
  devsim::Breathing Breathing;
  bool PseudoRandomNoise = false;
  std::vector<int64_t> Frequencies;
  double FlowAmplitude = 0;  // 0: 0.15 single, 0.05 noise
  double SegmentSeconds = 20;
  int NoiseSegments = 1;
  bool Post = false;
};

struct SpiroPatientOptions {
  double Fvc = 4.5;  // l
  double Pef = 9;    // l/s
  // The volume expired in the first second from the back-extrapolated time zero; absent,
  // what a single exponential decay of the chosen FVC and PEF gives.
  std::optional<double> Fev1;
  double ExpirationSeconds = 6;
  double TidalVolume = 0.5;
  // kPa·s/l: a screen well below the 50 Pa·s/l a manoeuvre may meet to be acceptable.
  double DeviceResistance = 0.03;
  bool Post = false;
  // The lung volumes above are at body conditions. The expired air reaches the device still
  // warm and saturated, the inspired air is room air: with this set, every inspiration
  // measures only 1/BTPS of the lung volume it fills (the measured humidity is needed).
  bool RoomAirInspiration = false;
};

struct SyringeOptions {
  double Volume = 3;  // l
  // In-and-out stroke pairs; six each way are the least a verification can pass with.
  int Strokes = 6;
  // The seconds each stroke takes, in turn: slow, medium and fast pairs.
  std::vector<double> StrokeSeconds = {0.8, 1.5, 3};
  double DeviceResistance = 0.05;
};

struct Simulation {
  model::VisitInput Visit;
  std::string CalibrationRecord;  // the device's calibration record, JSON
  std::vector<Segment> Expected;  // per segment: decoded time (ms), flow (l/s), pressure (Pa)
  model::SensorLimits Limits;
  json::List<json::List<int64_t>> Frequencies;  // per segment, ascending
};

Result<Simulation> SimulateFotVerification(const Common& common,
                                           const FotVerificationOptions& options);
Result<Simulation> SimulateFotPatient(const Common& common, const FotPatientOptions& options);
Result<Simulation> SimulateSpiroPatient(const Common& common, const SpiroPatientOptions& options);
Result<Simulation> SimulateSyringe(const Common& common, const SyringeOptions& options);

// The flow course of the spirometry patient: tidal breathing, a full inspiration, the
// forced expiration, a full inspiration, back to tidal level.
// `inspired` scales the volume of every inspiration (1 / BTPS for room air).
Result<FlowProfile> SpiroPatientProfile(const SpiroPatientOptions& options, double inspired = 1);
FlowProfile SyringeProfile(const SyringeOptions& options);

}  // namespace pyra::devsim
