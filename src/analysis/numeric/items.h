#pragma once

#include <functional>
#include <vector>

#include "model/item.h"
#include "model/measurement_or_verification.h"
#include "model/visit.h"

namespace pyra::numeric {

using ModeFilter = std::function<bool(const model::MeasurementMode&)>;

// The items a run analyses, as views of the items inside the visit (whatever the analysis
// writes through them lands in the visit). The candidates are the verifications when there
// are any, else the measurements, in stored order. When reprocessing: every candidate whose
// mode passes the filter; otherwise the last candidate alone, filter or not. No candidates
// give an empty list. The views are valid while the visit's item lists are not resized.
std::vector<model::MeasurementOrVerification*> GetMeasurementsToProcess(model::VisitOutput& visit,
                                                                        const ModeFilter& filter);

}  // namespace pyra::numeric
