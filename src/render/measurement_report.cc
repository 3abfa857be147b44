/*
 * Turns a visit into the measurement report's PDF with its accompanying picture and texts.
 * printMeasurementReportWith settles locale, font, catalogue and parameters; firstPage and, where
 * needed, furtherPages then place the modules by the layout tables and draw them through the given
 * steps. Pages carries what they share: one document and one page surface, so a page must be fully
 * drawn before its EmitPage. A failing module returns false up to the driver, which answers with
 * the fallback report instead of a partial one. The outputs are encoded last, since drawing page 1
 * fills some of their texts.
 */
#include "render/measurement_report.h"

#include <iterator>

#include "base/base64.h"
#include "logging/log.h"
#include "render/custom_headers.h"
#include "render/demographics.h"
#include "render/fallback.h"
#include "render/footer.h"
#include "render/fot/fot.h"
#include "render/frames.h"
#include "render/interpretation/section.h"
#include "render/interpretation/words.h"
#include "render/locale.h"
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

// Sums PRE and POST, a phase without metrics adding nothing: 2 usable PRE trials and no POST give
// 2. At 0 fotSection draws a text in place of graph and summary.
int64_t usableFotTrials(const report::FotReportParameters& fot) {
  int64_t n = 0;
  for (const auto* m : {&fot.Metrics.Pre, &fot.Metrics.Post}) {
    if (*m) n += (*m)->NumberOfTrialsUsable;
  }
  return n;
}

// Adds both counts of each phase: 0 acceptable and 1 usable PRE trial give 1, which is enough for
// spiroSection to draw the graph.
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
    // PRE comes first in the loop and POST overwrites its sentence. The comparison is strict, so a
    // PEF equal to the LLN counts as normal: with an LLN of 6.0, 5.9 is abnormal and 6.0 is not.
    sentence = *(*m)->Pef < refs->Values.Pef->LLN ? T(c, "Quality.NoUsableData.AbnormalPef")
                                                  : T(c, "Quality.NoUsableData.NormalPef");
  }
  return sentence;
}

bool hasFurtherPages(const report::MeasurementReport& p) {
  // Without spirometry page 1 already holds the FOT details, so the report ends there. With it,
  // one processable phase of either test is enough.
  if (!p.Spiro) return false;
  return (p.Fot &&
          (report::Processable(p.Fot->Metrics.Pre) || report::Processable(p.Fot->Metrics.Post))) ||
         report::Processable(p.Spiro->Metrics.Pre) || report::Processable(p.Spiro->Metrics.Post);
}

// A module's origin on the page, in mm.
struct Origin {
  double x, y;
};

// The header and the patient band open every page with a section, each over the frame's width.
constexpr Origin kHeader{10, 10};
constexpr Origin kBand{10, 20};
constexpr double kHeaderWidth = 190, kHeaderHeight = 10;
constexpr double kBandWidth = 190, kBandHeight = 20;

// One test's section of page 1: its graph (or the "no usable data" texts) and its summary,
// which move their inner parts by `shift`; a section alone on the page has its details, without
// their title, below.
struct SectionOrigins {
  Origin graph, summary;
  double shift;
  std::optional<Origin> details;
};

// Page 1 by the tests the visit has; without either it has only the header and the footer.
struct FirstPage {
  std::optional<SectionOrigins> fot, spiro;
  std::optional<Origin> band, interpretation;
  Origin footer;
};
// One row for each combination: both tests, FOT alone, spirometry alone, neither. The first row
// has no details because two sections share the page; they are left to furtherPages.
constexpr FirstPage kFirstPages[] = {
    {SectionOrigins{{10, 40}, {10, 47}, 0, std::nullopt},
     SectionOrigins{{10, 130}, {10, 140}, 0, std::nullopt},
     kBand,
     Origin{10, 220},
     {10, 218}},
    {SectionOrigins{{10, 38}, {10, 47}, 2, Origin{0, 125}},
     std::nullopt,
     kBand,
     Origin{10, 220},
     {10, 218}},
    {std::nullopt,
     SectionOrigins{{10, 40}, {10, 50}, 90, Origin{0, 125}},
     kBand,
     Origin{10, 220},
     {10, 218}},
    {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {10, 218}},
};

