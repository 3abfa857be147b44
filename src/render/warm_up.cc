/*
 * Does the work of a real report ahead of time and throws the result away: one text per face and
 * weight, then the whole sample report per language, stopping at the first locale that fails.
 */
#include "render/warm_up.h"

#include <fmt/format.h>

#include "render/core/fonts.h"
#include "render/core/text_box.h"
#include "render/outputs.h"
#include "render/print_report.h"
#include "render/sample_visit.h"
#include "report/model/locale.h"

namespace pyra::render {

Status WarmUpFonts() {
  for (const char* locale : kWarmUpLocales) {
    auto font = getFont(report::ReportLocale(locale));
    if (!font.ok()) return font.error();
    for (const bool bold : {false, true}) {
      TextBox(Face{*font, 10, colorBlack, bold}, "FEV1/FVC 0123456789 \u00b5\u2026", 0, 0,
              HAlign::kLeft, VAlign::kTop);
    }
  }
  return Status();
}

Status WarmUpReports() {
  for (const char* locale : kWarmUpLocales) {
    // The printer hands back outputs, not a status, so a missing kText entry is the only sign of
    // failure here.
    const reportOutputs out = PrintMeasurementReport(locale, SampleVisit());
    // The fallback report comes alone; a whole report brings its text report beside it.
    if (out.find(kText) == out.end()) {
      return Error(fmt::format("the warm-up report in {} could not be printed", locale));
    }
  }
  return Status();
}

}  // namespace pyra::render
