#pragma once

// The measurement report driver with its steps open to substitution: the service runs the
// real ones (DefaultMeasurementSteps); tests put in their own to reach every fallback and
// to see which module draws where.

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/time.h"
#include "model/environment.h"
#include "model/patient.h"
#include "model/visit.h"
#include "render/core/canvas.h"
#include "render/core/document.h"
#include "render/core/fonts.h"
#include "render/modules.h"
#include "render/outputs.h"
#include "report/assembly/assembly.h"
#include "report/model/interpretation_types.h"

namespace pyra::render {

struct MeasurementSteps {
  std::function<Result<FontFamily>(const report::ReportLocale& locale)> GetFont;
  std::function<Result<report::MeasurementReport>(const model::VisitOutput&,
                                                  const report::ReportLocale&)>
      MeasurementReportParameters;
  std::function<Result<report::PhysiologicalInterpretation>(
      const std::optional<report::FotReportParameters>&,
      const std::optional<report::SpiroReportParameters>&, report::Item,
      const std::optional<report::QuickResponse>&, const report::ReportLocale& locale,
      model::Patient)>
      PhysiologicalInterpretation;

  // The page modules, each at its module origin.
  std::function<Status(const Context&, const FontFamily&, const std::string& title, const Time&,
                       const report::TextCatalog&, double width, double height)>
      RenderHeader;
  std::function<Status(const Context&, const ModuleArgs&, double width, double height)>
      RenderPatientDemographics;
  std::function<Status(const Context&, const ModuleArgs&, double shift)> FotRenderGraph,
      FotRenderSummary, SpiroRenderGraph, SpiroRenderSummary;
  std::function<Status(const Context&, const ModuleArgs&, bool noTitle)> FotRenderDetails,
      SpiroRenderDetails;
  std::function<Status(const Context& page, const Context& picture, const ModuleArgs&,
                       const report::PhysiologicalInterpretation&, summaryTexts&, bool include,
                       std::string& interpretation_text)>
      RenderSummary;
  std::function<Status(const Context&, const ModuleArgs&, const model::VisitOutput&,
                       const model::Temperature&, const model::BarometricPressure&,
                       const std::optional<std::string>& header,
                       const std::optional<report::CustomSignature>& signature)>
      RenderFooter;
  std::function<Status(const Context&, const ModuleArgs&)> SpiroRenderGraphs;

  std::function<Result<std::string>(PdfDocument&)> Close;
};

// The service's own steps.
MeasurementSteps DefaultMeasurementSteps();

// PrintMeasurementReport with the given steps.
reportOutputs printMeasurementReportWith(const std::optional<std::string>& locale,
                                         const model::VisitOutput& visit,
                                         const MeasurementSteps& steps);

// The six patient texts of summaryTexts.
summaryTexts patientTexts(const report::TextCatalog& catalog, const model::Patient& patient);

}  // namespace pyra::render
