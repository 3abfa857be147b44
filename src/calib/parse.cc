/*
 * Turns the bytes of one calibration file into a checked CalibData. The bytes are parsed into a
 * JSON document once; the record is read from it, and then the same document, not the record, is
 * held against a fixed rule table. The rules address values by dotted JSON paths, so a key renamed
 * in the Fields tables must be renamed here too.
 */
#include "calib/parse.h"

#include <fmt/format.h>

#include "json/codec.h"
#include "json/value.h"

namespace pyra::calib {

namespace {

// The DesCorr records are optional and unchecked; list elements are never examined.
constexpr Rule kRules[] = {
    Equals("environment.barometricPressure.unit", "mbar"),
    InRange("environment.barometricPressure.value", 850, 1060),
    Equals("environment.humidity.unit", "PERCENT"),
    Present("environment.humidity.value"),
    Equals("environment.temperature.unit", "CELCIUS"),
    InRange("environment.temperature.value", 10, 42),
    Equals("environmentCorr.humidity.unit", "PERCENT"),
    Present("environmentCorr.humidity.value"),
    Equals("environmentCorr.temperature.unit", "CELCIUS"),
    Present("environmentCorr.temperature.value"),
    Present("flow.zero"),
    Present("flow.calibPara"),
    Present("flow.bounds"),
    Present("pressure.zero"),
    Present("pressure.calibPara"),
    Present("impedance.corrSFOImp.corrections"),
    NotEmpty("impedance.corrSFOImp.measurement"),
    NotEmpty("impedance.corrSFOImp.visit"),
    Present("impedance.corrPRNImp.corrections"),
    NotEmpty("impedance.corrPRNImp.measurement"),
    NotEmpty("impedance.corrPRNImp.visit"),
    Present("impedance.refSFOImp.references"),
    NotEmpty("impedance.refSFOImp.measurement"),
    NotEmpty("impedance.refSFOImp.visit"),
    Present("impedance.refPRNImp.references"),
    NotEmpty("impedance.refPRNImp.measurement"),
    NotEmpty("impedance.refPRNImp.visit"),
    Present("volume.absCorr.in"),
    Present("volume.absCorr.ex"),
    NotZeroTime("createdAt"),
    LowerUuid("uuid"),
    NotEmpty("serialnumber"),
};

}  // namespace

Result<CalibData> parseCalibData(std::string_view name, std::string_view bytes) {
  auto doc = json::Document::Parse(bytes);
  CalibData record;
  // A failed parse skips the read and carries its status on, so one test below covers both and doc
  // is known to be valid after it.
  Status read = doc.ok() ? json::ReadFrom(doc->root(), record) : doc.status();
  if (!read.ok()) {
    return Error(fmt::format("error parsing calibration data for {}: {}", name, read.message()));
  }
  // Absence can be seen only in the document: a missing flow.zero would look like the default 0 in
  // the record.
  Status valid = Validate(doc->root(), kRules);
  if (!valid.ok()) {
    return Error(
        fmt::format("error validating calibration data for {}: {}", name, valid.message()));
  }
  return record;
}

}  // namespace pyra::calib
