// The FOT graph of page 1: resistance and reactance over frequency, PRE and POST against
// the reference curves, with four PRE markers, and its legend below it.
#include "render/fot/graph.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "render/core/drawing.h"
#include "render/fot/fot.h"
#include "render/templates.h"
#include "render/texts.h"

namespace pyra::render::fot {

namespace {

constexpr char kGraphTemplate[] = "render/templates/fot_graph.svg";
constexpr char kLegendTemplate[] = "render/templates/fot_legend.svg";

// The eight curve placeholders of the template; filledGraph gives kEmptyPath to those that
// graphPaths did not supply.
constexpr const char* kPathNames[] = {"R_50P", "X_50P", "R_95P",  "X_5P",
                                      "R_PRE", "X_PRE", "R_POST", "X_POST"};
// A move without a segment: it keeps the path valid but draws no line.
constexpr char kEmptyPath[] = "M 0,0";

std::string embedded(const char* name) { return std::string(TemplateText(name)); }

// Both fitted curves of a phase, or none: a phase with one curve is not drawn.
const report::FotCurve* bothCurves(const std::optional<report::FotMetrics>& m) {
  if (!m || !m->Curve || !m->Curve->R || !m->Curve->X) return nullptr;
  return &*m->Curve;
}

// A whole template unit: to nearest, ties to even, "-0" kept for a negative value.
// Path data, not a printed number: the sign of zero stays as the template expects.
std::string unit(double v) { return fmt::format("{:.0f}", std::nearbyint(v)); }

// Turns samples into path data at 40 units per Hz and 1000 per unit of y at scale 1, negated since
// y grows downwards in SVG. The first point is written twice, after the "M" and again as the first
// line target: x 5, 10 with y 0.3, 0.2 at scale 1 gives "M 200,-300 200,-300 400,-200".
std::string pathOf(const std::vector<double>& x, const std::vector<double>& y, double s) {
  // Surplus y values are ignored, but too few make the whole curve empty.
  if (x.empty() || y.size() < x.size()) return kEmptyPath;
  std::string first, rest;
  for (size_t i = 0; i < x.size(); ++i) {
    const double u = x[i] * 200 / 5;
    const double v = -(y[i] * 100 / 0.1) / s;
    // A bad sample is dropped and its neighbours are joined directly; if no sample is left the
    // path is empty.
    if (!std::isfinite(u) || !std::isfinite(v)) continue;
    const std::string point = unit(u) + "," + unit(v);
    if (first.empty()) first = point;
    rest += " " + point;
  }
  if (first.empty()) return kEmptyPath;
  return "M " + first + rest;
}

void legend(const Context& module, const ModuleArgs& args, double shift) {
  const report::TextCatalog& c = args.catalog;
  const Face face{args.font, 25, colorBlack};
  Drawing drawing = Drawing::Parse(embedded(kLegendTemplate));
  const std::pair<std::string, double> rows[] = {
      {T(c, "Graphs.Rf.Resistance") + " - " + T(c, "Tables.Pre"), 109.5},
      {T(c, "Graphs.Rf.Reactance") + " - " + T(c, "Tables.Pre"), 98},
      {T(c, "Graphs.Rf.Resistance") + " - " + T(c, "Tables.Post"), 86.5},
      {T(c, "Graphs.Rf.Reactance") + " - " + T(c, "Tables.Post"), 75},
      {T(c, "Tables.Pred.Long") + " - " + T(c, "Tables.Pred.1"), 63.5},
      {T(c, "Tables.Ln.Long") + " - " + T(c, "Tables.Ln"), 52},
      {T(c, "Tables.Pre"), 38},
      {T(c, "Tables.Post"), 25},
  };
  for (const auto& [text, y] : rows) {
    drawing.AddText(TextBox(face, text, 0, 0, HAlign::kLeft, VAlign::kTop), 36, y);
  }
  module.Place(drawing, 0.27, 18, 166 + shift);
}

// Adds the lettering to the filled template. Label positions are spaced 15 units per Hz and 375
// per unit of y at scale 1, that is 0.375 of the path units both ways, so a change to the factors
// in pathOf must be matched here.
void graph(const Context& module, const ModuleArgs& args, const std::string& filled, double s,
           double shift) {
  const report::TextCatalog& c = args.catalog;
  const Face r_face{args.font, 100, Color{0x03, 0xcd, 0xff, 0xff}};
  const Face x_face{args.font, 100, colorOrange};
  const Face axis{args.font, 60, colorBlack};
  Drawing drawing = Drawing::Parse(filled);
  auto add = [&](const Face& face, const std::string& text, HAlign h, double x, double y) {
    drawing.AddText(TextBox(face, text, 0, 0, h, VAlign::kTop), x, y);
  };
  add(r_face, "R", HAlign::kCenter, -50, 320);
  add(x_face, "X", HAlign::kCenter, -50, 40);
  add(axis, T(c, "Axes.Resistance.Long"), HAlign::kRight, 100, 305);
  add(axis, T(c, "Axes.Frequency.Long"), HAlign::kRight, 341, 190);
  // The middle label is 0.001 s, which reads "0.0" for every scale below 50.
  const std::pair<double, double> values[] = {
      {0.4, 320}, {0.2, 245}, {0.001, 170}, {-0.2, 95}, {-0.4, 20}};
  // The tick positions are fixed and only their numbers follow the scale: at 3 the top label reads
  // "1.2" and the bottom one "-1.2".
  for (const auto& [factor, y] : values) add(axis, Fixed(factor * s, 1), HAlign::kRight, -3, y);
  const std::pair<const char*, double> hertz[] = {{"5", 75}, {"10", 150}, {"15", 225}, {"20", 300}};
  for (const auto& [text, x] : hertz) add(axis, text, HAlign::kCenter, x, 150);
  module.Place(drawing, 0.13, 22, 200 + shift);
}

}  // namespace

// The smallest whole number, at least 1, that keeps the finite values of the reference and fitted
// curves within 0.4 times itself on either side of zero, the range of the axis labels. A largest
// magnitude of 0.9 gives 0.9 / 0.4 = 2.25 and so 3, with labels up to 1.2.
double graphScale(const report::FotReportParameters& fot) {
  double m = 0;
  auto take = [&m](const std::vector<double>& values) {
    for (double v : values) {
      // The magnitude counts because values below zero need room too, and an infinity would spoil
      // the scale.
      if (std::isfinite(v)) m = std::max(m, std::fabs(v));
    }
  };
  if (fot.References) {
    const model::Plots& p = fot.References->Plots;
    take(p.R.Pred.Y);
    take(p.X.Pred.Y);
    take(p.R.Uln.Y);
    take(p.X.Lln.Y);
  }
  for (const auto* phase : {&fot.Metrics.Pre, &fot.Metrics.Post}) {
    if (const report::FotCurve* curve = bothCurves(*phase)) {
      take(curve->R->Y);
      take(curve->X->Y);
    }
  }
  // All values 0 would give a scale of 0 and no defined paths or labels.
  return std::max(1.0, std::ceil(m / 0.4));
}

std::string convertXYReferenceData2Path(const std::vector<double>& x, const std::vector<double>& y,
                                        double s) {
  return pathOf(x, y, s);
}

std::string convertXYCurveData2Path(const std::vector<double>& x, const std::vector<double>& y,
                                    double s) {
  return pathOf(x, y, s);
}

std::vector<std::pair<std::string, std::string>> graphPaths(const report::FotReportParameters& fot,
                                                            double s) {
  std::vector<std::pair<std::string, std::string>> paths;
  if (fot.References) {
    const model::Plots& p = fot.References->Plots;
    paths.emplace_back("R_50P", convertXYReferenceData2Path(p.R.Pred.X, p.R.Pred.Y, s));
    paths.emplace_back("X_50P", convertXYReferenceData2Path(p.X.Pred.X, p.X.Pred.Y, s));
    paths.emplace_back("R_95P", convertXYReferenceData2Path(p.R.Uln.X, p.R.Uln.Y, s));
    paths.emplace_back("X_5P", convertXYReferenceData2Path(p.X.Lln.X, p.X.Lln.Y, s));
  }
  // A phase's curves are drawn whenever both exist, processable or not.
  if (const report::FotCurve* curve = bothCurves(fot.Metrics.Pre)) {
    paths.emplace_back("R_PRE", convertXYCurveData2Path(curve->R->X, curve->R->Y, s));
    paths.emplace_back("X_PRE", convertXYCurveData2Path(curve->X->X, curve->X->Y, s));
  }
  if (const report::FotCurve* curve = bothCurves(fot.Metrics.Post)) {
    paths.emplace_back("R_POST", convertXYCurveData2Path(curve->R->X, curve->R->Y, s));
    paths.emplace_back("X_POST", convertXYCurveData2Path(curve->X->X, curve->X->Y, s));
  }
  return paths;
}

// Removes the tag around the first "[name]" and nothing more. It looks back to the nearest opening
// angle bracket and on to the next closing one, so the placeholder must stand in an attribute of a
// self-closing element; an element with content would leave its end tag behind.
std::string withoutElementOf(std::string svg, const std::string& name) {
  const size_t at = svg.find("[" + name + "]");
  if (at == std::string::npos) return svg;
  const size_t open = svg.rfind('<', at);
  const size_t close = svg.find('>', at);
  if (open == std::string::npos || close == std::string::npos) return svg;
  svg.erase(open, close + 1 - open);
  return svg;
}

// The fills run in a fixed order: real curves, then marker heights, then empty paths for the curve
// names still open. Putting the empty paths first would use up the placeholders and lose the
// curves.
std::string filledGraph(const report::FotReportParameters& fot,
                        const std::vector<std::pair<std::string, std::string>>& paths, double s) {
  std::string text = FillTemplate(embedded(kGraphTemplate), paths);
  // Only PRE means are marked, at 5 and 20 Hz (the 10-Hz markers are kept in comments).
  using Means = report::FotRows<std::optional<report::FotMetric>>;
  const std::pair<const char*, std::optional<report::FotMetric> Means::*> markers[] = {
      {"R5_PRE_Y", &Means::R5}, {"R10_PRE_Y", &Means::R10}, {"R20_PRE_Y", &Means::R20},
      {"X5_PRE_Y", &Means::X5}, {"X10_PRE_Y", &Means::X10}, {"X20_PRE_Y", &Means::X20},
  };
  std::vector<std::pair<std::string, std::string>> filled;
  for (const auto& [name, row] : markers) {
    if (!fot.Metrics.Pre) break;
    const std::optional<report::FotMetric>& mean = fot.Metrics.Pre->Mean.*row;
    // A missing or non-finite mean is left unfilled: its remaining placeholder is what the last
    // loop uses to find and delete the marker.
    if (!mean || report::IsMissing(mean->Value)) continue;
    // The same formula as in pathOf, so a marker shares the curves' scale: 0.35 at scale 1 gives
    // "-350.0".
    const double y = -(mean->Value * 100 / 0.1) / s;
    if (std::isfinite(y)) filled.emplace_back(name, Fixed(y, 1));
  }
  text = FillTemplate(text, filled);
  std::vector<std::pair<std::string, std::string>> empty;
  for (const char* name : kPathNames) empty.emplace_back(name, kEmptyPath);
  text = FillTemplate(text, empty);
  // A marker without a value has no place: it is left out, never drawn on the axis.
  for (const auto& [name, row] : markers) {
    // Each call removes one element, so it repeats until the text stops changing; every removal
    // shortens the text, so the loop ends.
    for (std::string before; before != text;) {
      before = text;
      text = withoutElementOf(text, name);
    }
  }
  return text;
}

Status RenderGraph(const Context& module, const ModuleArgs& args, double shift) {
  const Face twelve{args.font, 12, colorBlack};
  const Face ten{args.font, 10, colorBlack};
  module.Draw(TextBox(twelve, T(args.catalog, "Pages.Headers.Sections.Fot"), 0, 0, HAlign::kLeft,
                      VAlign::kTop),
              5, 9);
  // The title is already drawn, so a section without a processable phase shows it with the message
  // below and no graph or legend.
  if (!args.fot || (!report::Processable(args.fot->Metrics.Pre) &&
                    !report::Processable(args.fot->Metrics.Post))) {
    module.Draw(
        TextBox(ten, T(args.catalog, "Quality.NoUsableData"), 0, 0, HAlign::kLeft, VAlign::kTop), 5,
        14);
    return Status();
  }
  const report::FotReportParameters& fot = *args.fot;
  // One scale serves the paths, the markers and the axis labels; with different scales the labels
  // would be wrong for the curves.
  const double s = graphScale(fot);
  graph(module, args, filledGraph(fot, graphPaths(fot, s), s), s, shift);
  legend(module, args, shift);
  return Status();
}

}  // namespace pyra::render::fot
