/*
 * Judges a device by its current item: mean resistances against the reference loads of its
 * calibration record, and corrected syringe volumes against a fixed window. The public functions
 * take the item from getMeasurements, look at its two mode flags one after the other and hand the
 * work to a helper for each mode. The flags are not exclusive, so an item with both fills both
 * results. The type testing variant returns the measured values without a verdict. Too little data
 * travels back as an Error, while a device without a calibration record leaves by an exception
 * from the lookup.
 */
#include "report/verification/verification.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "calib/store.h"
#include "model/measurement_or_verification.h"
#include "report/assembly/assembly.h"

namespace pyra::report {

namespace {

constexpr char kNotEnoughData[] = "Not enough data";

// The frequencies (Hz) whose mean resistance is checked against the reference load, with
// the names of their deviations.
constexpr std::array<std::pair<int64_t, const char*>, 3> kCheckedFrequencies = {
    {{5, "R5"}, {10, "R10"}, {20, "R20"}}};

// Both tolerances are fractions of the reference resistance, so 0.1 allows 10 percent to either
// side.
constexpr double kTolerance = 0.1;
constexpr double kWideTolerance = 0.4;

// A syringe verification needs this many strokes each way before its volumes count.
constexpr int64_t kMinimumStrokes = 6;
// The syringe volume and the open window its corrected volumes must lie in, litres.
constexpr double kSyringeLitres = 3;
// The bounds are 3 litres less and plus 3.5 percent, which is 0.105 litres.
constexpr double kVolumeLow = 2.895;
constexpr double kVolumeHigh = 3.105;

// A deviation is shown only when it is a number; a reference of 0 gives none.
std::optional<double> finite(double v) {
  // Catches both infinity and NaN, the results of dividing a nonzero or a zero difference by 0.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Processable is what tells this answer from a judged failure, which also carries the grade "F"
// but is processable.
QuickResponse failedQuick(const char* type) {
  QuickResponse q;
  q.Type = type;
  q.Statement = {""};
  q.Grades = "F";
  q.Processable = false;
  return q;
}

// Device numbers 000051 to 000116 without 000052, 000054, 000055, 000075 and 000100.
bool isWideToleranceDevice(std::string_view number) {
  // The fixed length makes the leading zeros compulsory, so "51" does not match, and it keeps n
  // below one million, far from overflow.
  if (number.size() != 6) return false;
  int n = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 51 || n > 116) return false;
  return n != 52 && n != 54 && n != 55 && n != 75 && n != 100;
}

// The first entry with the frequency wins. The fallback of 0 makes the tolerance window empty, so
// a measured frequency without a reference fails the verification.
double referenceResistance(const calib::ImpRef& references, int64_t hz) {
  for (const calib::ImpReference& r : references.References) {
    if (r.Freq == hz) return r.Resistance;
  }
  return 0;  // a frequency without a reference
}

// Values count as present once they differ from a default-constructed set in at least one member.
bool hasSpiroValues(const model::MeasurementOrVerification& item) {
  return !(item.GetSpiroValues() == model::SpiroValues{});
}

// The device's volume factors; a record without them never passes validation.
struct Correction {
  double in = 0, ex = 0;
};

Correction volumeCorrection(const calib::CalibData& calibration) {
  return {calibration.Volume.AbsCorr.In, calibration.Volume.AbsCorr.Ex};
}

// FOT: the mean resistance at 5, 10 and 20 Hz strictly within the tolerance of the
// reference load of the excitation used.
Result<std::pair<VerificationResult, QuickResponse>> fotVerification(
    const model::MeasurementOrVerification& item, const CalibrationLookup& findCalibration) {
  const std::string& serial = item.GetVub().Serial;
  // The lookup comes before the data check, so a device without a record throws even when the item
  // has nothing to judge.
  const calib::CalibData calibration = findCalibration(serial);
  const auto& resistances = item.GetFotValues().Resistances;
  bool any_checked = false;
  // Only the key counts here. An entry without a mean passes this check and fails the verification
  // in the loop below.
  for (const auto& [hz, name] : kCheckedFrequencies) any_checked |= resistances.contains(hz);
  // Nothing checked must not read as passed.
  if (!any_checked) return Error(kNotEnoughData);

  VerificationResult result;
  // One single frequency selects the PRN references; every other count, zero included, selects the
  // SFO ones.
  const bool noise = item.GetFotTransformedData().Frequencies.size() == 1;
  const calib::ImpRef& references =
      noise ? calibration.Impedance.RefPRNImp : calibration.Impedance.RefSFOImp;
  result.Mode = noise ? "FOT_PRN" : "FOT_SF";
  const double c = fotTolerance(serial);
  // Starts as passed and is only ever cleared, so one bad frequency decides the verdict.
  // Frequencies without an entry are skipped and do not count against the device.
  result.Passed = true;
  for (const auto& [hz, name] : kCheckedFrequencies) {
    auto entry = resistances.find(hz);
    if (entry == resistances.end()) continue;
    const double l = referenceResistance(references, hz);
    const std::optional<double>& m = entry->second.Mean;
    if (!m) {
      result.Values[name] = std::nullopt;
      result.Passed = false;
      continue;
    }
    result.Values[name] = finite((*m - l) / l);
    // With l = 3 and c = 0.1 the mean must lie between 2.7 and 3.3, bounds excluded. The negated
    // form also fails a NaN mean, for which both comparisons are false.
    if (!(l - c * l < *m && *m < l + c * l)) result.Passed = false;
  }

  QuickResponse quick;
  quick.Type = "Fot";
  // Must be read before result is moved into the returned pair.
  quick.Grades = result.Passed ? "P" : "F";
  quick.Processable = true;
  return std::pair{std::move(result), std::move(quick)};
}

// Spirometry: both corrected syringe volumes strictly inside the window around 3 L. Too few
// strokes give no result and a failing quick answer.
Result<std::pair<std::optional<VerificationResult>, QuickResponse>> spiroVerification(
    const model::MeasurementOrVerification& item, const CalibrationLookup& findCalibration) {
  const Correction k = volumeCorrection(findCalibration(item.GetVub().Serial));
  if (!hasSpiroValues(item)) return Error(kNotEnoughData);
  const model::SpiroValues& v = item.GetSpiroValues();
  // Either direction can fall short: 8 strokes out and 5 in already end here. This is an answer
  // and not an Error, so the caller still gets a quick response.
  if (v.StrokesOut < kMinimumStrokes || v.StrokesIn < kMinimumStrokes) {
    return std::pair{std::optional<VerificationResult>(), failedQuick("Spiro")};
  }
  const double ex = k.ex * v.FVC.Value;
  const double in = k.in * v.IVCA.Value;
  VerificationResult result;
  result.Mode = "SPIRO";
  // A corrected volume of 3.03 litres gives about 30 under "ExMl" and 0.01 under "Ex%", which
  // holds the fraction.
  result.Values["ExMl"] = finite(1000 * (ex - kSyringeLitres));
  result.Values["Ex%"] = finite((ex - kSyringeLitres) / kSyringeLitres);
  result.Values["InMl"] = finite(1000 * (in - kSyringeLitres));
  result.Values["In%"] = finite((in - kSyringeLitres) / kSyringeLitres);
  // A NaN volume fails these comparisons, so it cannot pass even though its deviations are left
  // absent.
  result.Passed = kVolumeLow < in && in < kVolumeHigh && kVolumeLow < ex && ex < kVolumeHigh;

  QuickResponse quick;
  quick.Type = "Spiro";
  quick.Statement = {""};
  quick.Grades = result.Passed ? "P" : "F";
  quick.Processable = true;
  return std::pair{std::optional<VerificationResult>(std::move(result)), std::move(quick)};
}

// The store is asked only when the returned function is called, so a visit without a current item
// never reaches it.
CalibrationLookup storeLookup() {
  return [](std::string_view serial) { return calib::FindCalibrationForDevice(serial); };
}

}  // namespace

// A serial "X-Y-000051" yields the number "000051" and 0.4, "X-Y-000052" yields 0.1. Any serial of
// another shape falls back to the narrow tolerance.
double fotTolerance(std::string_view serial) {
  // Exactly three parts split at "-", the third the device number.
  const size_t first = serial.find('-');
  if (first == std::string_view::npos) return kTolerance;
  const size_t second = serial.find('-', first + 1);
  if (second == std::string_view::npos) return kTolerance;
  const std::string_view number = serial.substr(second + 1);
  if (number.find('-') != std::string_view::npos) return kTolerance;
  return isWideToleranceDevice(number) ? kWideTolerance : kTolerance;
}

Result<CalibrationReport> CalibrationReportParameters(const model::VisitOutput& visit) {
  return CalibrationReportParameters(visit, storeLookup());
}

Result<CalibrationReport> CalibrationReportParameters(const model::VisitOutput& visit,
                                                      const CalibrationLookup& findCalibration) {
  CalibrationReport out;
  const Item item = getMeasurements(visit).Current;
  // No current item is a success with every field absent, the serial included.
  if (item == nullptr) return out;
  out.Serial = item->GetVub().Serial;
  const model::MeasurementMode& mode = item->GetMode();
  if (mode.IsOscillometry) {
    auto fot = fotVerification(*item, findCalibration);
    if (!fot.ok()) return fot.error();
    out.Fot = std::move(fot->first);
    out.Quick = std::move(fot->second);
  }
  if (mode.IsSpirometry) {
    auto spiro = spiroVerification(*item, findCalibration);
    // An error here discards the whole report, also a FOT result already stored in it.
    if (!spiro.ok()) return spiro.error();
    out.Spiro = std::move(spiro->first);
    // Replaces the FOT answer when the item has both modes, so Quick then speaks for spirometry
    // alone.
    out.Quick = std::move(spiro->second);
  }
  return out;
}

Result<TypeTestingCalibrationReport> TypeTestingCalibrationReportParameters(
    const model::VisitOutput& visit) {
  return TypeTestingCalibrationReportParameters(visit, storeLookup());
}

Result<TypeTestingCalibrationReport> TypeTestingCalibrationReportParameters(
    const model::VisitOutput& visit, const CalibrationLookup& findCalibration) {
  TypeTestingCalibrationReport out;
  const Item item = getMeasurements(visit).Current;
  if (item == nullptr) return out;
  out.Serial = item->GetVub().Serial;
  const model::MeasurementMode& mode = item->GetMode();
  if (mode.IsOscillometry) {
    const model::FotValues& values = item->GetFotValues();
    // Only an empty map is an error. A map without one of the three frequencies leaves just that
    // field absent.
    if (values.Resistances.empty()) return Error(kNotEnoughData);
    auto mean = [](const json::Map<model::InExMean>& map, int64_t hz) -> std::optional<double> {
      auto entry = map.find(hz);
      if (entry == map.end()) return std::nullopt;
      return entry->second.Mean;
    };
    TypeTestingVerificationResultFot fot;
    fot.R5 = mean(values.Resistances, 5);
    fot.R10 = mean(values.Resistances, 10);
    fot.R20 = mean(values.Resistances, 20);
    fot.X5 = mean(values.Reactances, 5);
    fot.X10 = mean(values.Reactances, 10);
    fot.X20 = mean(values.Reactances, 20);
    out.Fot = fot;
  }
  if (mode.IsSpirometry) {
    // Looked up even when the item has no spirometry values, so a missing record throws in that
    // case too. The oscillometry branch above needs no calibration.
    const Correction k = volumeCorrection(findCalibration(item->GetVub().Serial));
    TypeTestingVerificationResultSpiro spiro;
    // Unlike the verification, missing values are no error here: Spiro is set with both volumes
    // absent. The stroke counts are not consulted either.
    if (hasSpiroValues(*item)) {
      spiro.VolumeEx = finite(k.ex * item->GetSpiroValues().FVC.Value);
      spiro.VolumeIn = finite(k.in * item->GetSpiroValues().IVCA.Value);
    }
    out.Spiro = spiro;
  }
  return out;
}

}  // namespace pyra::report
