#pragma once

// The plain-text report: a short text version of the measurement report for the clipboard.
// Title line with the patient id and the visit's date and time, the patient line, the
// interpretation lines, one block of key values per kind and phase (each value with its
// predicted value, limit of normal, z-score and, after the bronchodilator, its change), the
// quality remark and the reference models.

#include <optional>
#include <string>

#include "base/time.h"
#include "render/modules.h"
#include "report/catalog/catalog.h"
#include "report/model/report_types.h"

namespace pyra::render {

// `quality_line` is the clipboard quality line of the quick answer; `created_at` the
// visit's createdAt. `catalog` is the catalogue of the report's locale.
std::string GetClipboard(const std::optional<report::FotReportParameters>& fot,
                         const std::optional<report::SpiroReportParameters>& spiro,
                         report::Item current, const std::optional<report::QuickResponse>& quick,
                         const std::string& quality_line, const report::TextCatalog& catalog,
                         const summaryTexts& texts, const Time& created_at);

// The lines of one phase, joined by line feeds; `change` is given for the POST phase only.
std::string composeFotMetricsClipboardSection(
    const report::FotMetrics& metrics, const std::optional<report::FotZScoresValues>& zscores,
    const report::FotReportParameters& params, const std::optional<report::FotPrePost>& change);
std::string composeSpiroMetricsClipboardSection(
    const report::SpiroMetrics& metrics, const std::optional<report::SpiroZScoresValues>& zscores,
    const report::SpiroReportParameters& params, const std::optional<report::SpiroPrePost>& change);

}  // namespace pyra::render
