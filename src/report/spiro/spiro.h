#pragma once

// The spirometry report parameters of one visit: per-manoeuvre metrics with BTPS and the
// device's volume corrections, acceptability, best values and curves, grades, PRE/POST
// changes and z-scores.

#include <optional>
#include <vector>

#include "model/patient.h"
#include "model/references.h"
#include "report/model/report_types.h"

namespace pyra::report::spiro {

// The metrics of the manoeuvres of one phase (a non-empty list, visit order). `current` is
// the visit's current item: its measured environment gives BTPS, its device serial the
// calibration record, its patient's age the child rules.
SpiroMetrics GetMetrics(const std::vector<Item>& items,
                        const model::MeasurementOrVerification& current);

SpiroGradings GetGrading(const SpiroReportParameters& params, const model::Patient& patient);

std::optional<SpiroPrePost> GetDiffValues(const SpiroReportParameters& params);

std::optional<SpiroZScoresValues> GetZScores(const model::SpiroReferences& references,
                                             const std::optional<SpiroMetrics>& metrics);

}  // namespace pyra::report::spiro
