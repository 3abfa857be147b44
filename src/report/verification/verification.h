#pragma once

// The pass/fail parameters of a device verification and its quick answer.

#include <optional>
#include <string>

#include "base/result.h"
#include "model/visit.h"
#include "report/model/report_types.h"

namespace pyra::report {

struct CalibrationReport {
  std::optional<VerificationResult> Fot;
  std::optional<VerificationResult> Spiro;
  std::optional<std::string> Serial;  // the current item's VUB serial
  std::optional<QuickResponse> Quick;
};

// Error "Not enough data" when a verification has too little to judge. A device without a
// calibration record throws pyra::Abort inside the calibration lookup.
Result<CalibrationReport> CalibrationReportParameters(const model::VisitOutput& visit);

struct TypeTestingCalibrationReport {
  std::optional<TypeTestingVerificationResultFot> Fot;
  std::optional<TypeTestingVerificationResultSpiro> Spiro;
  std::optional<std::string> Serial;
};

Result<TypeTestingCalibrationReport> TypeTestingCalibrationReportParameters(
    const model::VisitOutput& visit);

}  // namespace pyra::report
