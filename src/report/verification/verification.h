#pragma once

// The pass/fail parameters of a device verification and its quick answer, for the current
// item of the visit (the last verification, or the last measurement without verifications).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "calib/calib_data.h"
#include "model/visit.h"
#include "report/model/report_types.h"

namespace pyra::report {

// The calibration record of a device serial; throws pyra::Abort when there is none.
using CalibrationLookup = std::function<calib::CalibData(std::string_view serial)>;

struct CalibrationReport {
  std::optional<VerificationResult> Fot;
  std::optional<VerificationResult> Spiro;
  std::optional<std::string> Serial;  // the current item's VUB serial
  std::optional<QuickResponse> Quick;
};

// Error "Not enough data" when a verification has too little to judge. A device without a
// calibration record throws pyra::Abort inside the calibration lookup. The calibration comes
// from the service's store unless a lookup is given.
Result<CalibrationReport> CalibrationReportParameters(const model::VisitOutput& visit);
Result<CalibrationReport> CalibrationReportParameters(const model::VisitOutput& visit,
                                                      const CalibrationLookup& findCalibration);

struct TypeTestingCalibrationReport {
  std::optional<TypeTestingVerificationResultFot> Fot;
  std::optional<TypeTestingVerificationResultSpiro> Spiro;
  std::optional<std::string> Serial;
};

// The corrected values without a verdict. Error "Not enough data" when an oscillometry item
// has no resistances.
Result<TypeTestingCalibrationReport> TypeTestingCalibrationReportParameters(
    const model::VisitOutput& visit);
Result<TypeTestingCalibrationReport> TypeTestingCalibrationReportParameters(
    const model::VisitOutput& visit, const CalibrationLookup& findCalibration);

// The tolerance of a device's FOT verification, by its serial: 0.4 for the devices known to
// need it, 0.1 for every other.
double fotTolerance(std::string_view serial);

}  // namespace pyra::report
