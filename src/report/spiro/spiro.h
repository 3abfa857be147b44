#pragma once

// The spirometry report parameters of one visit: per-manoeuvre metrics with BTPS and the
// device's volume corrections, acceptability, best values and curves, grades, PRE/POST
// changes and z-scores.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "calib/calib_data.h"
#include "model/patient.h"
#include "model/references.h"
#include "report/model/report_types.h"

namespace pyra::report::spiro {

// The calibration record of a device serial; throws pyra::Abort when there is none.
using CalibrationLookup = std::function<calib::CalibData(std::string_view serial)>;

// The metrics of the manoeuvres of one phase (a non-empty list of items, visit order).
// `current` is the visit's current item: its measured environment gives BTPS, its device
// serial the volume corrections, its patient's age the child rules. The calibration comes
// from the service's store unless a lookup is given; a device without a record throws
// pyra::Abort there.
SpiroMetrics GetMetrics(const std::vector<Item>& items,
                        const model::MeasurementOrVerification& current);
SpiroMetrics GetMetrics(const std::vector<Item>& items,
                        const model::MeasurementOrVerification& current,
                        const CalibrationLookup& findCalibration);

// The FEV1 and FVC grades of each phase and the grading the visit leads with: POST's when
// there are POST metrics. A patient of 6 years or younger is graded as a child. The metrics'
// acceptable lists are left as they are.
SpiroGradings GetGrading(const SpiroReportParameters& params, const model::Patient& patient);

// The PRE to POST changes of the best values; none unless both phases are processable.
// A change that is not a finite number is left absent, with its litre difference.
std::optional<SpiroPrePost> GetDiffValues(const SpiroReportParameters& params);

// The z-scores of a phase's best values; none without processable metrics. An entry whose
// z is not a finite number is left absent.
std::optional<SpiroZScoresValues> GetZScores(const model::SpiroReferences& references,
                                             const std::optional<SpiroMetrics>& metrics);

}  // namespace pyra::report::spiro
