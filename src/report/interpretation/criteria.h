#pragma once

// The summaries the interpretation reports beside its walk: the criteria met as formula
// texts with the bronchodilator verdicts, the severity grade of each kind of test in each
// phase from its z-scores, and the range of the quality grades.

#include <optional>
#include <string>

#include "report/model/interpretation_types.h"
#include "report/model/report_types.h"

namespace pyra::report::interpretation {

PICriteria CalculateCriteria(const std::optional<FotReportParameters>& fot,
                             const std::optional<SpiroReportParameters>& spiro);

// Each absent when its phase has no z-scores.
struct Severities {
  std::optional<PISeverity> PreFot, PreSpiro, PostFot, PostSpiro;
};
Severities CalculateSeverity(const std::optional<FotReportParameters>& fot,
                             const std::optional<SpiroReportParameters>& spiro);

// "" without grades, "B" for one, "A-U" for the first and the last of several by letter.
std::string CalculateQuality(const std::optional<FotReportParameters>& fot,
                             const std::optional<SpiroReportParameters>& spiro);

}  // namespace pyra::report::interpretation
