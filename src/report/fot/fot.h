#pragma once

// The FOT report parameters of one visit: per-phase trial metrics, grades, PRE/POST changes
// and z-scores of the phase means.

#include <optional>
#include <vector>

#include "model/patient.h"
#include "model/references.h"
#include "report/model/report_types.h"

namespace pyra::report::fot {

// The metrics of the trials of one phase, in visit order. `current` is the visit's current
// item (its patient's age selects the age-dependent rows); it may be of another kind.
FotMetrics GetMetrics(const std::vector<Item>& items,
                      const model::MeasurementOrVerification& current);

// The phase grades; the current grade is POST's when the visit has POST trials.
FotGrading GetGrading(const FotReportParameters& params, const model::Patient& patient);

// The PRE to POST changes in percent; none without both phases.
std::optional<FotPrePost> GetDiffValues(const FotReportParameters& params);

// The z-scores of a phase's means against the references; none without metrics.
std::optional<FotZScoresValues> GetZScoresFot(const std::optional<FotMetrics>& metrics,
                                              const model::FotReferences& references);

}  // namespace pyra::report::fot