// Matches on which sections a row holds, not on its place in the table, so two rows must not hold
// the same ones or the later is not found. The four rows cover the four combinations, and the last
// return is only the formal end.
const FirstPage& firstPageOf(bool has_fot, bool has_spiro) {
  for (const FirstPage& p : kFirstPages) {
    if (p.fot.has_value() == has_fot && p.spiro.has_value() == has_spiro) return p;
  }
  return kFirstPages[std::size(kFirstPages) - 1];
}

// The further pages: the details of both tests with their titles (only with FOT), then the
// spirometry trials.
struct FurtherPage {
  bool needs_fot;
  std::optional<Origin> fot_details, spiro_details, trials;
};
constexpr FurtherPage kFurtherPages[] = {
    {true, Origin{0, 47}, Origin{0, 150}, std::nullopt},
    {false, std::nullopt, std::nullopt, Origin{0, 47}},
};

// What the pages of one report share while they are drawn.
struct Pages {
  // Everything here is held by reference, so the driver's locals must live until the last page is
  // drawn.
  const MeasurementSteps& steps;
  const ModuleArgs& args;
  const model::VisitOutput& visit;
  const std::string& title;
  PdfDocument& doc;
  Surface& page;

  Context at(Origin o) const { return Context::Module(page, o.x, o.y); }

  bool header() const {
    return succeeded("PrintMeasurementReport.Header",
                     steps.RenderHeader(at(kHeader), args.font, title, visit.CreatedAt,
                                        args.catalog, kHeaderWidth, kHeaderHeight));
  }
  bool band(Origin o) const {
    return succeeded("PrintMeasurementReport.RenderPatientDemographics",
                     steps.RenderPatientDemographics(at(o), args, kBandWidth, kBandHeight));
  }
};

// The "no usable data" text of a section, at its graph's origin.
void drawNoUsableData(const Context& section, const ModuleArgs& args) {
  section.Draw(TextBox(Face{args.font, 10, colorBlack}, T(args.catalog, "Quality.NoUsableData"),
                       140, 30, HAlign::kLeft, VAlign::kTop),
               10, 10);
}

// Needs args.fot to be set, which holds because firstPageOf picked the layout by it. A failed
// graph ends the section before its summary is tried.
bool fotSection(const Pages& p, const SectionOrigins& o) {
  const Context section = p.at(o.graph);
  if (usableFotTrials(*p.args.fot) >= 1) {
    if (!succeeded("PrintMeasurementReport.Fot.RenderGraph",
                   p.steps.FotRenderGraph(section, p.args, o.shift)) ||
        !succeeded("PrintMeasurementReport.Fot.RenderSummary",
                   p.steps.FotRenderSummary(p.at(o.summary), p.args, o.shift))) {
      return false;
    }
  } else {
    drawNoUsableData(section, p.args);
  }
  // The details depend on the layout alone, so they are drawn even when the graph gave way to the
  // text. The true leaves out their title.
  return !o.details || succeeded("PrintMeasurementReport.Fot.RenderDetails",
                                 p.steps.FotRenderDetails(p.at(*o.details), p.args, true));
}

