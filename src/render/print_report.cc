/*
 * Runs the two report printers with the service's own steps, which static locals build on the
 * first call and keep for later ones.
 */
#include "render/print_report.h"

#include "render/core/glyph_cache.h"
#include "render/measurement_report.h"
#include "render/verification_report.h"

namespace pyra::render {

reportOutputs PrintMeasurementReport(const std::optional<std::string>& locale,
                                     const model::VisitOutput& visit) {
  static const MeasurementSteps steps = DefaultMeasurementSteps();
  // Declared before the call, so that it spans the whole report and ends on return.
  const ReportScope scope;
  return printMeasurementReportWith(locale, visit, steps);
}

reportOutputs PrintVerificationReport(bool typeTesting, const std::optional<std::string>& locale,
                                      const model::VisitOutput& visit) {
  static const VerificationSteps steps = DefaultVerificationSteps();
  const ReportScope scope;
  return printVerificationReport(typeTesting, locale, visit, steps);
}

}  // namespace pyra::render
