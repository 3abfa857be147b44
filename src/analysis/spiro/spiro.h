#pragma once

// The spirometry values step: for each spirometry item of a visit, the volume curve, the
// forced manoeuvres it holds and the values of the best one; for a device verification the
// stroke counts and a diagnostic page instead.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/measurement_or_verification.h"
#include "model/verification_report.h"
#include "model/visit.h"

namespace pyra::spiro {

// The largest magnitude a time (ms), flow (l/s) or pressure (Pa) sample may have: far beyond
// any recording, and small enough that nothing derived from the samples overflows.
inline constexpr double kMaxSampleMagnitude = 1e9;

// Analyses the spirometry items of the visit that this run processes and fills their values
// in place. Returns the diagnostic page of every verification with at least one stroke, in
// item order, or the first item's error (the items before it keep their values).
Result<std::vector<model::VerificationReport>> CalculateSpiroValues(model::VisitOutput& visit);

// "<device serial>_spiro_<visit id>_<item id>".
std::string getReportFilename(std::string_view visitId,
                              const model::MeasurementOrVerification& item);

// One item: its page bytes when it is a verification with strokes. A transformed record
// that does not hold exactly one segment of finite samples of equal, non-zero length is an
// error, and nothing is written.
Result<std::optional<std::string>> processMeasurement(model::MeasurementOrVerification& item);

// The analysis of one segment; one that processMeasurement refuses gets only its units.
std::optional<std::string> spiroData(const model::SpiroTransformedData& data,
                                     model::SpiroValues& values, bool isVerification);

}  // namespace pyra::spiro