bool spiroSection(const Pages& p, const SectionOrigins& o) {
  const Context section = p.at(o.graph);
  if (usableSpiroTrials(*p.args.spiro) >= 1) {
    if (!succeeded("PrintMeasurementReport.Spiro.RenderGraph",
                   p.steps.SpiroRenderGraph(section, p.args, o.shift)) ||
        !succeeded("PrintMeasurementReport.Spiro.RenderSummary",
                   p.steps.SpiroRenderSummary(p.at(o.summary), p.args, o.shift))) {
      return false;
    }
  } else {
    drawNoUsableData(section, p.args);
    // A PEF may be there to judge even without a usable trial, so its sentence goes 20 below the
    // first text. An empty sentence leaves this box without words.
    section.Draw(
        TextBox(Face{p.args.font, 10, colorBlue}, pefSentence(*p.args.spiro, p.args.catalog), 170,
                30, HAlign::kLeft, VAlign::kTop),
        10, 30);
  }
  return !o.details || succeeded("PrintMeasurementReport.Spiro.RenderDetails",
                                 p.steps.SpiroRenderDetails(p.at(*o.details), p.args, true));
}

// What page 1 hands on to the outputs besides the PDF.
struct FirstPageOutputs {
  // References into the driver's locals, which RenderSummary fills. If that module is not run they
  // keep their starting values: an undrawn picture, the patient's texts and an empty
  // interpretation.
  Picture& picture;
  summaryTexts& texts;
  std::string& interpretation_text;
};

// Page 1 in drawing order; false when a module failed (it is logged).
bool firstPage(const Pages& p, const Result<report::PhysiologicalInterpretation>& interpretation,
               const report::CustomRecord* custom, FirstPageOutputs out) {
  // The layout follows the presence of each test's parameters, not its usable trials, so a test
  // without usable data still gets its section.
  const FirstPage& layout = firstPageOf(p.args.fot.has_value(), p.args.spiro.has_value());
  addFrameMeasurementPage1(p.page, layout.fot && layout.spiro);
  if (!p.header()) return false;
  if (layout.band && !p.band(*layout.band)) return false;
  if (layout.fot && !fotSection(p, *layout.fot)) return false;
  if (layout.spiro && !spiroSection(p, *layout.spiro)) return false;
  // A missing interpretation is no failure: without a result or a State the section is left out
  // and the page goes on. The module receives two contexts, the page and, with y upwards, the
  // picture that becomes the interpretation image.
  if (layout.interpretation && interpretation.ok() && interpretation->State &&
      !succeeded(
          "PrintMeasurementReport.RenderSummary",
          p.steps.RenderSummary(p.at(*layout.interpretation), Context::YUp(out.picture.surface()),
                                p.args, *interpretation, out.texts, p.visit.IsIncludeInterpretation,
                                out.interpretation_text))) {
    return false;
  }
  // The footer shows the conditions of the first measurement (the current item is the last).
  const model::Environment& environment = p.visit.Measurements.front().Environment;
  const std::optional<std::string> custom_header = custom ? custom->Header : std::nullopt;
  const std::optional<report::CustomSignature> signature =
      custom ? custom->Signature : std::nullopt;
  if (!succeeded("PrintMeasurementReport.RenderFooter",
                 p.steps.RenderFooter(p.at(layout.footer), p.args, p.visit, environment.Temperature,
                                      environment.BarometricPressure, custom_header, signature))) {
    return false;
  }
  p.doc.EmitPage();
  return true;
}

// The details and trials pages; false when a module failed (it is logged).
bool furtherPages(const Pages& p) {
  // A visit with both tests takes both rows and makes a report of 3 pages; spirometry alone skips
  // the first row and makes 2.
  for (const FurtherPage& layout : kFurtherPages) {
    if (layout.needs_fot && !p.args.fot) continue;
    addFrameMeasurementPage2(p.page);
    if (!p.header() || !p.band(kBand)) return false;
    // The false asks for the title, since the details of two tests share this page and must be
    // told apart.
    if (layout.fot_details &&
        !succeeded("PrintMeasurementReport.Fot.RenderDetails",
                   p.steps.FotRenderDetails(p.at(*layout.fot_details), p.args, false))) {
      return false;
    }
    if (layout.spiro_details &&
        !succeeded("PrintMeasurementReport.Spiro.RenderDetails",
                   p.steps.SpiroRenderDetails(p.at(*layout.spiro_details), p.args, false))) {
      return false;
    }
    if (layout.trials && !succeeded("PrintMeasurementReport.Spiro.RenderGraphs",
                                    p.steps.SpiroRenderGraphs(p.at(*layout.trials), p.args))) {
      return false;
    }
    p.doc.EmitPage();
  }
  return true;
}

}  // namespace

