#pragma once

// The one-page device-verification report and its quick answer, with the steps open to
// substitution as for the measurement report.

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/time.h"
#include "model/environment.h"
#include "model/visit.h"
#include "render/core/canvas.h"
#include "render/core/document.h"
#include "render/core/fonts.h"
#include "render/outputs.h"
#include "report/catalog/catalog.h"
#include "report/verification/verification.h"

namespace pyra::render {

// What the footer line of either body prints besides the mode.
struct VerificationFooter {
  Time created_at;
  std::string id;
  model::Temperature temperature;
  model::BarometricPressure pressure;
};

// The verdict body. Without a serial nothing is drawn, not even the footer line.
Status renderVerificationBody(const std::optional<report::VerificationResult>& fot,
                              const std::optional<report::VerificationResult>& spiro,
                              const std::optional<std::string>& serial,
                              const std::optional<report::QuickResponse>& quick,
                              const Context& body, const FontFamily& font,
                              const report::TextCatalog& catalog, const VerificationFooter& footer);

// The type-testing body: the measured values without a verdict.
Status renderTypeTestingVerificationBody(
    const std::optional<report::TypeTestingVerificationResultFot>& fot,
    const std::optional<report::TypeTestingVerificationResultSpiro>& spiro,
    const std::optional<std::string>& serial, const Context& body, const FontFamily& font,
    const report::TextCatalog& catalog, const VerificationFooter& footer);

// The texts of the bodies, as drawn (exposed for tests).
std::string fotVerificationText(const report::VerificationResult& fot, const std::string& serial,
                                const report::TextCatalog& catalog, const Time& created_at);
struct spiroVerificationTexts {
  std::string first, conclusion, action;
  std::string conclusion_line;  // the conclusion as the catalogue holds it, for standard output
};
spiroVerificationTexts spiroVerificationText(const report::VerificationResult& spiro,
                                             const std::string& serial,
                                             const report::TextCatalog& catalog,
                                             const Time& created_at);
std::string verificationFooterLine(const report::TextCatalog& catalog,
                                   const VerificationFooter& footer, const std::string& mode);

struct VerificationSteps {
  std::function<Result<FontFamily>(const report::ReportLocale& locale)> GetFont;
  std::function<Result<report::CalibrationReport>(const model::VisitOutput&)>
      CalibrationReportParameters;
  std::function<Result<report::TypeTestingCalibrationReport>(const model::VisitOutput&)>
      TypeTestingCalibrationReportParameters;
  std::function<Status(const std::optional<report::VerificationResult>&,
                       const std::optional<report::VerificationResult>&,
                       const std::optional<std::string>&,
                       const std::optional<report::QuickResponse>&, const Context&,
                       const FontFamily&, const report::TextCatalog&, const VerificationFooter&)>
      RenderVerificationBody;
  std::function<Status(const std::optional<report::TypeTestingVerificationResultFot>&,
                       const std::optional<report::TypeTestingVerificationResultSpiro>&,
                       const std::optional<std::string>&, const Context&, const FontFamily&,
                       const report::TextCatalog&, const VerificationFooter&)>
      RenderTypeTestingVerificationBody;
  std::function<Result<std::string>(PdfDocument&)> Close;
};

VerificationSteps DefaultVerificationSteps();

reportOutputs printVerificationReport(bool typeTesting, const std::optional<std::string>& locale,
                                      const model::VisitOutput& visit,
                                      const VerificationSteps& steps);

}  // namespace pyra::render
