#pragma once

// Spirometry report records made by hand for the section's tests: manoeuvres whose curves
// follow a known course (tidal breathing, a full inspiration, a forced expiration that decays
// exponentially from its peak flow, a full inspiration), trials and phases with chosen best
// values, and one page drawn by a module and read back with poppler.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "render/core/document.h"
#include "render/core/fonts.h"
#include "render/modules.h"
#include "render/poppler.h"
#include "report/assembly/assembly.h"
#include "report/catalog/catalog.h"
#include "report/model/report_types.h"

namespace pyra::render::testing {

inline constexpr int64_t kSampleMs = 10;

// The course of one manoeuvre, sampled every 10 ms: 8 s of tidal breathing of 0.5 L from
// the resting level (volume 0), a 2 s inspiration to 0.6 FVC above it, the forced
// expiration of `fvc` litres starting at `pef` L/s and decaying with tau = fvc / pef for
// `seconds`, then a 2.5 s inspiration back to the top and 2 s down to the resting level.
inline report::SpiroCurves manoeuvreCurves(double fvc, double pef, double seconds = 6) {
  std::vector<double> volume;  // litres
  auto add = [&](double s, const std::function<double(double)>& v) {
    const int64_t n = static_cast<int64_t>(std::llround(s * 1000 / kSampleMs));
    for (int64_t i = 0; i < n; ++i) volume.push_back(v(static_cast<double>(i * kSampleMs) / 1000));
  };
  constexpr double kPi = 3.14159265358979323846;
  const double top = 0.6 * fvc, tau = fvc / pef;
  add(8, [](double t) { return 0.25 * (1 - std::cos(2 * kPi * t / 4)); });
  const int64_t ivcb_start = static_cast<int64_t>(volume.size());
  add(2, [&](double t) { return top * 0.5 * (1 - std::cos(kPi * t / 2)); });
  const int64_t ivcb_end = static_cast<int64_t>(volume.size());
  const double bottom = top - fvc * (1 - std::exp(-seconds / tau));
  add(seconds, [&](double t) { return top - fvc * (1 - std::exp(-t / tau)); });
  const int64_t fvc_end = static_cast<int64_t>(volume.size());
  add(2.5, [&](double t) { return bottom + (top - bottom) * 0.5 * (1 - std::cos(kPi * t / 2.5)); });
  const int64_t ivca_end = static_cast<int64_t>(volume.size());
  add(2, [&](double t) { return top * 0.5 * (1 + std::cos(kPi * t / 2)); });

  report::PlotXYInt fv, vt;
  for (size_t i = 0; i < volume.size(); ++i) {
    // The flow of the sample: the slope to the next one (the first expiratory sample takes
    // the peak flow at once).
    const double next = i + 1 < volume.size() ? volume[i + 1] : volume[i];
    const double flow = (next - volume[i]) * 1000 / kSampleMs;
    fv.X.push_back(static_cast<int64_t>(volume[i] * 1000));
    fv.Y.push_back(static_cast<int64_t>(flow * 1000));
    vt.X.push_back(static_cast<int64_t>(i) * kSampleMs);
    vt.Y.push_back(static_cast<int64_t>(volume[i] * 1000));
  }
  report::SpiroCurve c;
  c.FvcIndices = {fvc_end, ivcb_end};
  c.IvcbIndices = {ivcb_end, ivcb_start};
  c.IvcaIndices = {ivca_end, fvc_end};
  report::SpiroCurves curves;
  c.Plot = fv;
  curves.FV = c;
  c.Plot = vt;
  curves.VT = c;
  return curves;
}

inline model::SpiroValue value(double v, const char* unit = "l") { return {unit, v}; }

// A trial in range with acceptable FEV1 and FVC and the values of a single decay.
inline report::SpiroTrial trial(double fvc, double pef,
                                const char* when = "2024-03-05T09:07:00+01:00") {
  report::SpiroTrial t;
  const double fev1 = fvc * (1 - std::exp(-pef / fvc));
  t.Fvc = value(fvc);
  t.Fev1 = value(fev1);
  t.Fev3 = value(fvc * (1 - std::exp(-3 * pef / fvc)));
  t.Fev6 = value(fvc * (1 - std::exp(-6 * pef / fvc)));
  t.Ivc = value(fvc * 1.02);
  t.Pef = value(pef, "l/s");
  t.Fef2575 = value(pef * 0.45, "l/s");
  t.Fef75 = value(pef * 0.22, "l/s");
  t.RFev1Fvc = value(100 * fev1 / fvc, "%");
  t.RFev1Fev3 = value(100 * fev1 / t.Fev3->Value, "%");
  t.Bev = value(62.4, "ml");
  t.Fet = value(6.04, "s");
  t.Datetime = *ParseRfc3339(when);
  auto& a = t.Acceptability;
  a.Fev1 = a.Fvc = a.Bev = a.Eofe = a.Sres = a.FlowRange = a.VolumeRange = true;
  t.Curves = manoeuvreCurves(fvc, pef);
  return t;
}

// A processable phase of `trials`; the best values and indices are those of the largest FVC.
inline report::SpiroMetrics phase(std::vector<report::SpiroTrial> trials) {
  report::SpiroMetrics m;
  m.Processable = true;
  m.NumberOfTrials = static_cast<int64_t>(trials.size());
  m.NumberOfTrialsAcceptable = m.NumberOfTrials;
  size_t best = 0;
  for (size_t i = 0; i < trials.size(); ++i) {
    if (trials[i].Fvc->Value > trials[best].Fvc->Value) best = i;
  }
  if (!trials.empty()) {
    const report::SpiroTrial& b = trials[best];
    m.Fvc = b.Fvc->Value;
    m.Fev1 = b.Fev1->Value;
    m.Ivc = b.Ivc->Value;
    m.Pef = b.Pef->Value;
    m.Fef2575 = b.Fef2575->Value;
    m.Fef75 = b.Fef75->Value;
    m.RFev1Fvc = b.RFev1Fvc->Value;
    m.RFev1Fev3 = b.RFev1Fev3->Value;
    const auto i = static_cast<int64_t>(best);
    m.BestFvcIndex = m.BestFev1Index = m.BestIvcIndex = m.BestPefIndex = m.BestFef2575Index =
        m.BestFef75Index = m.BestCurveIndex = i;
    m.Curves = b.Curves;
  }
  m.BtpsIn = 108;
  m.Trials.All = std::move(trials);
  return m;
}

// References of a 45-year-old woman of 168 cm.
inline model::SpiroReferences references() {
  model::SpiroReferences r;
  model::ReferenceValuesModels gli;
  gli.Name = "GLI-2012";
  gli.Scope = "3-95 yrs";
  r.Models = {gli};
  auto lms = [](double pred, double lln) {
    model::SpiroReferenceValueLlnLS v;
    v.Pred = pred;
    v.LLN = lln;
    return v;
  };
  r.Values.Fvc = lms(3.6, 2.9);
  r.Values.Fev1 = lms(2.95, 2.35);
  r.Values.RFev1Fvc = lms(0.812, 0.7);
  r.Values.Fef2575 = lms(2.9, 1.8);
  r.Values.Fef75 = lms(0.9, 0.4);
  model::SpiroReferenceValueLlnSd pef;
  pef.Pred = 6.9;
  pef.LLN = 5.0;
  r.Values.Pef = pef;
  return r;
}

inline report::SpiroReportParameters spiroParameters(const report::TextCatalog& catalog) {
  report::SpiroReportParameters p = report::newSpiroReportParameters(catalog);
  p.References = references();
  return p;
}

// One report's common arguments, owned.
struct moduleInputs {
  explicit moduleInputs(const std::string& l = "en-us")
      : locale(l), font(*getFont(locale)), catalog(report::Translate(locale)) {}
  ModuleArgs Args() const { return ModuleArgs{font, locale, catalog, fot, spiro, nullptr, quick}; }

