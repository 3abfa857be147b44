/*
 * Turns a simulated device's calibration and its reference impedances into the JSON text of a
 * calibration record. The structs mirror the nesting of the JSON, and each one's Fields() pairs a
 * key with the member that holds its value. CalibrationRecordJson fills one Record from top to
 * bottom, with fill building the impedance lists, and hands it to json::Write. Values that the
 * calibration does not supply come from the member defaults, so changing a default changes the
 * record.
 */
#include "devsim/calib_record.h"

#include <tuple>

#include "json/codec.h"
#include "json/types.h"
#include "model/environment.h"
#include "model/units.h"

namespace pyra::devsim {

namespace {

// The record's own field tables, kept apart from the service's so that a key spelled wrong
// on either side shows up when the service reads what the simulator wrote.

struct EnvironmentCorr {
  model::Humidity Humidity;
  model::Temperature Temperature;
  static constexpr auto Fields() {
    return std::tuple{json::F("humidity", &EnvironmentCorr::Humidity),
                      json::F("temperature", &EnvironmentCorr::Temperature)};
  }
};

// Bounds split the flow axis into brackets, and CalibPara holds one [A, B] pair per bracket, so it
// is one longer than Bounds. The pairs are matched to the brackets by position only.
struct Flow {
  double Zero = 0;
  json::List<json::List<double>> CalibPara;
  json::List<double> Bounds;
  static constexpr auto Fields() {
    return std::tuple{json::F("zero", &Flow::Zero), json::F("calibPara", &Flow::CalibPara),
                      json::F("bounds", &Flow::Bounds)};
  }
};

// CalibPara holds the three coefficients of the pressure curve with the highest power first:
// square, linear, constant.
struct Pressure {
  double Zero = 0;
  json::List<double> CalibPara;
  static constexpr auto Fields() {
    return std::tuple{json::F("zero", &Pressure::Zero), json::F("calibPara", &Pressure::CalibPara)};
  }
};

// The defaults correct nothing: a factor of 1 and a phase of 0. fill sets the members by position,
// so their order matters as well as their keys.
struct Correction {
  int64_t Freq = 0;
  double AbsCorr = 1;
  double PhiCorr = 0;
  static constexpr auto Fields() {
    return std::tuple{json::F("freq", &Correction::Freq), json::F("absCorr", &Correction::AbsCorr),
                      json::F("phiCorr", &Correction::PhiCorr)};
  }
};

// Nothing here sets Measurement or Visit, so both are written as "unknown".
struct Corrections {
  json::List<Correction> List = json::List<Correction>::Empty();
  std::string Measurement = "unknown";
  std::string Visit = "unknown";
  static constexpr auto Fields() {
    return std::tuple{json::F("corrections", &Corrections::List),
                      json::F("measurement", &Corrections::Measurement),
                      json::F("visit", &Corrections::Visit)};
  }
};

// fill also sets these members by position. Swapping Resistance and Reactance would compile and
// exchange the two values in the record.
struct Reference {
  int64_t Freq = 0;
  double Resistance = 0;
  double Reactance = 0;
  static constexpr auto Fields() {
    return std::tuple{json::F("freq", &Reference::Freq),
                      json::F("resistance", &Reference::Resistance),
                      json::F("reactance", &Reference::Reactance)};
  }
};

struct References {
  json::List<Reference> List = json::List<Reference>::Empty();
  std::string Measurement = "devsim";
  std::string Visit = "devsim";
  static constexpr auto Fields() {
    return std::tuple{json::F("references", &References::List),
                      json::F("measurement", &References::Measurement),
                      json::F("visit", &References::Visit)};
  }
};

// Each excitation has a corrections list and a references list, which fill extends together.
struct Impedance {
  Corrections CorrSFOImp;
  Corrections CorrPRNImp;
  References RefSFOImp;
  References RefPRNImp;
  static constexpr auto Fields() {
    return std::tuple{json::F("corrSFOImp", &Impedance::CorrSFOImp),
                      json::F("corrPRNImp", &Impedance::CorrPRNImp),
                      json::F("refSFOImp", &Impedance::RefSFOImp),
                      json::F("refPRNImp", &Impedance::RefPRNImp)};
  }
};

// Both factors keep their default of 1 in the record, as nothing assigns them.
struct AbsCorr {
  double In = 1;
  double Ex = 1;
  static constexpr auto Fields() {
    return std::tuple{json::F("in", &AbsCorr::In), json::F("ex", &AbsCorr::Ex)};
  }
};

struct Volume {
  // The type is qualified because the member has the same name; the same holds for the members of
  // Record.
  devsim::AbsCorr AbsCorr;
  static constexpr auto Fields() { return std::tuple{json::F("absCorr", &Volume::AbsCorr)}; }
};

struct Record {
  model::Environment Environment;
  devsim::EnvironmentCorr EnvironmentCorr;
  devsim::Flow Flow;
  devsim::Pressure Pressure;
  devsim::Impedance Impedance;
  devsim::Volume Volume;
  Time CreatedAt;
  std::string Uuid;
  std::string Serialnumber;
  static constexpr auto Fields() {
    return std::tuple{json::F("environment", &Record::Environment),
                      json::F("environmentCorr", &Record::EnvironmentCorr),
                      json::F("flow", &Record::Flow),
                      json::F("pressure", &Record::Pressure),
                      json::F("impedance", &Record::Impedance),
                      json::F("volume", &Record::Volume),
                      json::F("createdAt", &Record::CreatedAt),
                      json::F("uuid", &Record::Uuid),
                      json::F("serialnumber", &Record::Serialnumber)};
  }
};

// Appends one entry to each list per point, so both hold the same frequencies in the same order. A
// point {10, 1.5, 0} adds the correction {10, 1, 0} and the reference {10, 1.5, 0}. No points
// leave the lists empty.
void fill(const std::vector<ImpedancePoint>& points, Corrections& corrections,
          References& references) {
  for (const ImpedancePoint& p : points) {
    corrections.List.push_back({p.Freq, 1, 0});
    references.List.push_back({p.Freq, p.Resistance, p.Reactance});
  }
}

}  // namespace

// Writes the calibration as given, without checking it; CheckCalibration holds the rules it has to
// meet. A failure of json::Write is passed to the caller.
Result<std::string> CalibrationRecordJson(const Calibration& c, std::string_view serial,
                                          const ImpedanceReferences& references) {
  Record r;
  r.Environment.BarometricPressure = {"mbar", false, c.CalibrationPressure};
  r.Environment.Humidity = {"PERCENT", c.CalibrationHumidity};
  r.Environment.Temperature = {"CELCIUS", c.CalibrationTemperature};
  // HumidityCorrection is optional and is passed on as it is, with no number put in for an unset
  // one.
  r.EnvironmentCorr.Humidity = {"PERCENT", c.HumidityCorrection};
  r.EnvironmentCorr.Temperature = {"CELCIUS", c.TemperatureCorrection};
  r.Flow.Zero = c.FlowZero;
  r.Flow.Bounds = json::List<double>(c.FlowBounds);
  r.Flow.CalibPara = json::List<json::List<double>>::Empty();
  // Keeps the order of FlowPairs, since pair i belongs to bracket i of the bounds above.
  for (const FlowPair& p : c.FlowPairs) r.Flow.CalibPara.push_back({p.A, p.B});
  r.Pressure.Zero = c.PressureZero;
  r.Pressure.CalibPara = json::List<double>(
      {c.PressureCoefficients[0], c.PressureCoefficients[1], c.PressureCoefficients[2]});
  fill(references.Sfo, r.Impedance.CorrSFOImp, r.Impedance.RefSFOImp);
  fill(references.Prn, r.Impedance.CorrPRNImp, r.Impedance.RefPRNImp);
  r.CreatedAt = c.CreatedAt;
  r.Uuid = c.Uuid;
  // The serial is not part of Calibration, so one named calibration can serve devices with
  // different serials.
  r.Serialnumber = std::string(serial);
  return json::Write(r);
}

}  // namespace pyra::devsim