summaryTexts patientTexts(const report::TextCatalog& c, const model::Patient& patient) {
  summaryTexts t;
  t.ageText = Fixed(patient.Age, 1);
  t.genderText = genderText(c, patient.Gender);
  t.heightText = std::to_string(patient.Height.Value) + " " + patient.Height.Unit;
  t.weightText = Fixed(patient.Weight.Value, 1) + " " + patient.Weight.Unit;
  t.bmiText = bmiText(patient);
  // An empty ethnicity text leaves the field unset, while the five other patient texts are set in
  // every case.
  if (std::string e = ethnicityText(c, patient); !e.empty()) t.ethnicityText = std::move(e);
  return t;
}

MeasurementSteps DefaultMeasurementSteps() {
  // Every member needs a function, because calling an empty std::function throws
  // std::bad_function_call.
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

// A failed step ends in fallbackOutputs, except for the locale, which becomes en-us, and the
// interpretation, which is left out. The empty visit is turned away first because firstPage reads
// Measurements.front().
reportOutputs printMeasurementReportWith(const std::optional<std::string>& locale_override,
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

  auto interpretation = steps.PhysiologicalInterpretation(
      params->Fot, params->Spiro, params->Current, params->Quick, locale, *patient);
  // Only a warning: the report is still made, without the interpretation section, the quality
  // score and the questionable check.
  if (!interpretation.ok()) {
    logging::Warning("PrintMeasurementReport.PI", "Error during physiological interpretation");
  }

  PdfDocument doc;
  Picture picture;
  std::string interpretation_text;
  const ModuleArgs args{*font,         locale,          catalog,      params->Fot,
                        params->Spiro, params->Current, params->Quick};
  const Pages pages{steps, args, visit, title, doc, doc.Page()};
  // The further pages are tried only after page 1 has succeeded. Pages already emitted are dropped
  // with the document when a later one fails.
  if (!firstPage(pages, interpretation, custom, {picture, texts, interpretation_text}) ||
      (hasFurtherPages(*params) && !furtherPages(pages))) {
    return fallbackOutputs();
  }

  // Closing comes after the last EmitPage and yields the PDF's bytes. The output map is begun only
  // after PDF and PNG have both succeeded, so no half-filled map is returned.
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

  const bool doubtful = interpretation.ok() && params->Quick &&
                        render::interpretation::questionable(*interpretation, params->Quick->Type);
  const QuickAnswer quick = quickAnswer(params->Quick, catalog, doubtful);
  reportOutputs out;
  out[kReport] = Base64Encode(*pdf);
  out[kInterpretationImage] = Base64Encode(*png);
  out[kInterpretation] = Base64Encode(interpretation_text);
  // Left absent without an interpretation, whereas the picture and interpretation keys are set
  // even when the section was not drawn.
  if (interpretation.ok()) out[kQualityScore] = interpretation->Quality;
  // The texts are put together from catalogue words with blanks between them, which
  // Chinese does not set beside its characters.
  auto spaced = [&](std::string text) {
    return locale.Chinese() ? WithoutBlanksBesideChinese(text) : text;
  };
  out[kQuick] = Base64Encode(spaced(quick.quick));
  // Must follow firstPage, where RenderSummary gets to add its part to texts. The quality line
  // comes from quick.clipboard, not from the quick.quick sent under its own key.
  out[kText] =
      Base64Encode(spaced(GetClipboard(params->Fot, params->Spiro, params->Current, params->Quick,
                                       quick.clipboard, catalog, texts, visit.CreatedAt)));
  return out;
}

}  // namespace pyra::render
