// devsim: writes the POST body of a simulated visit to standard output.
//
//   devsim <scenario> [options] > visit.json
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devsim/scenario.h"
#include "json/codec.h"

namespace {

namespace devsim = pyra::devsim;

// The defaults in parentheses are plain text, not taken from the option structs. Changing a
// default there means changing it here too.
constexpr char kUsage[] = R"(usage: devsim <scenario> [options] > visit.json

scenarios:
  fot-verification   FOT device verification against a known load
  fot-patient        FOT measurement of a patient breathing on a resistor-like airway
  spiro-patient      one spirometry manoeuvre of a patient with a chosen FVC, FEV1 and PEF
  spiro-syringe      spirometry verification with strokes of a 3-litre syringe

options:
  --calib-out FILE       also write the device's calibration record (JSON) to FILE
  --calibration NAME     identity (the demo device's record), linear or nonlinear
  --serial SERIAL        VUB serial (ZUNO-VUB-999999)
  --cmd-id ID            id of the data packet (011)
  --period-ms MS         raw sample period (5)
  --flow-scale N         flow sensor counts per l/s (2000)
  --pressure-scale N     pressure sensor counts per Pa (10)
  --pressure-mbar N      measured barometric pressure (1013)
  --temperature C        measured temperature (22)
  --humidity P           measured humidity (45)
  --visit-id UUID        visit id (a new random one)
  --item-id UUID         item id (a new random one)
  --seed N               seed of the noise phases (1)
  --locale L             report locale of the front end's settings (en-us)
  FOT:
  --prn                  pseudo-random-noise excitation instead of single frequencies
  --frequencies LIST     excitation frequencies, e.g. 5,10,20
  --amplitude L/S        oscillation flow amplitude per frequency
  --seconds S            seconds per segment (16 verification, 20 patient)
  --resistance R         load or airway resistance, kPa*s/l (1.5 load, 0.3 airway)
  --inertance I          kPa*s^2/l (0 load, 0.001 airway)
  --compliance C         l/kPa, 0 for none (0 load, 0.24 airway)
  --breathing-hz F       breathing frequency (0.25)
  --tidal-volume L       tidal volume (0.6 FOT, 0.5 spirometry)
  spirometry:
  --fvc L                forced vital capacity (4.5)
  --fev1 L               forced expiratory volume in 1 s (what a single decay gives)
  --pef L/S              peak expiratory flow (9)
  --expiration-seconds S length of the forced expiration (6)
  --device-resistance R  of the flow sensor, kPa*s/l (0.03 patient, 0.05 syringe)
  --room-air             inspirations of room air: 1/BTPS of the lung volumes they fill
  --volume L             syringe volume (3)
  --strokes N            in-and-out stroke pairs (6, the least that can pass)
  --stroke-seconds LIST  seconds per stroke, taken in turn (0.8,1.5,3)
  --post                 a POST (after bronchodilator) instead of a PRE measurement
)";

// Succeeds only when the whole text is a number, so "5ms", an empty text and a leading space or
// "+" are refused. On failure out keeps its old value.
bool number(std::string_view text, double& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Same rule for whole numbers: "2.5" is refused because parsing stops at the point, and a value
// too large for int64_t is refused through r.ec.
bool integer(std::string_view text, int64_t& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Replaces out with the comma-separated values, so "5,10,20" gives three entries and the earlier
// contents are lost even on failure. An empty item as in "5,,20" fails, an empty text fails too,
// but one trailing comma is accepted.
template <class T>
bool list(std::string_view text, std::vector<T>& out) {
  out.clear();
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    T v{};
    // Must be decided at compile time: number and integer take references to different types, so
    // the branch not chosen would not compile for T.
    if constexpr (std::is_same_v<T, double>) {
      if (!number(item, v)) return false;
    } else {
      if (!integer(item, v)) return false;
    }
    out.push_back(v);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return !out.empty();
}

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "devsim: %s\n", message.c_str());
  return 1;
}

}  // namespace

