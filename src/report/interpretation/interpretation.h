#pragma once

// The physiological interpretation: a walk through the state machine from "GLOBAL_START"
// that yields the conclusion, action, criteria, severities and quality of a visit.

#include <optional>
#include <string>

#include "base/result.h"
#include "model/patient.h"
#include "report/model/interpretation_types.h"
#include "report/model/locale.h"
#include "report/model/report_types.h"

namespace pyra::report::interpretation {

// `item` and `quick` are accepted and not read; of the patient only the age and height are
// read. Always gives a record.
Result<report::PhysiologicalInterpretation> PhysiologicalInterpretation(
    const std::optional<FotReportParameters>& fot,
    const std::optional<SpiroReportParameters>& spiro, Item item,
    const std::optional<QuickResponse>& quick, const ReportLocale& locale, model::Patient patient);

// The localized state texts of a locale's language; a copy of the texts decoded once.
PILocalizedStates Translate(const ReportLocale& locale);

}  // namespace pyra::report::interpretation
