#pragma once

// The FOT values of a visit: every oscillometry item to process is analysed segment by
// segment and frequency by frequency with its device's impedance corrections, completed by
// the derived values, and, for a verification, described by its diagnostic pages.

#include <functional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "calib/calib_data.h"
#include "model/measurement_or_verification.h"
#include "model/transformed_data.h"
#include "model/verification_report.h"
#include "model/visit.h"

namespace pyra::fot {

// The calibration record of a device serial; throws pyra::Abort when there is none.
using CalibrationLookup = std::function<calib::CalibData(std::string_view serial)>;

// Whether the verifications' diagnostic pages are made. Only an object store keeps them;
// skipped, they cost nothing and every value is the same.
enum class DiagnosticPages { kMake, kSkip };

// Fills the FotValues of each item that GetMeasurementsToProcess selects for oscillometry
// and returns the diagnostic pages of the verifications among them, item by item (none when
// skipped). The first error ends the call with that error and no pages; values already
// written stay. The calibration comes from the service's store.
Result<std::vector<model::VerificationReport>> CalculateFotValues(
    model::VisitOutput& visit, DiagnosticPages pages = DiagnosticPages::kMake);
Result<std::vector<model::VerificationReport>> CalculateFotValues(
    model::VisitOutput& visit, const CalibrationLookup& findCalibration,
    DiagnosticPages pages = DiagnosticPages::kMake);

// One item with its device's calibration; answers the item's pages.
Result<std::vector<model::VerificationReport>> processMeasurement(
    std::string_view visitId, model::MeasurementOrVerification& item,
    const calib::CalibData& calibration, DiagnosticPages pages = DiagnosticPages::kMake);

// The item's transformed data, or
// "length of time(%d), flow(%d), pressure(%d) and frequencies(%d) must be equal" when its
// lists of segments disagree, or the refusal of transform::CheckFrequencyLists.
Result<const model::FotTransformedData*> getFotTransformedData(
    const model::MeasurementOrVerification& item);

}  // namespace pyra::fot