// Reads the options into structs, runs the scenario's simulation and writes its visit as JSON. The
// scenario name is checked only after the options, so a bad option is reported first.
int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
    // Asking for help is a success and prints to standard output; a call without arguments is an
    // error and prints to standard error.
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 1 : 0;
  }
  const std::string scenario = argv[1];
  // The options for all scenarios are filled whichever one was named. An option that the chosen
  // scenario does not use is still parsed and checked, then has no effect.
  devsim::Common common;
  devsim::FotVerificationOptions verification;
  devsim::FotPatientOptions patient;
  devsim::SpiroPatientOptions spiro;
  devsim::SyringeOptions syringe;
  std::string calib_out;
  // These go to two structs whose defaults differ, such as a resistance of 1.5 for the load and
  // 0.3 for the airway. Left unset, they let each struct keep its own default.
  std::optional<double> resistance, inertance, compliance, tidal;

  for (int i = 2; i < argc; ++i) {
    const std::string_view flag = argv[i];
    // Flags without a value come before the check for a following argument, or "--prn" at the end
    // of the line would be reported as missing its value.
    if (flag == "--prn") {
      verification.PseudoRandomNoise = patient.PseudoRandomNoise = true;
      continue;
    }
    if (flag == "--post") {
      patient.Post = spiro.Post = true;
      continue;
    }
    if (flag == "--room-air") {
      spiro.RoomAirInspiration = true;
      continue;
    }
    if (i + 1 >= argc) return fail(std::string("missing value of ") + argv[i]);
    // Takes the next argument whatever it looks like: "--serial --prn" sets the serial to "--prn".
    // From here on the flag itself is argv[i - 1].
    const std::string_view value = argv[++i];
    // The branches below may store d or n even when parsing failed. That does no harm, because the
    // check at the end of the loop leaves the program before anything uses them.
    bool ok = true;
    double d = 0;
    int64_t n = 0;
    if (flag == "--calib-out") {
      calib_out = value;
    } else if (flag == "--calibration") {
      auto c = devsim::NamedCalibration(value);
      if (!c.ok()) return fail(c.message());
      common.Calibration = *c;
    } else if (flag == "--serial") {
      common.Device.Serial = value;
    } else if (flag == "--cmd-id") {
      common.Device.CmdId = value;
    } else if (flag == "--period-ms") {
      ok = number(value, common.Device.SamplePeriodMs);
    } else if (flag == "--flow-scale") {
      ok = integer(value, common.Device.Sensors.FlowScale);
    } else if (flag == "--pressure-scale") {
      ok = integer(value, common.Device.Sensors.PressureScale);
    } else if (flag == "--pressure-mbar") {
      ok = integer(value, common.Conditions.BarometricPressure);
    } else if (flag == "--temperature") {
      ok = number(value, common.Conditions.Temperature);
    } else if (flag == "--humidity") {
      ok = number(value, d);
      common.Conditions.Humidity = d;
    } else if (flag == "--visit-id") {
      common.VisitId = value;
    } else if (flag == "--item-id") {
      common.ItemId = value;
    } else if (flag == "--seed") {
      // The limits are those of uint32_t, so the cast below keeps the value: 4294967295 passes,
      // while 4294967296 and -1 are refused.
      ok = integer(value, n) && n >= 0 && n <= 0xffffffff;
      common.Seed = static_cast<uint32_t>(n);
    } else if (flag == "--locale") {
      common.Locale = value;
    } else if (flag == "--frequencies") {
      ok = list(value, verification.Frequencies);
      // Both FOT scenarios share the option, and the text is parsed just once. A failed parse
      // leaves a partial list in both, which the check below keeps from being used.
      patient.Frequencies = verification.Frequencies;
    } else if (flag == "--amplitude") {
      ok = number(value, d);
      verification.FlowAmplitude = patient.FlowAmplitude = d;
    } else if (flag == "--seconds") {
      ok = number(value, d);
      verification.SegmentSeconds = patient.SegmentSeconds = d;
    } else if (flag == "--resistance") {
      ok = number(value, d);
      resistance = d;
    } else if (flag == "--inertance") {
      ok = number(value, d);
      inertance = d;
    } else if (flag == "--compliance") {
      ok = number(value, d);
      compliance = d;
    } else if (flag == "--breathing-hz") {
      ok = number(value, patient.Breathing.Hz);
    } else if (flag == "--tidal-volume") {
      ok = number(value, d);
      tidal = d;
    } else if (flag == "--fvc") {
      ok = number(value, spiro.Fvc);
    } else if (flag == "--fev1") {
      ok = number(value, d);
      spiro.Fev1 = d;
    } else if (flag == "--pef") {
      ok = number(value, spiro.Pef);
    } else if (flag == "--expiration-seconds") {
      ok = number(value, spiro.ExpirationSeconds);
    } else if (flag == "--device-resistance") {
      ok = number(value, d);
      spiro.DeviceResistance = syringe.DeviceResistance = d;
    } else if (flag == "--volume") {
      ok = number(value, syringe.Volume);
    } else if (flag == "--strokes") {
      // The upper limit also makes the cast to int lossless.
      ok = integer(value, n) && n >= 1 && n <= 1000;
      syringe.Strokes = static_cast<int>(n);
    } else if (flag == "--stroke-seconds") {
      ok = list(value, syringe.StrokeSeconds);
    } else {
      return fail(std::string("unknown option ") + argv[i - 1]);
    }
    if (!ok) return fail(std::string("bad value of ") + argv[i - 1] + ": " + std::string(value));
  }
  // Applied after the loop, so the order of the options does not matter. A value that was given
  // overrides both the verification load and the patient's airway.
  for (devsim::Load* load : {&verification.Load, &patient.Airway}) {
    if (resistance) load->Resistance = *resistance;
    if (inertance) load->Inertance = *inertance;
    if (compliance) load->Compliance = *compliance;
  }
  if (tidal) patient.Breathing.TidalVolume = spiro.TidalVolume = *tidal;

  // Starts as the error for an unknown name, so that case needs no exit of its own: the last
  // branch prints the usage and the check after it reports the message.
  pyra::Result<devsim::Simulation> sim = pyra::Error("unknown scenario " + scenario);
  if (scenario == "fot-verification") {
    sim = devsim::SimulateFotVerification(common, verification);
  } else if (scenario == "fot-patient") {
    sim = devsim::SimulateFotPatient(common, patient);
  } else if (scenario == "spiro-patient") {
    sim = devsim::SimulateSpiroPatient(common, spiro);
  } else if (scenario == "spiro-syringe") {
    sim = devsim::SimulateSyringe(common, syringe);
  } else {
    std::fputs(kUsage, stderr);
  }
  if (!sim.ok()) return fail(sim.message());

  // The body is built before the calibration file is opened. A failed simulation or conversion
  // therefore leaves an existing file untouched, which trunc would otherwise empty.
  auto body = pyra::json::Write(sim->Visit);
  if (!body.ok()) return fail(body.message());
  if (!calib_out.empty()) {
    std::ofstream out(calib_out, std::ios::binary | std::ios::trunc);
    // The record is already JSON text, so it is written as it stands.
    out << sim->CalibrationRecord << '\n';
    if (!out.good()) return fail("cannot write " + calib_out);
  }
  // Written by length rather than as a C string, so the output does not depend on a terminating
  // zero. Errors go to standard error, which keeps them out of a redirected visit.json.
  std::fwrite(body->data(), 1, body->size(), stdout);
  std::fputc('\n', stdout);
  // Standard output is usually buffered when redirected, so a full disk may show only at this
  // flush. Its failure becomes exit status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
