/*
 * Builds a whole simulated visit from a few options. Each Simulate function chooses the mode,
 * synthesises a Recording and picks the reference impedances, then hands the Item to simulate,
 * which encodes the packet, writes the calibration record and fills the visit. Oscillometry
 * recordings have one segment per frequency list, while spirometry recordings are a single segment
 * sampled from a flow profile. Randomness comes only from the seed and from generated ids, and the
 * clock is read only when no time is given, so fixing these makes a run repeatable.
 */
#include "devsim/scenario.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/uuid.h"
#include "model/item.h"

namespace pyra::devsim {

namespace {

// The device clock runs on between segments.
constexpr double kSegmentGapMs = 1000;

// What a scenario hands to simulate. Frequencies and Amplitudes run parallel to Segments for
// oscillometry and are left at their defaults for spirometry. Seconds is the span used for the
// start and end stamps, not a count of samples.
struct Recording {
  std::vector<Segment> Segments;
  json::List<json::List<int64_t>> Frequencies;
  json::List<json::List<int64_t>> Amplitudes;
  double Seconds = 0;
};

// Verification decides which half of the visit simulate fills; References end up only in the
// calibration record and do not influence the signals.
struct Item {
  bool Verification = false;
  model::MeasurementMode Mode;
  devsim::Recording Recording;
  ImpedanceReferences References;
};

model::Sensor sensor(const char* type, int64_t scale, double temperature) {
  model::Sensor s;
  s.ProductNumber = std::string("SIM-") + type;
  s.ScaleFactoreDifferentialPressure = scale;
  s.Serial = std::string("SIM-") + type + "-0001";
  s.Temperature = {"CELCIUS", temperature};
  s.Type = type;
  return s;
}

Time plusSeconds(Time t, double seconds) {
  // Rounding down keeps the fraction non-negative for negative offsets too: -7.25 s becomes -8 s
  // plus 0.75 s. The nanoseconds then only ever carry upwards, including when the fraction itself
  // rounds to a full second.
  const double whole = std::floor(seconds);
  t.seconds += static_cast<int64_t>(whole);
  int64_t nanos = t.nanos + std::llround((seconds - whole) * 1e9);
  t.seconds += nanos / 1000000000;
  t.nanos = static_cast<int32_t>(nanos % 1000000000);
  return t;
}

model::Vub vub(const Common& c, const Packet& packet, const model::MeasurementMode& mode,
               Time start, double seconds) {
  model::Vub v;
  v.Serial = c.Device.Serial;
  v.Ble.RuxoVersion = "1";
  v.Ble.Mac = "02:00:00:00:99:01";
  v.Ble.Rssi = -58;
  model::BleRaw raw;
  raw.CmdID = c.Device.CmdId;
  // Both fields take the packet's one checksum, so the application and peripheral sides agree.
  raw.ChecksumApp = packet.Checksum;
  raw.ChecksumPeripheral = packet.Checksum;
  raw.CreatedAt = start;
  raw.EndedAt = plusSeconds(start, seconds);
  raw.Data = packet.Data;
  v.Ble.Raw = json::List<model::BleRaw>{raw};
  v.Medical.SpirometryEndCriteria = mode.IsSpirometry ? "DOUBLE_BEEP" : "";
  v.Technical.Battery = {false, false, "V", 3.9};
  v.Technical.ChargingSocket = {"V", 0};
  v.Technical.Firmware = {"devsim", "1.0.0"};
  v.Technical.FlowSensor = sensor("FS", c.Device.Sensors.FlowScale, c.Conditions.Temperature);
  v.Technical.PressureSensor =
      sensor("PS", c.Device.Sensors.PressureScale, c.Conditions.Temperature);
  v.Technical.Mode.IsMeasurement = true;
  v.Technical.Mode.IsOscillometry = mode.IsOscillometry;
  v.Technical.Mode.IsSpirometry = mode.IsSpirometry;
  return v;
}

model::Moq moq(const Common& c, const Item& item) {
  model::Moq m;
  // Spirometry uses no stimulus device, so its record stays at the default values.
  if (!item.Mode.IsOscillometry) return m;
  m.Serial = c.Device.MoqSerial;
  m.Ble.RuxoVersion = "1";
  m.Ble.Mac = "02:00:00:00:99:02";
  m.Ble.Rssi = -61;
  m.Medical.Amplitudes = item.Recording.Amplitudes;
  m.Medical.Frequencies = item.Recording.Frequencies;
  m.Technical.Battery = {false, false, "V", 15.8};
  m.Technical.Firmware = {"devsim", "1.0.0"};
  m.Technical.Mode.IsMeasurement = !item.Verification;
  m.Technical.Mode.IsOscillometry = true;
  m.Technical.Mode.IsVerification = item.Verification;
  return m;
}

// Everything that can fail runs first: the calibration check, the packet and the calibration
// record. The visit is assembled only once all three have succeeded, so an error never comes with
// a half-filled Simulation.
Result<Simulation> simulate(const Common& c, Item item) {
  PYRA_RETURN_IF_ERROR(CheckCalibration(c.Calibration));
  auto packet = EncodePacket(item.Recording.Segments, c.Calibration, c.Device.Sensors,
                             c.Conditions.BarometricPressure);
  if (!packet.ok()) return packet.error();
  auto record = CalibrationRecordJson(c.Calibration, c.Device.Serial, item.References);
  if (!record.ok()) return record.error();

  const Time now = c.Now.IsZero() ? Time::Now() : c.Now;
  // Places the recording so that it ended 5 s before now: a recording of 50.985 s starts 55.985 s
  // back, and vub adds the same length again for the end stamp.
  const Time start = plusSeconds(now, -item.Recording.Seconds - 5);
  const std::string visit_id = c.VisitId.empty() ? NewUuid() : c.VisitId;
  const std::string item_id = c.ItemId.empty() ? NewUuid() : c.ItemId;

  model::Environment environment;
  environment.BarometricPressure = {"mbar", false, c.Conditions.BarometricPressure};
  environment.Humidity = {"PERCENT", c.Conditions.Humidity};
  environment.Temperature = {"CELCIUS", c.Conditions.Temperature};
  // Doubled braces are literal ones in a format string, so the locale en-us gives
  // {"defaults":{"locale":"en-us"}}.
  model::TEV tev{"devsim", "simulation",
                 fmt::format(R"({{"defaults":{{"locale":"{}"}}}})", c.Locale), "1.0.0"};

  Simulation sim;
  model::VisitInput& v = sim.Visit;
  v.Auth.Signature = "devsim";
  v.CreatedAt = now;
  v.UpdatedAt = now;
  v.Customer = {"DE", "demo@clinic.example", false, "10115"};
  v.ID = visit_id;
  v.IsIncludeInterpretation = true;

  model::Vub device = vub(c, *packet, item.Mode, start, item.Recording.Seconds);
  model::Moq stimulus = moq(c, item);
  // Exactly one of Verification and Measurement is assigned, and only a measurement carries the
  // patient. The device records are moved in, so neither may be used after this branch.
  if (item.Verification) {
    model::Verification r;
    r.CreatedAt = now;
    r.UpdatedAt = now;
    r.Vub = std::move(device);
    r.Moq = std::move(stimulus);
    r.Environment = environment;
    r.ID = item_id;
    r.Mode = item.Mode;
    r.Os = R"({"name":"devsim"})";
    r.Tev = tev;
    v.Verification = std::move(r);
  } else {
    model::Measurement r;
    r.CreatedAt = now;
    r.UpdatedAt = now;
    r.Vub = std::move(device);
    r.Moq = std::move(stimulus);
    r.Environment = environment;
    r.ID = item_id;
    r.Mode = item.Mode;
    r.Patient = c.Patient;
    r.Os = R"({"name":"devsim"})";
    r.Tev = tev;
    v.Measurement = std::move(r);
  }
  sim.CalibrationRecord = std::move(*record);
  // Safe to move only now, since vub has already read the packet.
  sim.Expected = std::move(packet->Expected);
  sim.Limits = packet->Limits;
  sim.Frequencies = json::List<json::List<int64_t>>::Empty();
  for (const auto& f : item.Recording.Frequencies) {
    // Sorts a copy, so the stimulus record in the visit keeps the order in which the tones were
    // requested.
    json::List<int64_t> sorted = f;
    sorted.MarkMade();
    std::sort(sorted.begin(), sorted.end());
    sim.Frequencies.push_back(std::move(sorted));
  }
  return sim;
}

std::vector<ImpedancePoint> referencesOf(const Load& load, const std::vector<int64_t>& hz) {
  std::vector<ImpedancePoint> out;
  for (int64_t f : hz) {
    auto z = LoadImpedance(load, static_cast<double>(f));
    out.push_back({f, z.real(), z.imag()});
  }
  return out;
}

// The noise references also hold 10 and 20 Hz, as a real device's record does: the
// verification judges R5, R10 and R20 against them whatever the excitation.
ImpedanceReferences references(const Load& load) {
  std::vector<int64_t> noise = kNoiseFrequencies;
  for (int64_t hz : kSingleFrequencies) noise.push_back(hz);
  std::sort(noise.begin(), noise.end());
  // std::unique drops only neighbouring duplicates, hence the sort before it. The default lists
  // share 5 Hz, so 10 + 3 entries become 12.
  noise.erase(std::unique(noise.begin(), noise.end()), noise.end());
  return {referencesOf(load, kSingleFrequencies), referencesOf(load, noise)};
}

// One segment per frequency list, the clock running on across the gaps between them.
Recording oscillation(const Common& c, const Load& load, const Breathing* breathing,
                      const std::vector<std::vector<int64_t>>& lists, double amplitude,
                      double seconds) {
  Recording r;
  r.Frequencies = json::List<json::List<int64_t>>::Empty();
  r.Amplitudes = json::List<json::List<int64_t>>::Empty();
  double start = 0;
  for (size_t s = 0; s < lists.size(); ++s) {
    const auto times = SampleTimes(start, seconds, c.Device.SamplePeriodMs);
    // Each segment gets its own seed, so repeated noise segments hold the same tones with
    // different phases. The same common seed gives the same signal again.
    const auto tones = Tones(lists[s], amplitude, c.Seed + static_cast<uint32_t>(s));
    // Passing start as the zero of the signal makes tones and breathing begin afresh in every
    // segment, although the sample times run on.
    r.Segments.push_back(OscillationSegment(times, start, load, tones, breathing));
    r.Frequencies.push_back(json::List<int64_t>(lists[s]));
    // The stimulus record carries the amplitudes in ml/s; only their being non-zero counts.
    r.Amplitudes.push_back(json::List<int64_t>(std::vector<int64_t>(
        lists[s].size(), std::max<int64_t>(1, std::llround(amplitude * 1000)))));
    // The gap counts from the last sample, not from the nominal end: 16 s at 5 ms ends at 15995
    // ms, so the next segment starts at 16995 ms. Without samples the clock still advances by the
    // gap.
    start = (times.empty() ? start : times.back()) + kSegmentGapMs;
  }
  // Includes the gap added after the last segment, so the recording's end stamp lies after its
  // last sample.
  r.Seconds = start / 1000;
  return r;
}

// Noise plays all tones together in each segment, single-frequency excitation one tone per
// segment. Chosen frequencies 5 and 20 give {{5, 20}} for one noise segment but {{5}, {20}}
// otherwise. The segment count matters only for noise, where values below 1 count as 1.
std::vector<std::vector<int64_t>> frequencyLists(bool noise, const std::vector<int64_t>& chosen,
                                                 int noise_segments) {
  std::vector<std::vector<int64_t>> lists;
  if (noise) {
    const auto& f = chosen.empty() ? kNoiseFrequencies : chosen;
    for (int i = 0; i < std::max(1, noise_segments); ++i) lists.push_back(f);
  } else {
    for (int64_t f : chosen.empty() ? kSingleFrequencies : chosen) lists.push_back({f});
  }
  return lists;
}

Recording profileRecording(const Common& c, const FlowProfile& profile, double resistance) {
  Recording r;
  const auto times = SampleTimes(0, profile.Seconds(), c.Device.SamplePeriodMs);
  r.Segments.push_back(ProfileSegment(profile, times, 0, resistance));
  r.Seconds = profile.Seconds();
  return r;
}

}  // namespace

model::Patient DefaultPatient() {
  model::Patient p;
  p.Age = 45.5;
  p.AgeDisplay = 45;
  p.Ethnicity = {"Caucasian", "CAUC"};
  p.Gender = "M";
  p.Height = {"CM", 178};
  p.Weight = {"KG", 80};
  p.Id = "SIM-0001";
  return p;
}

Result<Simulation> SimulateFotVerification(const Common& common, const FotVerificationOptions& o) {
  Item item;
  item.Verification = true;
  item.Mode.IsOscillometry = true;
  item.Mode.IsPseudoRandomNoise = o.PseudoRandomNoise;
  // Zero or a negative amplitude selects the default. It applies to each tone, and noise adds up
  // many of them, so its default is smaller.
  const double amplitude =
      o.FlowAmplitude > 0 ? o.FlowAmplitude : (o.PseudoRandomNoise ? 0.06 : 0.2);
  // No breathing is passed: the flow consists of the excitation tones alone.
  item.Recording = oscillation(common, o.Load, nullptr,
                               frequencyLists(o.PseudoRandomNoise, o.Frequencies, o.NoiseSegments),
                               amplitude, o.SegmentSeconds);
  // The references come from the same load that shapes the pressure signal, so the calibration
  // record describes exactly the impedance that was simulated.
  item.References = references(o.Load);
  return simulate(common, std::move(item));
}

Result<Simulation> SimulateFotPatient(const Common& common, const FotPatientOptions& o) {
  Item item;
  item.Mode.IsOscillometry = true;
  item.Mode.IsPseudoRandomNoise = o.PseudoRandomNoise;
  item.Mode.IsPre = !o.Post;
  item.Mode.IsPost = o.Post;
  const double amplitude =
      o.FlowAmplitude > 0 ? o.FlowAmplitude : (o.PseudoRandomNoise ? 0.05 : 0.15);
  item.Recording = oscillation(common, o.Airway, &o.Breathing,
                               frequencyLists(o.PseudoRandomNoise, o.Frequencies, o.NoiseSegments),
                               amplitude, o.SegmentSeconds);
  // The patient's airway shapes the signal, but the record describes the separate reference load;
  // the two need not agree.
  item.References = references(common.ReferenceLoad);
  return simulate(common, std::move(item));
}

Result<FlowProfile> SpiroPatientProfile(const SpiroPatientOptions& o, double inspired) {
  // Lung volumes: expiratory reserve a quarter of the vital capacity; tidal breathing
  // between the functional residual capacity and one tidal volume above it.
  const double erv = 0.25 * o.Fvc;
  // The volume from resting level up to full lungs. With a vital capacity of 4.5 l the reserve is
  // 1.125 l and this is 3.375 l; the tidal volume must stay below it. The negated test also
  // refuses NaN.
  const double inspiratory_capacity = o.Fvc - erv;
  if (!(o.TidalVolume > 0 && o.TidalVolume < inspiratory_capacity)) {
    return Error(fmt::format("tidal volume {} l does not fit a vital capacity of {} l",
                             o.TidalVolume, o.Fvc));
  }
  constexpr double kRise = 0.1;
  // With an FEV1 the expiration decays in two stages that meet both volumes; without one a single
  // decay has only the vital capacity and the peak flow to meet.
  auto forced = o.Fev1 ? ForcedExpiration(o.Fvc, o.Pef, *o.Fev1, o.ExpirationSeconds, kRise)
                       : ForcedExpiration(o.Fvc, o.Pef, o.ExpirationSeconds, kRise);
  if (!forced.ok()) return forced.error();
  if (!(inspired > 0)) return Error(fmt::format("inspired volume factor {}", inspired));
  FlowProfile p;
  p.Phases.push_back(Pause(1));
  // At a factor of 1 the phases return to resting level: each breath goes in and out equally, then
  // +3.375, -4.5, +4.5 and -3.375 l sum to zero for the default volumes. The factor scales
  // inspirations only, so with a smaller one the measured volume drifts towards expiration
  // although the lung volumes still close.
  for (int i = 0; i < 3; ++i) {
    p.Phases.push_back(HalfSine(inspired * o.TidalVolume, 2));
    p.Phases.push_back(HalfSine(-o.TidalVolume, 2));
  }
  p.Phases.push_back(HalfSine(inspired * inspiratory_capacity, 2.5));
  p.Phases.push_back(Pause(0.3));
  p.Phases.push_back(*forced);
  p.Phases.push_back(Pause(0.5));
  p.Phases.push_back(HalfSine(inspired * o.Fvc, 3));
  p.Phases.push_back(HalfSine(-inspiratory_capacity, 3));
  p.Phases.push_back(Pause(1));
  return p;
}

FlowProfile SyringeProfile(const SyringeOptions& o) {
  FlowProfile p;
  // The piston is first nudged back a little, as by hand: without any expiratory flow
  // before the first filling stroke nothing before the first emptying stroke is a volume.
  p.Phases.push_back(Pause(0.5));
  p.Phases.push_back(HalfSine(-0.02, 0.5));
  p.Phases.push_back(Pause(1));
  // Without stroke times the profile ends after the nudge, which also keeps the modulo below from
  // dividing by zero.
  if (o.StrokeSeconds.empty()) return p;
  for (int k = 0; k < o.Strokes; ++k) {
    // The times are used in rotation: six pairs with 0.8, 1.5 and 3 s run through the list twice.
    // Filling and emptying within a pair take equally long.
    const double s = o.StrokeSeconds[static_cast<size_t>(k) % o.StrokeSeconds.size()];
    p.Phases.push_back(HalfSine(o.Volume, s));
    p.Phases.push_back(Pause(1));
    p.Phases.push_back(HalfSine(-o.Volume, s));
    p.Phases.push_back(Pause(1));
  }
  // A last filling stroke closes the inspiration after the last emptying one.
  if (o.Strokes > 0) {
    p.Phases.push_back(HalfSine(o.Volume, o.StrokeSeconds.front()));
    p.Phases.push_back(Pause(1));
  }
  return p;
}

Result<Simulation> SimulateSpiroPatient(const Common& common, const SpiroPatientOptions& o) {
  double inspired = 1;
  if (o.RoomAirInspiration) {
    const Conditions& c = common.Conditions;
    if (!c.Humidity) return Error("room-air inspiration needs the humidity of the room");
    // Lung volumes are at body conditions, so the cooler, drier room air that fills them measures
    // less: a factor of about 1.107 at 22 degrees, 1013 mbar and 45 % makes an inspiration of
    // 3.375 l register as about 3.05 l.
    inspired = 1 / BodyConditionsFactor(c.Temperature, static_cast<double>(c.BarometricPressure),
                                        *c.Humidity);
  }
  auto profile = SpiroPatientProfile(o, inspired);
  if (!profile.ok()) return profile.error();
  Item item;
  item.Mode.IsSpirometry = true;
  item.Mode.IsPre = !o.Post;
  item.Mode.IsPost = o.Post;
  item.Recording = profileRecording(common, *profile, o.DeviceResistance);
  item.References = references(common.ReferenceLoad);
  return simulate(common, std::move(item));
}

Result<Simulation> SimulateSyringe(const Common& common, const SyringeOptions& o) {
  // Checked here because SyringeProfile accepts both cases and would return a profile without any
  // stroke.
  if (o.Strokes < 1 || o.StrokeSeconds.empty()) {
    return Error("a syringe verification needs at least one stroke");
  }
  Item item;
  item.Verification = true;
  item.Mode.IsSpirometry = true;
  item.Recording = profileRecording(common, SyringeProfile(o), o.DeviceResistance);
  item.References = references(common.ReferenceLoad);
  return simulate(common, std::move(item));
}

}  // namespace pyra::devsim
