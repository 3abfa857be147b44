#include "render/measurement_report.h"

#include "base/base64.h"
#include "logging/log.h"
#include "render/custom_headers.h"
#include "render/demographics.h"
#include "render/fallback.h"
#include "render/fot/fot.h"
#include "render/interpretation/interpretation.h"
#include "render/locale.h"
#include "render/page_frame.h"
#include "render/quick.h"
#include "render/spiro/spiro.h"
#include "render/text_report.h"
#include "render/texts.h"
#include "report/interpretation/interpretation.h"

namespace pyra::render {

namespace {

constexpr char kStep[] = "PrintMeasurementReport";

reportOutputs fallbackOutputs() { return {{kReport, fallbackReport()}}; }

// Logs a failed module under its step name; true when it did not fail.
bool succeeded(const char* step, const Status& status) {
  if (status.ok()) return true;
  logging::Error(step, status.message());
  return false;
}

int64_t usableFotTrials(const report::FotReportParameters& fot) {
  int64_t n = 0;
  for (const auto* m : {&fot.Metrics.Pre, &fot.Metrics.Post}) {
    if (*m) n += (*m)->NumberOfTrialsUsable;
  }
  return n;
}

int64_t usableSpiroTrials(const report::SpiroReportParameters& spiro) {
  int64_t n = 0;
  for (const auto* m : {&spiro.Metrics.Pre, &spiro.Metrics.Post}) {
    if (*m) n += (*m)->NumberOfTrialsAcceptable + (*m)->NumberOfTrialsUsable;
  }
  return n;
}

// The PEF sentence of a spirometry section without usable trials; POST decides over PRE.
std::string pefSentence(const report::SpiroReportParameters& spiro, const report::TextCatalog& c) {
  std::string sentence;
  const model::SpiroReferences* refs = spiro.References ? &*spiro.References : nullptr;
  for (const auto* m : {&spiro.Metrics.Pre, &spiro.Metrics.Post}) {
    if (!*m || !(*m)->Pef || report::IsMissing(*(*m)->Pef) || !refs || !refs->Values.Pef) continue;
    sentence = *(*m)->Pef < refs->Values.Pef->LLN ? T(c, "Quality.NoUsableData.AbnormalPef")
                                                  : T(c, "Quality.NoUsableData.NormalPef");
  }
  return sentence;
}

bool furtherPages(const report::MeasurementReport& p) {
  if (!p.Spiro) return false;
  auto processable = [](const auto& m) { return m && m->Processable; };
  return (p.Fot && (processable(p.Fot->Metrics.Pre) || processable(p.Fot->Metrics.Post))) ||
         processable(p.Spiro->Metrics.Pre) || processable(p.Spiro->Metrics.Post);
}

}  // namespace

summaryTexts patientTexts(const report::TextCatalog& c, const model::Patient& patient) {
  summaryTexts t;
  t.ageText = Fixed(patient.Age, 1);
  t.genderText = genderText(c, patient.Gender);
  t.heightText = std::to_string(patient.Height.Value) + " " + patient.Height.Unit;
  t.weightText = Fixed(patient.Weight.Value, 1) + " " + patient.Weight.Unit;
  t.bmiText = bmiText(patient);
  if (std::string e = ethnicityText(c, patient); !e.empty()) t.ethnicityText = std::move(e);
  return t;
}

MeasurementSteps DefaultMeasurementSteps() {
  MeasurementSteps s;
  s.GetFont = getFont;
  s.MeasurementReportParameters = report::MeasurementReportParameters;
  s.PhysiologicalInterpretation = report::interpretation::PhysiologicalInterpretation;
  s.RenderHeader = RenderHeader;
  s.RenderPatientDemographics = RenderPatientDemographics;
  s.FotRenderGraph = fot::RenderGraph;
  s.FotRenderSummary = fot::RenderSummary;
  s.FotRenderDetails = fot::RenderDetails;
  s.SpiroRenderGraph = spiro::RenderGraph;
  s.SpiroRenderSummary = spiro::RenderSummary;
  s.SpiroRenderDetails = spiro::RenderDetails;
  s.SpiroRenderGraphs = spiro::RenderGraphs;
  s.RenderSummary = interpretation::RenderSummary;
  s.RenderFooter = RenderFooter;
  s.Close = [](PdfDocument& doc) { return doc.Close(); };
  return s;
}

reportOutputs printMeasurementReport(const std::optional<std::string>& locale_override,
                                     const model::VisitOutput& visit,
                                     const MeasurementSteps& steps) {
  // The report's items point into `visit`, which outlives them: they end with this call.
  if (visit.Measurements.empty()) return fallbackOutputs();

  const report::ReportLocale locale = reportLocale(locale_override, visit, kStep);
  auto font = steps.GetFont(locale);
  if (!font.ok()) {
    logging::Error("PrintMeasurementReport.GetFont", font.message());
    return fallbackOutputs();
  }
  const report::TextCatalog catalog = report::Translate(locale);
  auto params = steps.MeasurementReportParameters(visit, locale);
  if (!params.ok()) {
    logging::Error("PrintMeasurementReport.MeasurementReportParameters", params.message());
    return fallbackOutputs();
  }
  const auto& headers = customReportHeaders();
  const auto header = headers.find(serialKey(params->Current));
  const report::CustomRecord* custom = header == headers.end() ? nullptr : &header->second;
  const std::string title = reportTitle(catalog, locale, custom);

  if (!params->Current) return fallbackOutputs();
  const model::Patient* patient = params->Current->GetPatient();
  if (!patient) {
    logging::Error(kStep, "No patient.");
    return fallbackOutputs();
  }
  summaryTexts texts = patientTexts(catalog, *patient);
  // The footer shows the conditions of the first measurement (the current item is the last).
  const model::Environment& environment = visit.Measurements.front().Environment;

  auto interpretation = steps.PhysiologicalInterpretation(params->Fot, params->Spiro, params->Current,
                                                          params->Quick, locale, *patient);
  if (!interpretation.ok()) {
    logging::Warning("PrintMeasurementReport.PI", "Error during physiological interpretation");
  }

  PdfDocument doc;
  Picture picture;
  std::string interpretation_text;
  const ModuleArgs args{*font, locale, catalog, params->Fot, params->Spiro, params->Current,
                        params->Quick};
  const bool has_fot = params->Fot.has_value();
  const bool has_spiro = params->Spiro.has_value();
  const Face no_data_face{*font, 10, colorBlack};

  // Page 1, in drawing order.
  Surface& page = doc.Page();
  auto at = [&](double x, double y) { return Context::Module(page, x, y); };
  addFrameMeasurementPage1(page, has_fot && has_spiro);
  auto headerAndBand = [&]() {
    return succeeded("PrintMeasurementReport.Header",
                     steps.RenderHeader(at(10, 10), *font, title, visit.CreatedAt, catalog, 190, 10)) &&
           succeeded("PrintMeasurementReport.RenderPatientDemographics",
                     steps.RenderPatientDemographics(at(10, 20), args, 190, 20));
  };
  if (!succeeded("PrintMeasurementReport.Header",
                 steps.RenderHeader(at(10, 10), *font, title, visit.CreatedAt, catalog, 190, 10))) {
    return fallbackOutputs();
  }
  if (has_fot || has_spiro) {
    if (!succeeded("PrintMeasurementReport.RenderPatientDemographics",
                   steps.RenderPatientDemographics(at(10, 20), args, 190, 20))) {
      return fallbackOutputs();
    }
    if (has_fot) {
      const double shift = has_spiro ? 0 : 2;
      const Context section = at(10, 40 - shift);
      if (usableFotTrials(*params->Fot) >= 1) {
        if (!succeeded("PrintMeasurementReport.Fot.RenderGraph", steps.FotRenderGraph(section, args, shift)) ||
            !succeeded("PrintMeasurementReport.Fot.RenderSummary",
                       steps.FotRenderSummary(at(10, 47), args, shift))) {
          return fallbackOutputs();
        }
      } else {
        section.Draw(TextBox(no_data_face, T(catalog, "Quality.NoUsableData"), 140, 30,
                             HAlign::kLeft, VAlign::kTop),
                     10, 10);
      }
      if (!has_spiro && !succeeded("PrintMeasurementReport.Fot.RenderDetails",
                                   steps.FotRenderDetails(at(0, 125), args, true))) {
        return fallbackOutputs();
      }
    }
    if (has_spiro) {
      const double shift = has_fot ? 0 : 90;
      const Context section = at(10, 130 - shift);
      if (usableSpiroTrials(*params->Spiro) >= 1) {
        if (!succeeded("PrintMeasurementReport.Spiro.RenderGraph",
                       steps.SpiroRenderGraph(section, args, shift)) ||
            !succeeded("PrintMeasurementReport.Spiro.RenderSummary",
                       steps.SpiroRenderSummary(at(10, 140 - shift), args, shift))) {
          return fallbackOutputs();
        }
      } else {
        section.Draw(TextBox(no_data_face, T(catalog, "Quality.NoUsableData"), 140, 30,
                             HAlign::kLeft, VAlign::kTop),
                     10, 10);
        section.Draw(TextBox(Face{*font, 10, colorBlue}, pefSentence(*params->Spiro, catalog), 170,
                             30, HAlign::kLeft, VAlign::kTop),
                     10, 30);
      }
      if (!has_fot && !succeeded("PrintMeasurementReport.Spiro.RenderDetails",
                                 steps.SpiroRenderDetails(at(0, 125), args, true))) {
        return fallbackOutputs();
      }
    }
    if (interpretation.ok() && interpretation->State &&
        !succeeded("PrintMeasurementReport.RenderSummary",
                   steps.RenderSummary(at(10, 220), Context::YUp(picture.surface()), args,
                                       *interpretation, texts, visit.IsIncludeInterpretation,
                                       interpretation_text))) {
      return fallbackOutputs();
    }
  }
  const std::optional<std::string> custom_header = custom ? custom->Header : std::nullopt;
  const std::optional<report::CustomSignature> signature = custom ? custom->Signature : std::nullopt;
  if (!succeeded("PrintMeasurementReport.RenderFooter",
                 steps.RenderFooter(at(10, 218), args, visit, environment.Temperature,
                                    environment.BarometricPressure, custom_header, signature))) {
    return fallbackOutputs();
  }
  doc.EmitPage();

  // The details and trials pages.
  if (furtherPages(*params)) {
    if (has_fot) {
      addFrameMeasurementPage2(page);
      if (!headerAndBand() ||
          !succeeded("PrintMeasurementReport.Fot.RenderDetails", steps.FotRenderDetails(at(0, 47), args, false)) ||
          !succeeded("PrintMeasurementReport.Spiro.RenderDetails",
                     steps.SpiroRenderDetails(at(0, 150), args, false))) {
        return fallbackOutputs();
      }
      doc.EmitPage();
    }
    addFrameMeasurementPage2(page);
    if (!headerAndBand() ||
        !succeeded("PrintMeasurementReport.Spiro.RenderGraphs", steps.SpiroRenderGraphs(at(0, 47), args))) {
      return fallbackOutputs();
    }
    doc.EmitPage();
  }

  auto pdf = steps.Close(doc);
  if (!pdf.ok()) {
    logging::Error("PrintMeasurementReport.Close", pdf.message());
    return fallbackOutputs();
  }
  auto png = picture.Png();
  if (!png.ok()) {
    logging::Error("PrintMeasurementReport.InterpretationImage", png.message());
    return fallbackOutputs();
  }

  const QuickAnswer quick = quickAnswer(params->Quick, catalog);
  reportOutputs out;
  out[kReport] = Base64Encode(*pdf);
  out[kInterpretationImage] = Base64Encode(*png);
  out[kInterpretation] = Base64Encode(interpretation_text);
  if (interpretation.ok()) out[kQualityScore] = interpretation->Quality;
  out[kQuick] = Base64Encode(quick.quick);
  out[kText] = Base64Encode(GetClipboard(params->Fot, params->Spiro, params->Current, params->Quick,
                                         quick.clipboard, catalog, texts, visit.CreatedAt));
  return out;
}

}  // namespace pyra::render
