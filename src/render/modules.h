#pragma once

// What every page module of the measurement report receives, and the texts the report
// gathers for the plain-text report on the way.

#include <optional>
#include <string>

#include "render/core/fonts.h"
#include "report/catalog/catalog.h"
#include "report/model/locale.h"
#include "report/model/report_types.h"

namespace pyra::render {

// The common arguments of the page modules, in their order. A module reads what it needs
// and passes over the rest. `catalog` is the catalogue of `locale`, decoded once for the
// report (the same texts as Translate(locale) gives).
struct ModuleArgs {
  const FontFamily& font;
  const report::ReportLocale& locale;
  const report::TextCatalog& catalog;
  const std::optional<report::FotReportParameters>& fot;
  const std::optional<report::SpiroReportParameters>& spiro;
  report::Item current;  // currentItem; may be null
  const std::optional<report::QuickResponse>& quick;
};

// The report's texts for the plain-text report: the first six from the patient (the
// measurement report driver), the last three from the interpretation section.
struct summaryTexts {
  std::optional<std::string> ageText, genderText, heightText, weightText, bmiText, ethnicityText;
  std::optional<std::string> severityText, bdResponseText, interpretationText;
};

}  // namespace pyra::render
