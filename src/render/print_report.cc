#include "render/print_report.h"

#include <fmt/format.h>

#include "logging/log.h"
#include "render/fallback.h"
#include "render/locale.h"

namespace pyra::render {

namespace {

reportOutputs fallbackOutputs() { return {{kReport, fallbackReport()}}; }

}  // namespace

// The PDF renderers are not part of the service yet: both printers answer the fallback
// report until they are, and say so in the log.

reportOutputs PrintMeasurementReport(const std::optional<std::string>& locale,
                                     const model::VisitOutput& visit) {
  constexpr char kName[] = "PrintMeasurementReport";
  const std::string language = reportLocale(locale, visit);
  // The report's items are the verifications whenever there are any, and they carry no
  // patient.
  if (!visit.Verifications.empty() || visit.Measurements.empty()) {
    logging::Error(kName, "No patient.");
    return fallbackOutputs();
  }
  logging::Warning(kName, fmt::format("the measurement report ({}) cannot be rendered yet: "
                                      "answering the fallback report",
                                      language));
  return fallbackOutputs();
}

reportOutputs PrintVerificationReport(bool typeTesting, const std::optional<std::string>& locale,
                                      const model::VisitOutput& visit) {
  constexpr char kName[] = "PrintVerificationReport";
  const std::string language = reportLocale(locale, visit);
  if (visit.Verifications.empty()) {
    logging::Error(kName, "No verification.");
    return fallbackOutputs();
  }
  logging::Warning(kName, fmt::format("the {}verification report ({}) cannot be rendered yet: "
                                      "answering the fallback report",
                                      typeTesting ? "type-testing " : "", language));
  return fallbackOutputs();
}

}  // namespace pyra::render
