// The flow/volume graph of page 1: the best manoeuvre of PRE in blue and of POST in red
// over the shaded predicted area, and the legend below it.
#include "render/spiro/graph.h"

#include <cmath>

#include "render/spiro/paths.h"
#include "render/spiro/spiro.h"
#include "render/templates.h"
#include "render/texts.h"

namespace pyra::render::spiro {

namespace {

// Per template, smallest first: the labels, the line width of the curves, and the
// placement (y and scale) that puts every variant's volume axis at the same height.
struct graphLayout {
  AxisLabels labels;
  const char* line_width;
  double y, scale;
};
// The rows follow the template index. Font sizes and line widths are in drawing units and grow as
// the scale shrinks, so that they come out similar on the page: 30 * 0.296 is about 8.9 pt in the
// first row and 72 * 0.117 about 8.4 pt in the last.
const graphLayout kLayouts[kFlowVolumeTemplates] = {
    {{1, 116, -8, 160, 152, 245, 38, 318, 30}, "7", 49.5, 0.296},
    {{2, 116, -8, 124, 188, 248, 40, 360, 36}, "9", 62.5, 0.238},
    {{3, 118, -10, 92, 265, 255, 40, 402, 51.6}, "11", 78, 0.17},
    {{3, 120, -10, 54, 300, 255, 45, 442, 51.6}, "12", 83, 0.148},
    {{4, 120, -10, 20, 375, 265, 42, 482, 60}, "15", 90, 0.117},
    {{4, 120, -10, -11, 375, 265, 42, 525, 72}, "15", 90, 0.117},
};

constexpr double kGraphX = 22;

// ⌈v⌉ as a class, for a predicted value larger than the class it raises; far beyond the
// largest template all values select it alike.
int64_t raisedClass(double v) { return v >= 1e6 ? 1000000 : static_cast<int64_t>(std::ceil(v)); }

// Fills slot 0 alone, since the graph shows one manoeuvre per phase. The resting and inspiratory
// paths need BtpsIn; without it just the expiratory path is set. Paths left out here get their
// neutral value in fillFlowVolume.
void addPhase(PlaceholderMap& values, const std::string& prefix,
              const std::optional<report::SpiroMetrics>& metrics, const char* color) {
  if (metrics && metrics->Curves.FV) {
    const report::SpiroFVCurve& curve = *metrics->Curves.FV;
    if (metrics->BtpsIn) {
      values.emplace_back(prefix + "_RESTING_0", getFVCurveResting(curve, *metrics->BtpsIn));
    }
    values.emplace_back(prefix + "_EX_0", getFVCurveEX(curve));
    if (metrics->BtpsIn) {
      values.emplace_back(prefix + "_IN_B_0", getFVCurveInB(curve, *metrics->BtpsIn));
      values.emplace_back(prefix + "_IN_A_0", getFVCurveInA(curve, *metrics->BtpsIn));
    }
  }
  values.emplace_back(prefix + "_COLOR_0", color);
}

}  // namespace

// The trailing space lets predictedArea join elements without a separator: (12.5, 0) gives "L
// 12.50 0.00 ".
std::string getPathElement(double x, double y) {
  return "L " + Fixed(x, 2) + " " + Fixed(y, 2) + " ";
}

std::optional<std::string> predictedArea(const model::SpiroReferenceValues& v) {
  if (!v.Fvc || !v.Fev1 || !v.Fef2575 || !v.Pef) return std::nullopt;
  // The peak flow is drawn at 12 % of the predicted FEV1's volume (template units of 10 mL).
  const double peak_x = v.Fev1->Pred * 100 / 1000 * 120;
  // One litre and one L/s are both 100 units, and flows are negated because y grows downward in
  // SVG. With a predicted FVC of 5 L, the FEF25-75 points lie at x = 250 and the area ends at x =
  // 500.
  std::string d = "M 0 0 ";
  d += getPathElement(peak_x, v.Pef->LLN * -100);
  d += getPathElement(v.Fvc->Pred * 100 * 0.5, v.Fef2575->LLN * -100);
  d += getPathElement(v.Fvc->LLN * 100, 0);
  // This step along the volume axis joins the end of the lower limits to the start of the way back
  // along the predicted values.
  d += getPathElement(v.Fvc->Pred * 100, 0);
  d += getPathElement(v.Fvc->Pred * 100 * 0.5, v.Fef2575->Pred * -100);
  d += getPathElement(peak_x, v.Pef->Pred * -100);
  d += "L 0 0";
  return d;
}

int graphTemplate(const report::SpiroReportParameters& spiro) {
  ScaleClasses c = phaseClasses(spiro);
  if (spiro.References) {
    const model::SpiroReferenceValues& v = spiro.References->Values;
    // The predicted value is compared with the class, not with the measured value: at flow class 8
    // a predicted PEF of 7.6 changes nothing, while 8.4 raises the class to 9 and so selects the
    // ±10 template. This keeps the predicted area inside the axes.
    if (v.Pef && v.Pef->Pred > static_cast<double>(c.flow)) c.flow = raisedClass(v.Pef->Pred);
    if (v.Fvc && v.Fvc->Pred > static_cast<double>(c.volume)) c.volume = raisedClass(v.Fvc->Pred);
  }
  return templateFor(c.flow, c.volume);
}

Status renderGraph(const Context& section, const FontFamily& font, const PlaceholderMap& values,
                   const report::SpiroReportParameters& spiro, const report::TextCatalog& catalog,
                   double shift) {
  const int index = graphTemplate(spiro);
  const graphLayout& layout = kLayouts[index];
  PlaceholderMap all = values;
  // Both widths must be in the map before fillFlowVolume adds its defaults of 10 and 5, which
  // would otherwise apply.
  all.emplace_back("STRONG_LINE", layout.line_width);
  all.emplace_back("SMALL_LINE", layout.line_width);
  if (spiro.References) {
    if (auto area = predictedArea(spiro.References->Values)) all.emplace_back("PRED", *area);
  }
  // The placeholders are filled in the text before parsing, so that the drawing holds the finished
  // paths; the labels then go onto the parsed drawing and are scaled with it.
  Drawing drawing = Drawing::Parse(fillFlowVolume(flowVolumeTemplateText(index), all));
  addAxisLabels(drawing, font, catalog, index, layout.labels);
  section.Place(drawing, layout.scale, kGraphX, layout.y + shift);
  return Status();
}

Status renderLegend(const Context& section, const FontFamily& font,
                    const report::TextCatalog& catalog, double shift) {
  const Face face{font, 25, colorBlack};
  Drawing drawing = Drawing::Parse(TemplateText("render/templates/spiro_legend.svg"));
  // The y axis of a drawing points up, so PRE at 109.5 stands above POST at 98.
  drawing.AddText(TextBox(face, T(catalog, "Tables.Pre"), 0, 0, HAlign::kLeft, VAlign::kTop), 36,
                  109.5);
  drawing.AddText(TextBox(face, T(catalog, "Tables.Post"), 0, 0, HAlign::kLeft, VAlign::kTop), 36,
                  98);
  section.Place(drawing, 0.27, 18, 55 + shift);
  return Status();
}

// The section title is drawn even without usable data, with a message in place of the graph and
// legend. One processable phase is enough for the graph. Graph and legend get the same shift, so
// they move together.
Status RenderGraph(const Context& section, const ModuleArgs& args, double shift) {
  if (!args.spiro) return Status();
  const report::SpiroReportParameters& spiro = *args.spiro;
  const report::TextCatalog& catalog = args.catalog;
  const Face title{args.font, 12, colorBlack};
  const Face text{args.font, 10, colorBlack};
  section.Draw(
      TextBox(title, T(catalog, "Pages.Headers.Sections.Spiro"), 0, 0, HAlign::kLeft, VAlign::kTop),
      5, 9);
  if (!report::Processable(spiro.Metrics.Pre) && !report::Processable(spiro.Metrics.Post)) {
    section.Draw(
        TextBox(text, T(catalog, "Quality.NoUsableData"), 0, 0, HAlign::kLeft, VAlign::kTop), 5,
        14);
    return Status();
  }
  PlaceholderMap values;
  // The prefixes must match the phase names used in fillFlowVolume, and the values must be added
  // before it runs, because the first value given for a placeholder wins.
  addPhase(values, "PRE", spiro.Metrics.Pre, "#0000FF");
  addPhase(values, "POST", spiro.Metrics.Post, "#FF0000");
  (void)renderGraph(section, args.font, values, spiro, catalog, shift);
  return renderLegend(section, args.font, catalog, shift);
}

}  // namespace pyra::render::spiro
