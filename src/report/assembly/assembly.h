#pragma once

// Everything the measurement report needs from one visit document, and the quick answer.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "model/visit.h"
#include "report/catalog/catalog.h"
#include "report/model/locale.h"
#include "report/model/report_types.h"

namespace pyra::report {

// The items of a visit sorted for the reports: views into the document, which must outlive
// this record.
struct reportItems {
  Item Current = nullptr;  // currentItem: the last item of the list
  Item Fot = nullptr;      // the last oscillometry item
  std::vector<Item> FotPre, FotPost;
  Item Spiro = nullptr;  // the last spirometry item
  std::vector<Item> SpiroPre, SpiroPost;
};

// The verifications when the visit has any, else the measurements, every item whether or
// not the visit is reprocessed.
reportItems getMeasurements(const model::VisitOutput& visit);

FotReportParameters newFotReportParameters(const TextCatalog& catalog);
SpiroReportParameters newSpiroReportParameters(const TextCatalog& catalog);

// The quick answer of a FOT or spirometry report record, when `current` is an item of that
// kind and the record's grading has a current grade.
std::optional<QuickResponse> fotQuickResponse(const FotReportParameters& fot, Item current);
std::optional<QuickResponse> spiroQuickResponse(const SpiroReportParameters& spiro, Item current);

// The results of MeasurementReportParameters; Current points into the visit document.
struct MeasurementReport {
  std::optional<FotReportParameters> Fot;
  std::optional<SpiroReportParameters> Spiro;
  Item Current = nullptr;
  std::optional<QuickResponse> Quick;
};

// Reads the document only; `locale` is the report language. Never fails today: the error
// is kept so that the renderer's fallback path stays.
Result<MeasurementReport> MeasurementReportParameters(const model::VisitOutput& visit,
                                                      const ReportLocale& locale);

}  // namespace pyra::report
