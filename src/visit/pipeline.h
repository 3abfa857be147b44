#pragma once

// The two pipeline drivers and the report step of a visit; each fills the document in place.

#include <vector>

#include "base/result.h"
#include "model/verification_report.h"
#include "model/visit.h"
#include "visit/steps.h"

namespace pyra::visit {

// TransformData, the reference values of the last measurement (whatever the items
// processed), then the FOT values. Answers the verifications' diagnostic pages.
Result<std::vector<model::VerificationReport>> ExecFotStateMachine(model::VisitOutput& visit,
                                                                   const Steps& steps);
// The same with the spirometry reference values and values.
Result<std::vector<model::VerificationReport>> ExecSpiroStateMachine(model::VisitOutput& visit,
                                                                     const Steps& steps);

// The reference values of one measurement of the mode (FOT when `fot`), stored as the state
// machine stores those of the last one: for a measurement reprocessed in place before it.
// A failure is logged as the state machine logs it and returned.
Status CalculateReferencesOf(model::MeasurementOutput& measurement, bool fot, const Steps& steps);

// The report outputs into the document's results: the measurement report when the visit
// holds measurements, else the verification report (its "report" and "quick" only), else
// the fallback report. Outputs a printer does not make keep their texts. Reports no error
// of its own.
Status GenerateReport(model::VisitOutput& visit, const Steps& steps);

}  // namespace pyra::visit
