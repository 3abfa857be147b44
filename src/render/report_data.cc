/*
 * Loads the embedded data through one table of named loaders. LoadReportData walks it in order and
 * stops at the first error, so the sets after it are not loaded.
 */
#include "render/report_data.h"

#include <string>

#include "analysis/fot_reference/coefficients.h"
#include "analysis/spiro_reference/tables.h"
#include "base/embedded.h"
#include "render/custom_headers.h"
#include "render/fallback.h"
#include "render/interpretation/pictures.h"
#include "render/templates.h"
#include "report/catalog/catalog.h"
#include "report/interpretation/tables.h"
#include "report/spiro/btps.h"

namespace pyra::render {
namespace {

Status loadFallbackReport() {
  // Looked up first so that a missing file comes back as an error here, before fallbackReport is
  // called.
  if (!EmbeddedFile("fallback_report.pdf")) return Error("fallback_report.pdf: not embedded");
  (void)fallbackReport();
  return Status();
}

constexpr ReportDataSet kSets[] = {
    {"spirometry reference tables", spiro_reference::LoadSpiroTables},
    {"FOT reference tables", fot_reference::LoadFotCoefficients},
    {"BTPS water-vapour table", report::spiro::LoadWaterVapourTable},
    {"report text catalogues", report::LoadCatalogs},
    {"interpretation tables", report::interpretation::LoadInterpretationTables},
    {"interpretation pictures", interpretation::SectionPictures::Load},
    {"page templates", LoadTemplates},
    {"custom report headers", LoadCustomReportHeaders},
    {"fallback report", loadFallbackReport},
};

}  // namespace

std::span<const ReportDataSet> ReportDataSets() { return kSets; }

Status LoadReportData() {
  for (const ReportDataSet& set : kSets) {
    // A failure in the page templates, for example, reads "embedded page templates: " followed by
    // the loader's own message.
    if (Status s = set.load(); !s.ok()) {
      return Error("embedded " + std::string(set.name) + ": " + s.message());
    }
  }
  return Status();
}

}  // namespace pyra::render
