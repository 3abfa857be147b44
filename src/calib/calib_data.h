/*
 * Plain value types that hold a calibration record in memory and describe its JSON mapping. Each
 * type lists its members in a compile-time tuple of keys and member pointers, so the tree under
 * CalibData is described piece by piece. Changing a key in a table changes the stored form, while
 * renaming a C++ member does not. The types check nothing themselves: parseCalibData applies its
 * rules to the JSON document, by dotted paths made of these same keys.
 */
#pragma once

// One device's calibration record, keyed by the device serial. The field tables are the
// record's JSON form: keys, their order and the value kinds.

#include <cstdint>
#include <string>
#include <tuple>

#include "base/time.h"
#include "json/types.h"
#include "model/environment.h"
#include "model/units.h"

namespace pyra::calib {

// Offsets applied to the measured environment.
struct EnvironmentCorr {
  model::Humidity Humidity;        // an absolute relative humidity, percent
  model::Temperature Temperature;  // an offset, degrees Celsius

  // A new member has to be added to its table as well, or it will take no part in the JSON form,
  // though operator== will compare it.
  static constexpr auto Fields() {
    return std::tuple{json::F("humidity", &EnvironmentCorr::Humidity),
                      json::F("temperature", &EnvironmentCorr::Temperature)};
  }
  friend bool operator==(const EnvironmentCorr&, const EnvironmentCorr&) = default;
};

// Piecewise flow sensor curve: one coefficient pair per bracket, one more pair than bounds.
struct Flow {
  double Zero = 0;
  // The bracket picks the inner list: two bounds split the range in three and need three pairs.
  // Parsing does not compare the two lengths or examine the elements, so code that indexes these
  // lists has to check them itself.
  json::List<json::List<double>> CalibPara;
  json::List<double> Bounds;  // ascending

  static constexpr auto Fields() {
    return std::tuple{json::F("zero", &Flow::Zero), json::F("calibPara", &Flow::CalibPara),
                      json::F("bounds", &Flow::Bounds)};
  }
  friend bool operator==(const Flow&, const Flow&) = default;
};

// Quadratic pressure sensor curve; the first three coefficients are used.
struct Pressure {
  double Zero = 0;
  // Parsing does not examine the elements, so a user of the curve must make sure there are three
  // before indexing.
  json::List<double> CalibPara;

  static constexpr auto Fields() {
    return std::tuple{json::F("zero", &Pressure::Zero), json::F("calibPara", &Pressure::CalibPara)};
  }
  friend bool operator==(const Pressure&, const Pressure&) = default;
};

struct ImpCorrection {
  int64_t Freq = 0;  // Hz
  double AbsCorr = 0;
  double PhiCorr = 0;  // radians

  static constexpr auto Fields() {
    return std::tuple{json::F("freq", &ImpCorrection::Freq),
                      json::F("absCorr", &ImpCorrection::AbsCorr),
                      json::F("phiCorr", &ImpCorrection::PhiCorr)};
  }
  friend bool operator==(const ImpCorrection&, const ImpCorrection&) = default;
};

// A correction table with the names of a measurement and a visit. The parse rules require both
// texts to be non-empty in the two instances held by Impedance.
struct ImpCorr {
  json::List<ImpCorrection> Corrections;
  std::string Measurement;
  std::string Visit;

  static constexpr auto Fields() {
    return std::tuple{json::F("corrections", &ImpCorr::Corrections),
                      json::F("measurement", &ImpCorr::Measurement),
                      json::F("visit", &ImpCorr::Visit)};
  }
  friend bool operator==(const ImpCorr&, const ImpCorr&) = default;
};

// One frequency's entry in ImpRef, as real part (resistance) and imaginary part (reactance),
// whereas ImpCorrection uses magnitude and phase.
struct ImpReference {
  int64_t Freq = 0;  // Hz
  double Resistance = 0;
  double Reactance = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("freq", &ImpReference::Freq),
                      json::F("resistance", &ImpReference::Resistance),
                      json::F("reactance", &ImpReference::Reactance)};
  }
  friend bool operator==(const ImpReference&, const ImpReference&) = default;
};

// Laid out like ImpCorr, but its list is stored under the key references.
struct ImpRef {
  json::List<ImpReference> References;
  std::string Measurement;
  std::string Visit;

  static constexpr auto Fields() {
    return std::tuple{json::F("references", &ImpRef::References),
                      json::F("measurement", &ImpRef::Measurement),
                      json::F("visit", &ImpRef::Visit)};
  }
  friend bool operator==(const ImpRef&, const ImpRef&) = default;
};

// A complex value as a JSON object of two numbers, since JSON has no complex type; DesCorrection
// holds its two coefficients this way.
struct ComplexNumber {
  double Real = 0;
  double Imag = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("real", &ComplexNumber::Real), json::F("imag", &ComplexNumber::Imag)};
  }
  friend bool operator==(const ComplexNumber&, const ComplexNumber&) = default;
};

struct ImpSpecs {
  std::string Type;
  std::string Visit;