  report::ReportLocale locale;
  FontFamily font;
  report::TextCatalog catalog;
  std::optional<report::FotReportParameters> fot;
  std::optional<report::SpiroReportParameters> spiro;
  std::optional<report::QuickResponse> quick;
};

// Whether any pixel of the rectangle [x0, x1] x [y0, y1] (page mm) satisfies `is`.
inline bool anyPixel(const PdfFile::Raster& r, double x0, double x1, double y0, double y1,
                     const std::function<bool(uint32_t)>& is) {
  for (double y = y0; y <= y1 + 1e-9; y += 0.1) {
    for (double x = x0; x <= x1 + 1e-9; x += 0.1) {
      if (is(r.At(x, y))) return true;
    }
  }
  return false;
}

inline int red(uint32_t c) { return static_cast<int>((c >> 16) & 0xff); }
inline int green(uint32_t c) { return static_cast<int>((c >> 8) & 0xff); }
inline int blue(uint32_t c) { return static_cast<int>(c & 0xff); }
// Not white: something is drawn there.
inline bool inked(uint32_t c) { return red(c) < 240 || green(c) < 240 || blue(c) < 240; }
inline bool black(uint32_t c) { return red(c) < 100 && green(c) < 100 && blue(c) < 100; }
// The light grey of the grids (#d3d3d3), also where a dash is cut by a pixel's edge.
inline bool grey(uint32_t c) {
  return red(c) == green(c) && green(c) == blue(c) && red(c) >= 180 && red(c) < 240;
}

// One page with what `draw` puts on it, read back.
inline PdfFile drawnPage(const std::function<void(Surface&)>& draw, const std::string& name) {
  PdfDocument doc;
  draw(doc.Page());
  doc.EmitPage();
  auto bytes = doc.Close();
  EXPECT_TRUE(bytes.ok()) << bytes.message();
  return PdfFile(bytes.ok() ? *bytes : std::string(), name);
}

}  // namespace pyra::render::testing