  static constexpr auto Fields() {
    return std::tuple{json::F("type", &ImpSpecs::Type), json::F("visit", &ImpSpecs::Visit)};
  }
  friend bool operator==(const ImpSpecs&, const ImpSpecs&) = default;
};

// Describes the model a DesCorr belongs to. The two ImpSpecs go under the keys low and high,
// without the Imp of the member names.
struct DesModel {
  std::string Name;
  std::string Type;
  ImpSpecs LowImp;
  ImpSpecs HighImp;

  static constexpr auto Fields() {
    return std::tuple{json::F("name", &DesModel::Name), json::F("type", &DesModel::Type),
                      json::F("low", &DesModel::LowImp), json::F("high", &DesModel::HighImp)};
  }
  friend bool operator==(const DesModel&, const DesModel&) = default;
};

// One row of the two-port correction, used above the impedance magnitude MinAbsImp.
struct DesCorrection {
  double MinAbsImp = 0;  // kPa·s/L
  int64_t Freq = 0;      // Hz
  ComplexNumber CorrA;
  ComplexNumber CorrB;

  static constexpr auto Fields() {
    return std::tuple{
        json::F("minAbsImp", &DesCorrection::MinAbsImp), json::F("freq", &DesCorrection::Freq),
        json::F("corrA", &DesCorrection::CorrA), json::F("corrB", &DesCorrection::CorrB)};
  }
  friend bool operator==(const DesCorrection&, const DesCorrection&) = default;
};

// Optional part of a record: the parse rules name no path under it, so an empty list and a zero
// CreatedAt are possible and users must be ready for them.
struct DesCorr {
  json::List<DesCorrection> Corrections;
  DesModel Model;
  Time CreatedAt;
  std::string ID;

  static constexpr auto Fields() {
    return std::tuple{json::F("corrections", &DesCorr::Corrections),
                      json::F("model", &DesCorr::Model), json::F("createdAt", &DesCorr::CreatedAt),
                      json::F("uuid", &DesCorr::ID)};
  }
  friend bool operator==(const DesCorr&, const DesCorr&) = default;
};

// SFO: single-frequency excitation; PRN: pseudo-random noise.
struct Impedance {
  // Corrections and references are kept apart for each excitation. Validation covers the ImpCorr
  // and ImpRef members but not the DesCorr ones.
  ImpCorr CorrSFOImp;
  ImpCorr CorrPRNImp;
  DesCorr CorrSFODes;
  DesCorr CorrPRNDes;
  ImpRef RefSFOImp;
  ImpRef RefPRNImp;

  static constexpr auto Fields() {
    return std::tuple{json::F("corrSFOImp", &Impedance::CorrSFOImp),
                      json::F("corrPRNImp", &Impedance::CorrPRNImp),
                      json::F("corrSFODes", &Impedance::CorrSFODes),
                      json::F("corrPRNDes", &Impedance::CorrPRNDes),
                      json::F("refSFOImp", &Impedance::RefSFOImp),
                      json::F("refPRNImp", &Impedance::RefPRNImp)};
  }
  friend bool operator==(const Impedance&, const Impedance&) = default;
};

struct AbsCorr {
  double In = 0;
  double Ex = 0;

  static constexpr auto Fields() {
    return std::tuple{json::F("in", &AbsCorr::In), json::F("ex", &AbsCorr::Ex)};
  }
  friend bool operator==(const AbsCorr&, const AbsCorr&) = default;
};

struct Volume {
  // The qualified type name is needed because the member has the same name as its type and hides
  // it inside this struct.
  calib::AbsCorr AbsCorr;

  static constexpr auto Fields() { return std::tuple{json::F("absCorr", &Volume::AbsCorr)}; }
  friend bool operator==(const Volume&, const Volume&) = default;
};

// Root of the record. Serialnumber becomes the key in the calibration map, so a device is matched
// by the content and not by the name of an embedded file.
struct CalibData {
  model::Environment Environment;  // the conditions at calibration
  calib::EnvironmentCorr EnvironmentCorr;
  calib::Flow Flow;
  calib::Pressure Pressure;
  calib::Impedance Impedance;
  calib::Volume Volume;
  // Compared together with its zone offset, so the same instant written in another zone makes two
  // records unequal.
  Time CreatedAt;
  std::string ID;
  std::string Serialnumber;

  static constexpr auto Fields() {
    return std::tuple{json::F("environment", &CalibData::Environment),
                      json::F("environmentCorr", &CalibData::EnvironmentCorr),
                      json::F("flow", &CalibData::Flow),
                      json::F("pressure", &CalibData::Pressure),
                      json::F("impedance", &CalibData::Impedance),
                      json::F("volume", &CalibData::Volume),
                      json::F("createdAt", &CalibData::CreatedAt),
                      json::F("uuid", &CalibData::ID),
                      json::F("serialnumber", &CalibData::Serialnumber)};
  }
  friend bool operator==(const CalibData&, const CalibData&) = default;
};

}  // namespace pyra::calib
