// The FOT section read back with poppler: the graph, the summary table with its bars and
// the details table, drawn from report records made by hand so that every number on the
// page can be worked out from the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "render/core/document.h"
#include "render/core/drawing.h"
#include "render/core/fonts.h"
#include "render/fot/details.h"
#include "render/fot/fot.h"
#include "render/fot/graph.h"
#include "render/fot/summary.h"
#include "render/measurement_report.h"
#include "render/poppler.h"
#include "render/report_fixture.h"
#include "render/texts.h"
#include "report/assembly/assembly.h"
#include "report/catalog/catalog.h"

namespace pyra::render::fot {
namespace {

using report::FotMetric;
using report::FotMetrics;
using report::FotReportParameters;
using report::Zscore;
using testing::PdfFile;

constexpr double kTolerance = 0.4;  // mm
constexpr uint32_t kPreR = 0x03cdff, kPreX = 0xffa203;

// A curve from 4 Hz in steps of 0.1 Hz while below 21 Hz, as the fits and references give.
template <class Plot>
Plot curve(const std::function<double(double)>& f) {
  Plot p;
  for (int i = 0; 4 + i * 0.1 < 21 - 1e-9; ++i) {
    const double hz = 4 + i * 0.1;
    p.X.push_back(hz);
    p.Y.push_back(f(hz));
  }
  return p;
}

model::FotReferenceValue ref(double pred, double uln, double lln) {
  model::FotReferenceValue v;
  v.Pred = pred;
  v.Uln = uln;
  v.Lln = lln;
  return v;
}

FotMetric mean(double value, double cov = 0) {
  FotMetric m;
  m.Value = value;
  m.Cov = cov;
  return m;
}

// One phase of `n` trials; the values of trial i grow by i thousandths, so every cell tells
// which trial it shows. `r5` is the R5 of the first trial and of the mean; the fitted R curve
// runs `curve_offset` from it.
FotMetrics phase(int n, double r5, std::vector<int64_t> indices, const char* date,
                 double curve_offset = -0.09) {
  FotMetrics m;
  m.Processable = true;
  m.NumberOfTrials = n;
  m.NumberOfTrialsUsable = static_cast<int64_t>(indices.size());
  m.Indices = std::move(indices);
  m.Mean.R5 = mean(r5, 0.052);
  m.Mean.R10 = mean(0.40);
  m.Mean.R20 = mean(0.33);
  m.Mean.DR5R20 = mean(r5 - 0.33);
  m.Mean.X5 = mean(-0.12);
  m.Mean.X10 = mean(-0.05);
  m.Mean.X20 = mean(0.02);
  m.Mean.Ax5 = mean(0.61);
  m.Mean.Fres = mean(14.25);
  m.Mean.Dx5 = mean(-0.02);
  m.Mean.Dax5 = mean(0.11);
  // The fitted curves stand apart from the means, so a marker is not hidden by its curve.
  m.Curve = report::FotCurve{
      curve<report::PlotXYFloat>([=](double f) { return r5 + curve_offset - 0.005 * (f - 5); }),
      curve<report::PlotXYFloat>([](double f) { return -0.2 + 0.013 * (f - 4); })};
  report::FotTrialsAll& all = m.Trials.All;
  using Lists = report::FotRows<std::vector<double>>;
  const std::pair<std::vector<double> Lists::*, double> rows[] = {
      {&Lists::R5, r5},      {&Lists::R10, 0.4},
      {&Lists::R20, 0.33},   {&Lists::DR5R20, r5 - 0.33},
      {&Lists::X5, -0.118},  {&Lists::X10, -0.05},
      {&Lists::X20, 0.02},   {&Lists::Ax5, 0.61},
      {&Lists::Fres, 14.25}, {&Lists::Dx5, -0.02},
      {&Lists::Dax5, 0.11},
  };
  const Time start = testing::at(date);
  for (int i = 0; i < n; ++i) {
    for (const auto& [row, base] : rows) (all.*row).push_back(base + i * 0.001);
    Time t = start;
    t.seconds += 180 * i;
    all.Datetime.push_back(t);
    all.IsPrn.push_back(false);
    all.Blocking.push_back({{5, 1.0}, {10, 0}, {20, 2.5}});
    all.Coughing.push_back({{5, 0}, {10, 0}, {20, 0}});
    m.Trials.Used.R5.push_back(true);
  }
  return m;
}

FotReportParameters adult(const std::string& locale = "en-us") {
  FotReportParameters p =
      report::newFotReportParameters(report::Translate(report::ReportLocale(locale)));
  model::FotReferences refs;
  refs.Models = json::List<model::ReferenceValuesModels>{{"", "o", "Oostveen 2013", "", "18-90 y"}};
  refs.Plots.R.Pred = curve<model::PlotXY>([](double f) { return 0.30 - 0.004 * (f - 4); });
  // The largest value of all, 0.45 at 4 Hz, sets the scale to 2.
  refs.Plots.R.Uln = curve<model::PlotXY>([](double f) { return 0.45 - 0.005 * (f - 4); });
  refs.Plots.X.Pred = curve<model::PlotXY>([](double f) { return -0.12 + 0.009 * (f - 4); });
  refs.Plots.X.Lln = curve<model::PlotXY>([](double f) { return -0.21 + 0.009 * (f - 4); });
  refs.Values.R5 = ref(0.30, 0.45, 0.15);
  refs.Values.R10 = ref(0.27, 0.41, 0.13);
  refs.Values.R20 = ref(0.24, 0.36, 0.12);
  refs.Values.DR5R20 = ref(0.05, 0.12, -0.02);
  refs.Values.X5 = ref(-0.11, -0.03, -0.19);
  refs.Values.X10 = ref(-0.04, 0.01, -0.09);
  refs.Values.X20 = ref(0.03, 0.07, -0.01);
  refs.Values.Ax5 = ref(0.35, 1.1, 0.0);
  refs.Values.Fres = ref(11.24, 17.35, 5.1);
  p.References = refs;
  p.Metrics.Pre = phase(3, 0.456, {0, 1, 2}, "2024-03-05T09:07:00+01:00");
  p.Metrics.Post = phase(3, 0.398, {0, 1, 2}, "2024-03-05T09:31:00+01:00", -0.2);
  report::FotZScoresValues pre, post;
  pre.R5 = Zscore{1.234, {}};
  pre.R20 = Zscore{0.3, {}};
  pre.DR5R20 = Zscore{0.5, {}};
  pre.X5 = Zscore{-1.5, {}};
  pre.Ax5 = Zscore{7.5, ">6"};
  pre.Fres = Zscore{0.8, {}};
  post.R5 = Zscore{0.612, {}};
  post.DR5R20 = Zscore{0.2, {}};
  post.X5 = Zscore{-0.75, {}};
  post.Ax5 = Zscore{3.1, {}};
  post.Fres = Zscore{0.2, {}};
  p.Zscores.Pre = pre;
  p.Zscores.Post = post;
  report::FotPrePost diff;
  diff.R5 = -12.7;
  diff.R20 = -5.0;
  diff.X5 = 20.7;
  diff.Ax5 = -100.4;
  diff.Fres = 0;
  p.Diff.PrePost = diff;
  report::FotGrading g;
  g.Pre = "A";
  g.Post = "B";
  p.Grading = g;
  return p;
}

// Draws one module on a fresh page and reads the page back.
class FotSectionTest : public ::testing::Test {
 protected:
  using Module = std::function<Status(const Context&, const ModuleArgs&)>;

  PdfFile Render(const std::optional<FotReportParameters>& fot, const Module& module,
                 const std::string& name, const std::string& locale = "en-us", double x = 10,
                 double y = 40, int64_t age = 45) {
    const report::ReportLocale report_locale(locale);
    auto font = getFont(report_locale);
    EXPECT_TRUE(font.ok());
    model::MeasurementOutput item = testing::measurement(locale);
    item.Patient.AgeDisplay = age;
    const report::TextCatalog catalog = report::Translate(report_locale);
    const std::optional<report::SpiroReportParameters> spiro;
    const std::optional<report::QuickResponse> quick;
    const ModuleArgs args{*font, report_locale, catalog, fot, spiro, &item, quick};
    PdfDocument doc;
    EXPECT_TRUE(module(Context::Module(doc.Page(), x, y), args).ok());
    doc.EmitPage();
    auto bytes = doc.Close();
    EXPECT_TRUE(bytes.ok());
    return PdfFile(bytes.ok() ? *bytes : "", name);
  }
};

// The words of a page by text; a text that occurs more than once keeps them all.
std::multimap<std::string, PdfFile::Word> wordsOf(const PdfFile& pdf) {
  std::multimap<std::string, PdfFile::Word> out;
  for (const auto& w : pdf.words()) out.emplace(w.text, w);
  return out;
}

// The word `text` whose box lies nearest to (x, y) of its given edges.
std::optional<PdfFile::Word> near(const std::multimap<std::string, PdfFile::Word>& words,
                                  const std::string& text, double x, double y) {
  std::optional<PdfFile::Word> best;
  double d = 1e9;
  auto [from, to] = words.equal_range(text);
  for (auto it = from; it != to; ++it) {
    const auto& w = it->second;
    const double e = std::hypot((w.x_min + w.x_max) / 2 - x, (w.y_min + w.y_max) / 2 - y);
    if (e < d) d = e, best = w;
  }
  return best;
}

// Page position of a graph point (frequency in Hz, value in kPa*s/L) for the scale s: the
// template is placed at 0.13 with its bottom-left corner at (22, 200 + shift), 0.377953
// drawing mm a template unit, the frequency axis 400 units above its bottom.
struct point {
  double x, y;
};
point graphPoint(double hz, double value, double s, double shift) {
  const double mm = 0.13 * (90 * 96 / 25.4) / 900;
  return {22 + mm * 40 * hz, 297 - (200 + shift + mm * (400 + value * 1000 / s))};
}

bool isBlue(uint32_t c) {
  return (c & 0xff) > 200 && ((c >> 16) & 0xff) < 110 && ((c >> 8) & 0xff) < 110;
}
bool isBlack(uint32_t c) {
  return ((c >> 16) & 0xff) < 110 && ((c >> 8) & 0xff) < 110 && (c & 0xff) < 110;
}

// The centre and the thickness of the frequency axis: the rows dark across the graph's width
// (curves crossing the axis take a few millimetres of it) within the graph.
std::pair<double, double> frequencyAxis(const PdfFile::Raster& page, double shift) {
  std::vector<double> rows;
  for (double y : page.DarkRows(23, 65, 0.8)) {
    if (y > 57.69 - shift && y < 97 - shift) rows.push_back(y);
  }
  if (rows.empty()) return {0, 0};
  return {(rows.front() + rows.back()) / 2, rows.back() - rows.front() + 0.1};
}

// Whether any pixel inside a word's box satisfies `test`.
bool inkOf(const PdfFile::Raster& page, const PdfFile::Word& w, bool (*test)(uint32_t)) {
  for (double y = w.y_min; y < w.y_max; y += 0.1) {
    for (double x = w.x_min; x < w.x_max; x += 0.1) {
      if (test(page.At(x, y))) return true;
    }
  }
  return false;
}

// Whether any pixel within the box has exactly this colour.
bool colourIn(const PdfFile::Raster& page, uint32_t colour, double x0, double y0, double x1,
              double y1) {
  for (double y = y0; y < y1; y += 0.1) {
    for (double x = x0; x < x1; x += 0.1) {
      if (page.At(x, y) == colour) return true;
    }
  }
  return false;
}

// Pairs of words whose boxes overlap: across their whole width, and across the middle 60 %
// of their line height (line boxes of the same font may touch where glyphs never do).
std::vector<std::string> overlaps(const std::vector<PdfFile::Word>& words) {
  std::vector<std::string> out;
  auto inner = [](const PdfFile::Word& w) {
    const double cut = 0.2 * (w.y_max - w.y_min);
    return std::pair(w.y_min + cut, w.y_max - cut);
  };
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = i + 1; j < words.size(); ++j) {
      const auto &a = words[i], &b = words[j];
      const auto [a0, a1] = inner(a);
      const auto [b0, b1] = inner(b);
      if (std::min(a.x_max, b.x_max) - std::max(a.x_min, b.x_min) > 0.05 &&
          std::min(a1, b1) - std::max(a0, b0) > 0.05) {
        out.push_back(a.text + " / " + b.text);
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// The graph

TEST(FotGraphPath, PointsAsWholeTemplateUnitsWithTheFirstTwice) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    double s;
    const char* path;
  };
  const Case cases[] = {
      {"two points", {4, 4.1}, {0.3, 0.31}, 1, "M 160,-300 160,-300 164,-310"},
      {"scale 2 halves the height", {5}, {0.25}, 2, "M 200,-125 200,-125"},
      {"below the axis", {20}, {-0.15}, 1, "M 800,150 800,150"},
      // 4.0625 Hz is 162.5 units and -0.3 / 8 is -37.5: ties go to the even neighbour.
      {"ties to even", {4.0625, 4.1875}, {0.3, 0.3}, 8, "M 162,-38 162,-38 168,-38"},
      {"just above the axis", {4}, {0.0001}, 1, "M 160,-0 160,-0"},
      {"just below the axis", {4}, {-0.0001}, 1, "M 160,0 160,0"},
      {"the frequency list counts", {4, 5}, {0.1, 0.2, 0.3}, 1, "M 160,-100 160,-100 200,-200"},
      {"no points", {}, {}, 1, "M 0,0"},
      {"fewer values than frequencies", {4, 5, 6}, {0.1, 0.2}, 1, "M 0,0"},
      {"points that are not finite",
       {4, std::nan(""), 6, 7},
       {0.1, 0.2, INFINITY, 0.3},
       1,
       "M 160,-100 160,-100 280,-300"},
      {"nothing finite", {4}, {std::nan("")}, 1, "M 0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convertXYCurveData2Path(c.x, c.y, c.s), c.path);
    EXPECT_EQ(convertXYReferenceData2Path(c.x, c.y, c.s), c.path);
  }
}

TEST(FotGraphScale, WholeNumberHoldingTheLargestValueAtLeastOne) {
  auto flat = [](double v) { return curve<report::PlotXYFloat>([v](double) { return v; }); };
  auto params = [&](std::optional<double> ref, std::optional<double> pre_r,
                    std::optional<double> pre_x) {
    FotReportParameters p;
    if (ref) {
      model::FotReferences r;
      r.Plots.R.Pred = curve<model::PlotXY>([v = *ref](double) { return v; });
      p.References = r;
    }
    FotMetrics m;
    m.Curve = report::FotCurve{};
    if (pre_r) m.Curve->R = flat(*pre_r);
    if (pre_x) m.Curve->X = flat(*pre_x);
    p.Metrics.Pre = m;  // neither processable nor usable: its curves still count
    return p;
  };
  struct Case {
    const char* name;
    FotReportParameters p;
    double s;
  };
  const Case cases[] = {
      {"0.35", params(0.35, {}, {}), 1},
      {"0.41", params(0.41, {}, {}), 2},
      {"exactly 0.8", params(0.8, {}, {}), 2},
      {"a negative value counts by its size", params(0.1, 0.2, -1.3), 4},
      {"all zero", params(0, 0, 0), 1},
      {"nothing at all", FotReportParameters{}, 1},
      {"values that are not a number", params(std::nan(""), 0.3, std::nan("")), 1},
      {"an infinite value", params(INFINITY, 0.5, 0.1), 2},
      {"a phase with only one curve adds nothing", params(0.3, 5.0, {}), 1},
      {"no references", params({}, 0.9, -0.2), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(graphScale(c.p), c.s);
  }
}

int drawnCircles(std::string svg) {
  for (size_t at; (at = svg.find("<!--")) != std::string::npos;) {
    svg.erase(at, svg.find("-->", at) + 3 - at);
  }
  int n = 0;
  for (size_t at = 0; (at = svg.find("<circle", at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(FotGraphTemplate, FilledWithPathsAndMarkersNothingLeftOver) {
  FotReportParameters p = adult();
  const std::string full = filledGraph(p, graphPaths(p, 2), 2);
  EXPECT_TRUE(Placeholders(full).empty()) << full;
  // A PRE mean of 0.456 with s = 2: 228 units above the axis.
  EXPECT_NE(full.find("cx=\"200\" cy=\"-228.0\""), std::string::npos);
  EXPECT_EQ(drawnCircles(full), 4);

  // An absent or missing mean has no marker at all, neither on the axis nor anywhere.
  p.Metrics.Pre->Mean.R20.reset();
  p.Metrics.Pre->Mean.X5->Value = report::missingValue;
  const std::string two = filledGraph(p, graphPaths(p, 2), 2);
  EXPECT_TRUE(Placeholders(two).empty());
  EXPECT_EQ(drawnCircles(two), 2);
  p.Metrics.Pre.reset();
  const std::string post_only = filledGraph(p, graphPaths(p, 2), 2);
  EXPECT_TRUE(Placeholders(post_only).empty());
  EXPECT_EQ(drawnCircles(post_only), 0);
  // Paths that have no curve draw nothing.
  EXPECT_NE(post_only.find("id=\"r-pre\" d=\"M 0,0\""), std::string::npos);
  EXPECT_EQ(post_only.find("id=\"r-post\" d=\"M 0,0\""), std::string::npos);
}

TEST_F(FotSectionTest, GraphAxisCurvesMarkersAndLabelsAtTheirPagePositions) {
  for (double shift : {0.0, 2.0}) {
    SCOPED_TRACE(shift);
    const FotReportParameters p = adult();
    ASSERT_EQ(graphScale(p), 2);
    PdfFile pdf = Render(
        p, [shift](const Context& m, const ModuleArgs& a) { return RenderGraph(m, a, shift); },
        "fot-graph-" + std::to_string(int(shift)), "en-us", 10, 40 - shift);
    const auto page = pdf.raster(1);
    // The frequency axis: a dark row across the graph, 77.35 - shift mm from the top.
    const auto [axis, thickness] = frequencyAxis(page, shift);
    EXPECT_NEAR(axis, 77.35 - shift, 0.1);
    EXPECT_NEAR(thickness, 0.49, 0.15);
    // The predicted resistance, solid black, where its values put it and inside the box.
    for (double hz : {6.0, 9.0, 13.0, 17.0}) {
      const point q = graphPoint(hz, 0.30 - 0.004 * (hz - 4), 2, shift);
      EXPECT_TRUE(page.DarkNear(q.x, q.y, 0.15)) << hz;
      EXPECT_GT(q.x, 22);
      EXPECT_LT(q.x, 66.22);
      EXPECT_GT(q.y, 57.69 - shift);
      EXPECT_LT(q.y, 97 - shift);
    }
    // The PRE R5 marker: #03cdff across its 2 mm, white beyond it.
    const point r5 = graphPoint(5, 0.456, 2, shift);
    EXPECT_NEAR(r5.y, 77.35 - shift - 11.20, 0.01);
    // (Beside the 5 Hz grid line, which runs through it.)
    EXPECT_EQ(page.At(r5.x, r5.y), kPreR);
    for (double dy : {-0.6, 0.0, 0.6}) EXPECT_EQ(page.At(r5.x + 0.5, r5.y + dy), kPreR) << dy;
    EXPECT_EQ(page.At(r5.x + 0.5, r5.y - 1.25), 0xffffffu);
    EXPECT_EQ(page.At(r5.x + 0.5, r5.y + 1.25), 0xffffffu);
    const point x20 = graphPoint(20, 0.02, 2, shift);
    EXPECT_EQ(page.At(x20.x, x20.y), kPreX);
    // The PRE resistance curve itself.
    const point curve10 = graphPoint(10, 0.456 - 0.09 - 0.025, 2, shift);
    EXPECT_EQ(page.At(curve10.x, curve10.y), kPreR);

    const auto words = wordsOf(pdf);
    auto expectWord = [&](const char* text, std::optional<double> left,
                          std::optional<double> centre, std::optional<double> right, double top) {
      auto w = near(words, text, left.value_or(centre.value_or(right.value_or(0))), top);
      ASSERT_TRUE(w.has_value()) << text;
      if (left) {
        EXPECT_NEAR(w->x_min, *left, kTolerance) << text;
      }
      if (centre) {
        EXPECT_NEAR((w->x_min + w->x_max) / 2, *centre, kTolerance) << text;
      }
      if (right) {
        EXPECT_NEAR(w->x_max, *right, kTolerance) << text;
      }
      EXPECT_NEAR(w->y_min, top, kTolerance) << text;
    };
    expectWord("Oscillometry", 15, {}, {}, 49 - shift);
    // Drawing labels: a drawing point (u, v) lands at (22 + 0.13 u, 297 - 200 - shift - 0.13 v).
    auto at = [shift](double u, double v) {
      return std::pair(22 + 0.13 * u, 97 - shift - 0.13 * v);
    };
    expectWord("R", {}, at(-50, 320).first, {}, at(-50, 320).second);
    expectWord("X", {}, at(-50, 40).first, {}, at(-50, 40).second);
    expectWord("0.8", {}, {}, at(-3, 320).first, at(-3, 320).second);
    expectWord("0.4", {}, {}, at(-3, 245).first, at(-3, 245).second);
    expectWord("0.0", {}, {}, at(-3, 170).first, at(-3, 170).second);
    expectWord("-0.4", {}, {}, at(-3, 95).first, at(-3, 95).second);
    expectWord("-0.8", {}, {}, at(-3, 20).first, at(-3, 20).second);
    expectWord("[kPa*s/L]", {}, {}, at(100, 305).first, at(100, 305).second);
    expectWord("[Hz]", {}, {}, at(341, 190).first, at(341, 190).second);
    expectWord("5", {}, at(75, 150).first, {}, at(75, 150).second);
    expectWord("20", {}, at(300, 150).first, {}, at(300, 150).second);
    // The legend at 0.27 from (18, 166 + shift), labels from drawing x 36.
    auto legend = [shift](double v) { return 297 - (166 + shift + 0.27 * v); };
    expectWord("Resistance", 18 + 0.27 * 36, {}, {}, legend(109.5));
    expectWord("Predicted", 18 + 0.27 * 36, {}, {}, legend(63.5));
    expectWord("POST", 18 + 0.27 * 36, {}, {}, legend(25));
  }
}

TEST_F(FotSectionTest, PostOnlyGraphHasNoMarkerOnTheAxisNorAnywhere) {
  FotReportParameters p = adult();
  p.Metrics.Pre.reset();
  PdfFile pdf = Render(
      p, [](const Context& m, const ModuleArgs& a) { return RenderGraph(m, a, 2); },
      "fot-graph-post-only", "en-us", 10, 38);
  const auto page = pdf.raster(1);
  // No PRE colour anywhere in the graph, least of all on the axis at 5 and 20 Hz.
  EXPECT_FALSE(colourIn(page, kPreR, 22, 55, 67, 96));
  EXPECT_FALSE(colourIn(page, kPreX, 22, 55, 67, 96));
  // The POST curves and the reference curves are there.
  const point post = graphPoint(10, 0.398 - 0.2 - 0.025, 2, 2);
  EXPECT_EQ(page.At(post.x, post.y), 0x0331ffu);
  EXPECT_TRUE(page.DarkNear(graphPoint(9, 0.28, 2, 2).x, graphPoint(9, 0.28, 2, 2).y, 0.15));
}

TEST_F(FotSectionTest, GraphWithoutUsablePhaseShowsItsTitleAndTheNote) {
  FotReportParameters p = adult();
  p.Metrics.Pre->Processable = false;
  p.Metrics.Post.reset();
  PdfFile pdf = Render(
      p, [](const Context& m, const ModuleArgs& a) { return RenderGraph(m, a, 2); },
      "fot-graph-unusable", "en-us", 10, 38);
  EXPECT_EQ(pdf.text(1), "Oscillometry (FOT) No usable data.");
  const auto words = wordsOf(pdf);
  auto note = near(words, "No", 15, 52);
  ASSERT_TRUE(note.has_value());
  EXPECT_NEAR(note->x_min, 15, kTolerance);
  EXPECT_NEAR(note->y_min, 52, kTolerance);
  EXPECT_EQ(frequencyAxis(pdf.raster(1), 2).second, 0);
}

// ---------------------------------------------------------------------------------------
// The summary

TEST(FotSummaryCells, ChangesAndZScores) {
  const std::pair<double, const char*> changes[] = {
      // Beyond 100 % either way the sign stays: a fall of 117 % is no rise.
      {100, "100"}, {100.4, ">100"}, {-100.4, "<-100"}, {-117, "<-100"}, {0, "0"},
      {0.4, "0"},   {-0.4, "-1"},    {-12.3, "-13"},    {12.7, "12"},    {-100, "-100"},
  };
  for (const auto& [v, text] : changes) EXPECT_EQ(summaryChangeText(v), text) << v;
  EXPECT_EQ(zscoreText(Zscore{1.234, {}}), "1.23");
  EXPECT_EQ(zscoreText(Zscore{-0.004, {}}), "0.00");  // rounds to zero: no sign
  EXPECT_EQ(zscoreText(Zscore{7.5, ">6"}), ">6");     // the tag wins
  EXPECT_EQ(zscoreText(Zscore{{}, "<-2"}), "<-2");
  EXPECT_EQ(zscoreText(Zscore{}), "");
}

class FotSummaryTest : public FotSectionTest {
 protected:
  PdfFile Summary(const FotReportParameters& p, const std::string& name,
                  const std::string& locale = "en-us", double shift = 0, int64_t age = 45) {
    return Render(
        p, [shift](const Context& m, const ModuleArgs& a) { return RenderSummary(m, a, shift); },
        name, locale, 10, 47, age);
  }
};

// A cell of the summary: its text, its column x (module) and how it is aligned there, and
// its grid row (module y); the text ends on the row's lower edge, row y + 20.
struct cell {
  const char* text;
  double x;
  char align;  // 'l' left, 'r' right (2 mm indent counts nothing), 'c' centre in 10 mm, 'w' centre
               // in 15 mm
  double row;
};

void expectCells(const PdfFile& pdf, const std::vector<cell>& cells, double shift = 0) {
  const auto words = wordsOf(pdf);
  for (const cell& c : cells) {
    const double x = 10 + c.x;
    const double bottom = 47 - shift + c.row + 20;
    const double key = c.align == 'l'   ? x
                       : c.align == 'r' ? x + 10
                       : c.align == 'w' ? x + 7.5
                                        : x + 5;
    auto w = near(words, c.text, key, bottom - 1.5);
    ASSERT_TRUE(w.has_value()) << c.text << " at " << c.x << "," << c.row;
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.x) + "," + std::to_string(c.row));
    if (c.align == 'l') {
      EXPECT_NEAR(w->x_min, key, kTolerance);
    }
    if (c.align == 'r') {
      EXPECT_NEAR(w->x_max, key, kTolerance);
    }
    if (c.align == 'c' || c.align == 'w') {
      EXPECT_NEAR((w->x_min + w->x_max) / 2, key, kTolerance);
    }
    EXPECT_NEAR(w->y_max, bottom, kTolerance);
  }
}

TEST_F(FotSummaryTest, GoldenCells) {
  PdfFile pdf = Summary(adult(), "fot-summary");
  expectCells(pdf, {
                       {"Pred.", 89, 'r', -12},
                       {"ULN", 103, 'c', -12},
                       {"LLN", 103, 'c', -8},
                       {"PRE", 117, 'c', -12},
                       {"(3)", 117, 'c', -8},
                       {"Z-", 131, 'c', -12},
                       {"score", 131, 'c', -8},
                       {"POST", 145, 'c', -12},
                       {"Change", 174, 'c', -12},
                       {"[%]", 174, 'c', -8},
                       // R5: predicted, upper limit, means, z-scores, change rounded down
                       {"R5", 63, 'l', -4},
                       {"0.30", 89, 'r', -4},
                       {"0.45", 103, 'r', -4},
                       {"0.46", 117, 'r', -4},
                       {"1.23", 131, 'r', -4},
                       {"0.40", 145, 'r', -4},
                       {"0.61", 160, 'r', -4},
                       {"-13", 174, 'c', -4},
                       // R5-20 has no change
                       {"R5-20", 63, 'l', 0},
                       {"0.05", 89, 'r', 0},
                       {"0.12", 103, 'r', 0},
                       {"0.13", 117, 'r', 0},
                       {"0.50", 131, 'r', 0},
                       {"0.07", 145, 'r', 0},
                       {"0.20", 160, 'r', 0},
                       // X5 shows the lower limit
                       {"X5", 63, 'l', 4},
                       {"-0.11", 89, 'r', 4},
                       {"-0.19", 103, 'r', 4},
                       {"-0.12", 117, 'r', 4},
                       {"-1.50", 131, 'r', 4},
                       {"-0.75", 160, 'r', 4},
                       {"20", 174, 'c', 4},
                       // AX: a tag instead of the z-score, a fall beyond 100 with its sign
                       {"AX", 63, 'l', 8},
                       {"0.35", 89, 'r', 8},
                       {"1.10", 103, 'r', 8},
                       {">6", 131, 'r', 8},
                       {"3.10", 160, 'r', 8},
                       {"<-100", 174, 'c', 8},
                       // Fres with one decimal; 14.25 is a tie and prints 14.2
                       {"Fres", 63, 'l', 12},
                       {"11.2", 89, 'r', 12},
                       {"17.4", 103, 'r', 12},
                       {"14.2", 117, 'r', 12},
                       {"0.80", 131, 'r', 12},
                       {"0", 174, 'c', 12},
                       // the grades with the coefficient of variation in 15 mm boxes
                       {"Quality", 63, 'l', 16},
                   });
  const auto words = wordsOf(pdf);
  EXPECT_NE(pdf.text(1).find("A (5.2%)"), std::string::npos) << pdf.text(1);
  EXPECT_NE(pdf.text(1).find("B (5.2%)"), std::string::npos);
  // Centred in 15 mm: "A (5.2%)" about 11 mm wide starts near 129.
  auto a = near(words, "A", 129, 81);
  auto a_cov = near(words, "(5.2%)", 136, 81);
  ASSERT_TRUE(a && a_cov);
  EXPECT_NEAR((a->x_min + a_cov->x_max) / 2, 10 + 117 + 7.5, kTolerance);
  EXPECT_NEAR(a->y_max, 83, kTolerance);
  // The units in 6 pt, 0.3 mm higher than the row.
  auto unit = near(words, "[kPa/L]", 86, 74);
  ASSERT_TRUE(unit.has_value());
  EXPECT_NEAR(unit->x_min, 86, kTolerance);
  EXPECT_NEAR(unit->y_max, 47 + 8 + 20 - 0.3, kTolerance);
  auto cov = near(words, "(CoV", 86, 82);
  ASSERT_TRUE(cov.has_value());
  // The models line right under the quality row.
  auto models = near(words, "Reference", 73, 84);
  ASSERT_TRUE(models.has_value());
  EXPECT_NEAR(models->x_min, 73, kTolerance);
  EXPECT_NEAR(models->y_min, 83, kTolerance);
  EXPECT_NE(pdf.text(1).find("Reference equations: Oostveen 2013 (18-90 y)"), std::string::npos);
  // Rules under the headers and between the rows, none under the quality row.
  const auto page = pdf.raster(1);
  for (double y : {59.0, 63.0, 67.0, 71.0, 75.0, 79.0}) {
    EXPECT_TRUE(page.DarkNear(72, y, 0.15)) << y;
    EXPECT_TRUE(page.DarkNear(198, y, 0.15)) << y;
  }
  EXPECT_FALSE(page.DarkNear(150, 83, 0.2));
  EXPECT_TRUE(overlaps(pdf.words()).empty()) << ::testing::PrintToString(overlaps(pdf.words()));
}

TEST_F(FotSummaryTest, BarsStandInPlacementCoordinatesAndRiseTwiceTheShift) {
  for (double shift : {0.0, 2.0}) {
    SCOPED_TRACE(shift);
    PdfFile pdf =
        Summary(adult(), "fot-summary-bars-" + std::to_string(int(shift)), "en-us", shift);
    const auto words = wordsOf(pdf);
    // Bar labels centred 2.5 drawing mm left of the bars at x 79, their tops 16 drawing mm
    // above each bar's y (185, 175, 165, 155 plus twice the shift).
    const std::pair<const char*, double> labels[] = {
        {"R5", 185}, {"R5-20", 175}, {"X5", 165}, {"AX", 155}};
    for (const auto& [label, y] : labels) {
      const double top = 297 - (y + 2 * shift + 0.93 * 16);
      auto w = near(words, label, 79 - 0.93 * 2.5, top + 2);
      ASSERT_TRUE(w.has_value()) << label;
      EXPECT_NEAR((w->x_min + w->x_max) / 2, 79 - 0.93 * 2.5, kTolerance) << label;
      EXPECT_NEAR(w->y_min, top, kTolerance) << label;
    }
    // The limit caption over the first bar only, the change figures beside R5, X5 and AX.
    EXPECT_EQ(words.count("LN"), 1u);
    for (const char* figure : {"13%", "20%", ">100%"}) EXPECT_EQ(words.count(figure), 1u) << figure;
    // The table rises by the shift once.
    auto r5 = near(words, "0.30", 109, 60);
    ASSERT_TRUE(r5.has_value());
    EXPECT_NEAR(r5->y_max, 63 - shift, kTolerance);
    // Bands: the R5 bar's green at z = 0.5, the X5 bar's (inverse) red at z = -4.5.
    const auto page = pdf.raster(1);
    auto bandX = [](double z_units) {
      return 79 + 0.93 * (635.5 + z_units) * (30 * 96 / 25.4) / 875;
    };
    const double r5_band = 297 - (185 + 2 * shift + 0.93 * 11);
    const double x5_band = 297 - (165 + 2 * shift + 0.93 * 11);
    EXPECT_EQ(page.At(bandX(-50), r5_band), 0x3EB812u);
    EXPECT_EQ(page.At(bandX(-450), x5_band), 0xFA1E25u);
  }
}

TEST_F(FotSummaryTest, ChineseRowsAndTheAgeRuleOfAx5) {
  for (int64_t age : {18, 19}) {
    SCOPED_TRACE(age);
    PdfFile pdf = Summary(adult("zh-cn"), "fot-summary-zh-" + std::to_string(age), "zh-cn", 0, age);
    const bool ax = age > 18;
    // R20 after R5; every later row one down; the models line at 40.
    std::vector<cell> cells = {{"R5", 63, 'l', -4},   {"R20", 63, 'l', 0},   {"0.24", 89, 'r', 0},
                               {"0.36", 103, 'r', 0}, {"0.33", 117, 'r', 0}, {"0.30", 131, 'r', 0},
                               {"-5", 174, 'c', 0},   {"R5-20", 63, 'l', 4}, {"X5", 63, 'l', 8},
                               {"Fres", 63, 'l', 16}, {"质量", 63, 'l', 20}};
    if (ax) cells.push_back({"AX", 63, 'l', 12});
    expectCells(pdf, cells);
    const auto words = wordsOf(pdf);
    auto models = near(words, "参考方程:", 73, 88);
    ASSERT_TRUE(models.has_value());
    EXPECT_NEAR(models->y_min, 87, kTolerance);
    // For a child the AX row is an empty band between its rules and the AX bar is missing.
    EXPECT_EQ(words.count("AX"), ax ? 2u : 0u);  // the row and the bar
    EXPECT_EQ(words.count("[kPa/L]"), ax ? 1u : 0u);
    EXPECT_EQ(words.count(">100%"), ax ? 1u : 0u);
    const auto page = pdf.raster(1);
    EXPECT_EQ(page.At(79 + 0.93 * 50, 297 - (155 + 0.93 * 11)) != 0xffffffu, ax);
    for (double y : {59.0, 63.0, 67.0, 71.0, 75.0, 79.0, 83.0}) {
      EXPECT_TRUE(page.DarkNear(72, y, 0.15)) << y;
    }
    EXPECT_FALSE(page.DarkNear(150, 87, 0.2));
  }
  // Every Chinese code switches the variant, as it does the texts and the face; the same
  // code in capitals is US English with the Latin rows.
  for (const auto& [code, chinese] : {std::pair{"zh", true}, {"cn", true}, {"ZH-CN", false}}) {
    SCOPED_TRACE(code);
    PdfFile pdf = Summary(adult(code), std::string("fot-summary-") + code, code, 0, 12);
    const auto words = wordsOf(pdf);
    EXPECT_EQ(words.count("R20"), chinese ? 1u : 0u);
    EXPECT_EQ(words.count("AX"), chinese ? 0u : 2u);
  }
}

TEST_F(FotSummaryTest, OnlyThePostPhaseFillsOnlyItsColumns) {
  FotReportParameters p = adult();
  p.Metrics.Pre->Processable = false;
  PdfFile pdf = Summary(p, "fot-summary-post-only");
  const auto words = wordsOf(pdf);
  EXPECT_EQ(words.count("PRE"), 0u);
  EXPECT_EQ(words.count("0.46"), 0u);  // the PRE R5 mean
  EXPECT_EQ(words.count("1.23"), 0u);  // its z-score
  EXPECT_EQ(words.count("Z-"), 1u);    // the POST z header only
  expectCells(pdf, {{"POST", 145, 'c', -12},
                    {"0.40", 145, 'r', -4},
                    {"0.61", 160, 'r', -4},
                    {"-13", 174, 'c', -4}});
}

TEST_F(FotSummaryTest, OneUsableTrialPrintsTheGradeAloneAndNoCovLabel) {
  FotReportParameters p = adult();
  p.Metrics.Pre->NumberOfTrialsUsable = 1;
  p.Metrics.Post->NumberOfTrialsUsable = 1;
  p.Diff.PrePost.reset();
  PdfFile pdf = Summary(p, "fot-summary-one-trial");
  expectCells(pdf, {{"A", 117, 'c', 16}, {"B", 145, 'c', 16}, {"(1)", 117, 'c', -8}});
  const auto words = wordsOf(pdf);
  EXPECT_EQ(words.count("(CoV"), 0u);
  EXPECT_EQ(words.count("Change"), 0u);
  // Without changes no change figures beside the bars, and no trend shapes.
  EXPECT_EQ(words.count("13%"), 0u);
}

TEST_F(FotSummaryTest, NeitherPhaseProcessableDrawsNothing) {
  FotReportParameters p = adult();
  p.Metrics.Pre->Processable = false;
  p.Metrics.Post.reset();
  PdfFile pdf = Summary(p, "fot-summary-nothing");
  EXPECT_TRUE(pdf.words().empty());
  EXPECT_TRUE(pdf.raster(1).DarkRows(72, 198, 0.9).empty());
}

// ---------------------------------------------------------------------------------------
// The details table

TEST(FotDetailsTrials, ShownTrialsAndRates) {
  struct Case {
    const char* name;
    size_t count;
    std::vector<int64_t> indices;
    std::vector<size_t> shown;
  };
  const Case cases[] = {
      {"up to six: all", 3, {1}, {0, 1, 2}},
      {"six", 6, {0, 1, 2}, {0, 1, 2, 3, 4, 5}},
      {"eight: the averaged ones in trial order", 8, {6, 1, 4}, {1, 4, 6}},
      {"positions outside the phase are passed over", 8, {-1, 9, 2, 8}, {2}},
      {"never more than the six columns", 9, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5}},
      {"no trials", 0, {0}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(shownTrials(c.count, c.indices), c.shown) << c.name;

  EXPECT_EQ(artifactRatioText({{5, 150}, {10, 2.5}, {20, 0}}, false), "99/2/0");
  EXPECT_EQ(artifactRatioText({{5, 3.5}, {20, 99.4}}, false), "4/0/99");  // 10 Hz missing counts 0
  EXPECT_EQ(artifactRatioText({{5, 150}, {10, 7}}, true), "99");
  EXPECT_EQ(artifactRatioText({}, true), "0");
  EXPECT_EQ(artifactRatioText({{5, std::nan("")}, {10, 1}, {20, 2}}, false), "0/1/2");
}

class FotDetailsTest : public FotSectionTest {
 protected:
  PdfFile Details(const FotReportParameters& p, const std::string& name, bool no_title = true,
                  const std::string& locale = "en-us") {
    return Render(
        p,
        [no_title](const Context& m, const ModuleArgs& a) { return RenderDetails(m, a, no_title); },
        name, locale, 0, 125);
  }
};

// A details cell: text, page x of its key edge (left, right or centre as `align`), grid row y.
struct detail {
  const char* text;
  double x;
  char align;  // 'l', 'r', 'c'
  double row;
  double lift = 0;
};

void expectDetails(const PdfFile& pdf, const std::vector<detail>& cells) {
  const auto words = wordsOf(pdf);
  for (const detail& c : cells) {
    const double bottom = 125 + c.row + 20 - c.lift;
    auto w = near(words, c.text, c.x, bottom - 1.5);
    ASSERT_TRUE(w.has_value()) << c.text;
    SCOPED_TRACE(std::string(c.text) + " row " + std::to_string(c.row));
    if (c.align == 'l') {
      EXPECT_NEAR(w->x_min, c.x, kTolerance);
    }
    if (c.align == 'r') {
      EXPECT_NEAR(w->x_max, c.x, kTolerance);
    }
    if (c.align == 'c') {
      EXPECT_NEAR((w->x_min + w->x_max) / 2, c.x, kTolerance);
    }
    EXPECT_NEAR(w->y_max, bottom, kTolerance);
  }
}

TEST_F(FotDetailsTest, GoldenCellsRulesAndFootnotes) {
  PdfFile pdf = Details(adult(), "fot-details");
  expectDetails(pdf, {
                         {"Pred.", 46, 'r', -8},
                         {"ULN", 51, 'c', -8},
                         {"LLN", 51, 'c', -4},
                         {"PRE", 61, 'c', -8},
                         {"1", 70, 'c', -8},
                         {"3", 90, 'c', -8},
                         {"POST", 132, 'c', -8},
                         {"R5", 13, 'l', 0},
                         {"0.30", 46, 'r', 0},
                         // limits and means end 1 mm short of the next column (the mends)
                         {"0.45", 55, 'r', 0},
                         {"0.46", 64, 'r', 0},
                         {"0.456", 74, 'r', 0},
                         {"0.458", 94, 'r', 0},
                         {"0.398", 145, 'r', 0},
                         {"X5", 13, 'l', 16},
                         {"-0.19", 55, 'r', 16},
                         {"-0.118", 74, 'r', 16},
                         {"Fres", 13, 'l', 32},
                         {"11.2", 46, 'r', 32},
                         {"14.25", 74, 'r', 32},
                         {"DAX", 13, 'l', 40},
                         {"0.110", 74, 'r', 40},
                         {"03/05", 69.5, 'c', 44, 0.3},
                         {"09:07", 69.5, 'c', 48, 0.3},
                         {"09:37", 160.5, 'c', 48, 0.3},
                         {"+", 69.5, 'c', 52},
                         {"CoV(R5)", 13, 'l', 56},
                         {"5.2", 64, 'r', 56},
                         {"1/0/2", 69.5, 'c', 60, 0.3},
                         {"0/0/0", 69.5, 'c', 64, 0.3},
                         {"Coughing", 13, 'l', 64},
                     });
  const auto words = wordsOf(pdf);
  auto unit = near(words, "[%(5,10,20Hz)]", 28, 204);
  ASSERT_TRUE(unit.has_value());
  EXPECT_NEAR(unit->x_min, 28, kTolerance);
  EXPECT_NEAR(unit->y_max, 125 + 60 + 20 - 0.3, kTolerance);
  auto sf = near(words, "SF", 70, 140);
  ASSERT_TRUE(sf.has_value());
  EXPECT_NEAR(sf->y_max, 141, kTolerance);
  // No title with noTitle; the footnotes bottom-aligned at 213 and 215, none on reduced trials.
  EXPECT_EQ(words.count("details"), 0u);
  auto first = near(words, "Reference", 13, 212);
  ASSERT_TRUE(first.has_value());
  EXPECT_NEAR(first->x_min, 13, kTolerance);
  EXPECT_NEAR(first->y_max, 213, kTolerance);
  EXPECT_NE(pdf.text(1).find("Reference equations: Oostveen 2013 (18-90 y) ; Quality: + usable"),
            std::string::npos);
  auto blue = near(words, "Values", 13, 214);
  ASSERT_TRUE(blue.has_value());
  EXPECT_NEAR(blue->y_max, 215, kTolerance);
  EXPECT_EQ(words.count("More"), 0u);
  const auto page = pdf.raster(1);
  EXPECT_TRUE(inkOf(page, *blue, isBlue));
  // Rules at 141 to 205 every 4 mm from 11 to 199, two verticals before PRE and POST.
  for (double y = 141; y <= 205; y += 4) {
    EXPECT_TRUE(page.DarkNear(11.3, y, 0.15)) << y;
    EXPECT_TRUE(page.DarkNear(198.7, y, 0.15)) << y;
  }
  EXPECT_FALSE(page.DarkNear(100, 207, 0.3));
  for (double x : {56.0, 127.0}) {
    EXPECT_TRUE(page.DarkNear(x, 134, 0.15)) << x;
    EXPECT_TRUE(page.DarkNear(x, 208.5, 0.15)) << x;
  }
  // Every trial value of the averaged trials is blue, the means and references black.
  EXPECT_TRUE(inkOf(page, *near(words, "0.456", 72, 143), isBlue));
  EXPECT_FALSE(inkOf(page, *near(words, "0.46", 62, 143), isBlue));
  EXPECT_FALSE(inkOf(page, *near(words, "0.30", 44, 143), isBlue));
  EXPECT_TRUE(overlaps(pdf.words()).empty()) << ::testing::PrintToString(overlaps(pdf.words()));
}

TEST_F(FotDetailsTest, MeanAndFirstTrialStayApartWhateverTheirLength) {
  FotReportParameters p = adult();
  // The widest values the rows give: a negative mean beside a negative trial of three decimals.
  for (FotMetrics* m : {&*p.Metrics.Pre, &*p.Metrics.Post}) {
    m->Mean.R5 = mean(-0.88, 0.05);
    m->Trials.All.R5 = {-0.888, -0.878, -0.868};
    m->Mean.Fres = mean(-14.25);
    m->Trials.All.Fres = {-14.25, -14.26, -14.27};
  }
  for (const char* locale : {"en-us", "de-de", "zh-cn"}) {
    SCOPED_TRACE(locale);
    PdfFile pdf = Details(p, std::string("fot-details-wide-") + locale, false, locale);
    const auto words = wordsOf(pdf);
    const std::tuple<const char*, const char*, const char*, double> pairs[] = {
        {"-0.88", "-0.888", "0.45", 145}, {"-14.2", "-14.25", "17.4", 177}};
    for (const auto& [mean_text, trial_text, pre_limit, y] : pairs) {
      auto m = near(words, mean_text, 62, y - 1.5);
      auto t = near(words, trial_text, 70, y - 1.5);
      ASSERT_TRUE(m && t) << mean_text;
      EXPECT_GT(t->x_min - m->x_max, 1.0) << mean_text;  // the PRE block
      EXPECT_GT(m->x_min, 56.5);
      auto pm = near(words, mean_text, 133, y - 1.5);
      auto pt = near(words, trial_text, 141, y - 1.5);
      ASSERT_TRUE(pm && pt);
      EXPECT_GT(pt->x_min - pm->x_max, 1.0) << mean_text;  // the POST block
      auto limit = near(words, pre_limit, 52, y - 1.5);
      ASSERT_TRUE(limit.has_value());
      EXPECT_LT(limit->x_max, 55.7);  // clear of the rule at 56
    }
    EXPECT_TRUE(overlaps(pdf.words()).empty()) << ::testing::PrintToString(overlaps(pdf.words()));
  }
}

TEST_F(FotDetailsTest, EightTrialsShowTheThreeAveragedOnesStarredInBlue) {
  FotReportParameters p = adult();
  p.Metrics.Pre = phase(8, 0.456, {1, 4, 6}, "2024-03-05T09:07:00+01:00");
  PdfFile pdf = Details(p, "fot-details-eight");
  expectDetails(pdf, {{"2*", 70, 'c', -8},
                      {"5*", 80, 'c', -8},
                      {"7*", 90, 'c', -8},
                      {"0.457", 74, 'r', 0},
                      {"0.460", 84, 'r', 0},
                      {"0.462", 94, 'r', 0},
                      {"09:10", 69.5, 'c', 48, 0.3},
                      {"09:25", 89.5, 'c', 48, 0.3}});
  const auto words = wordsOf(pdf);
  for (const char* hidden : {"1*", "3*", "4*", "6*", "8*", "0.456", "0.458"}) {
    EXPECT_EQ(words.count(hidden), 0u) << hidden;
  }
  // The POST phase of three is numbered plainly.
  EXPECT_EQ(words.count("1"), 1u);
  const auto page = pdf.raster(1);
  for (const char* v : {"0.457", "0.460", "0.462", "0.401", "-0.114", "14.26"}) {
    auto w = near(words, v, 80, 150);
    ASSERT_TRUE(w.has_value()) << v;
    EXPECT_TRUE(inkOf(page, *w, isBlue)) << v;
  }
  auto reduced = near(words, "*", 13, 216);
  ASSERT_TRUE(reduced.has_value());
  EXPECT_NEAR(reduced->x_min, 13, kTolerance);
  EXPECT_NEAR(reduced->y_max, 217, kTolerance);
  EXPECT_NE(
      pdf.text(1).find("* More than six trials: only the trials that enter the mean are listed."),
      std::string::npos);
}

TEST_F(FotDetailsTest, SixTrialsAreAllShownPlainly) {
  FotReportParameters p = adult();
  p.Metrics.Pre = phase(6, 0.456, {0, 2, 5}, "2024-03-05T09:07:00+01:00");
  PdfFile pdf = Details(p, "fot-details-six");
  std::vector<detail> cells;
  const char* numbers[] = {"1", "2", "3", "4", "5", "6"};
  for (int k = 0; k < 6; ++k) cells.push_back({numbers[k], 70.0 + 10 * k, 'c', -8});
  expectDetails(pdf, cells);
  const auto words = wordsOf(pdf);
  EXPECT_EQ(words.count("More"), 0u);
  // Only the averaged trials are blue.
  const auto page = pdf.raster(1);
  EXPECT_TRUE(inkOf(page, *near(words, "0.456", 72, 143), isBlue));
  EXPECT_FALSE(inkOf(page, *near(words, "0.457", 82, 143), isBlue));
  EXPECT_TRUE(inkOf(page, *near(words, "0.461", 122, 143), isBlue));
}

TEST_F(FotDetailsTest, MissingValuesExcitationRatesAndSignsOfZero) {
  FotReportParameters p = adult();
  FotMetrics& m = *p.Metrics.Pre;
  m.Indices = {1};  // one averaged trial: no coefficient of variation
  m.Trials.All.R10[0] = report::missingValue;
  m.Trials.All.X20[1] = -0.0003;
  m.Trials.All.IsPrn[1] = true;
  m.Trials.All.Blocking[0] = {{5, 150}, {10, 2.5}, {20, 0}};
  m.Trials.All.Blocking[1] = {{5, 3.5}, {10, 40}, {20, 50}};
  m.Trials.Used.R5[2] = false;
  PdfFile pdf = Details(p, "fot-details-cells");
  expectDetails(pdf, {{"-", 69.5, 'c', 4},
                      {"0.401", 84, 'r', 4},
                      {"0.000", 84, 'r', 24},
                      {"SF", 70, 'c', -4, 0},
                      {"PRN", 80, 'c', -4},
                      {"99/2/0", 69.5, 'c', 60, 0.3},
                      {"4", 79.5, 'c', 60, 0.3},
                      {"-", 89.5, 'c', 52}});
  const auto words = wordsOf(pdf);
  const auto page = pdf.raster(1);
  auto dash = near(words, "-", 69.5, 147);
  ASSERT_TRUE(dash.has_value());
  EXPECT_TRUE(inkOf(page, *dash, isBlack));
  EXPECT_FALSE(inkOf(page, *dash, isBlue));
  // Only trial 2 is blue now; trial 1 black.
  EXPECT_FALSE(inkOf(page, *near(words, "0.456", 72, 143), isBlue));
  EXPECT_TRUE(inkOf(page, *near(words, "0.457", 82, 143), isBlue));
  // One averaged trial has no coefficient of variation; POST keeps its own.
  EXPECT_EQ(words.count("5.2"), 1u);
}

TEST_F(FotDetailsTest, ListsShorterThanThePhaseAndIndicesOutsideItLeaveCellsEmpty) {
  FotReportParameters p = adult();
  FotMetrics& m = *p.Metrics.Pre;
  m.Indices = {-1, 2, 9};
  m.Trials.All.R10.resize(1);
  m.Trials.All.Datetime.clear();
  m.Trials.All.IsPrn.resize(2);
  m.Trials.All.Blocking.resize(1);
  m.Trials.All.Coughing.clear();
  m.Trials.Used.R5.clear();
  PdfFile pdf = Details(p, "fot-details-short-lists");
  const auto words = wordsOf(pdf);
  // Three trials still, from R5; R10 of trials 2 and 3, dates, times, marks and rates absent.
  expectDetails(
      pdf, {{"3", 90, 'c', -8}, {"0.400", 74, 'r', 4}, {"0.458", 94, 'r', 0}, {"SF", 80, 'c', -4}});
  EXPECT_EQ(words.count("0.401"), 1u);  // the POST trial
  EXPECT_EQ(words.count("03/05"), 3u);  // the POST trials
  EXPECT_EQ(words.count("+"), 3u + 1);  // and the footnote's legend of the marks
  EXPECT_EQ(words.count("1/0/2"), 4u);  // one PRE trial and the three POST ones
  EXPECT_EQ(words.count("SF"), 5u);     // no excitation for the third PRE trial
  // Only the trial at the one valid index is blue.
  const auto page = pdf.raster(1);
  EXPECT_TRUE(inkOf(page, *near(words, "0.458", 92, 143), isBlue));
  EXPECT_FALSE(inkOf(page, *near(words, "0.456", 72, 143), isBlue));
  // Of the three indices one lies inside the phase: PRE has no coefficient of variation.
  EXPECT_EQ(words.count("5.2"), 1u);
}

TEST_F(FotDetailsTest, TitleOnlyWithoutNoTitleAndNothingWithoutAProcessablePhase) {
  PdfFile titled = Details(adult("de-de"), "fot-details-title", false, "de-de");
  const auto words = wordsOf(titled);
  auto title = near(words, "Oszillometrie", 15, 124);
  ASSERT_TRUE(title.has_value());
  EXPECT_NEAR(title->x_min, 15, kTolerance);
  EXPECT_NEAR(title->y_min, 123, kTolerance);
  // German headers, decimal points.
  expectDetails(titled,
                {{"Soll", 46, 'r', -8}, {"0.30", 46, 'r', 0}, {"05.03.", 69.5, 'c', 44, 0.3}});
  EXPECT_TRUE(overlaps(titled.words()).empty())
      << ::testing::PrintToString(overlaps(titled.words()));

  FotReportParameters p = adult();
  p.Metrics.Pre->Processable = false;
  PdfFile post_only = Details(p, "fot-details-post-only");
  const auto post_words = wordsOf(post_only);
  EXPECT_EQ(post_words.count("PRE"), 0u);
  EXPECT_EQ(post_words.count("0.456"), 0u);
  expectDetails(post_only,
                {{"POST", 132, 'c', -8}, {"0.398", 145, 'r', 0}, {"Pred.", 46, 'r', -8}});

  p.Metrics.Post->Processable = false;
  PdfFile nothing = Details(p, "fot-details-nothing");
  EXPECT_TRUE(nothing.words().empty());
  EXPECT_TRUE(nothing.raster(1).DarkRows(12, 198, 0.9).empty());
}

// The whole report of a FOT visit with these records, as the service prints it.
class FotReportPage : public testing::ReportTest {
 protected:
  PdfFile Print(const FotReportParameters& fot, const std::string& locale,
                const std::string& name) {
    MeasurementSteps steps = DefaultMeasurementSteps();
    steps.MeasurementReportParameters = [fot](const model::VisitOutput& v,
                                              const report::ReportLocale&) {
      report::MeasurementReport r;
      r.Fot = fot;
      r.Current = &v.Measurements.back();
      r.Quick = report::fotQuickResponse(fot, r.Current);
      return Result<report::MeasurementReport>(r);
    };
    const model::VisitOutput visit = testing::visitOf({testing::measurement(locale)});
    reportOutputs out = printMeasurementReportWith(locale, visit, steps);
    return PdfFile(testing::decoded(out, "report"), name);
  }
};

// The FOT section's words on a report page: those between the patient band and the footer.
std::vector<PdfFile::Word> sectionWords(const PdfFile& pdf, int page, double top, double bottom) {
  std::vector<PdfFile::Word> out;
  for (const auto& w : pdf.words()) {
    if (w.page == page && w.y_min >= top && w.y_max <= bottom) out.push_back(w);
  }
  return out;
}

TEST_F(FotReportPage, FotAloneFillsPageOneWithGraphSummaryBarsAndDetails) {
  for (const char* locale : {"en-us", "de-de", "zh-cn"}) {
    SCOPED_TRACE(locale);
    PdfFile pdf = Print(adult(locale), locale, std::string("fot-report-") + locale);
    EXPECT_EQ(pdf.info().pages, 1);
    const auto page = pdf.raster(1);
    // Shift 2: the frequency axis at 75.35, the summary's R5 row ending at 61, the R5 bar
    // 4 mm higher than beside spirometry, the details table from (0, 125) without title.
    EXPECT_NEAR(frequencyAxis(page, 2).first, 75.35, 0.1);
    const point r5 = graphPoint(5, 0.456, 2, 2);
    EXPECT_EQ(page.At(r5.x, r5.y), kPreR);
    const auto words = wordsOf(pdf);
    auto pred = near(words, "0.30", 109, 60);
    ASSERT_TRUE(pred.has_value());
    EXPECT_NEAR(pred->x_max, 109, kTolerance);
    EXPECT_NEAR(pred->y_max, 61, kTolerance);
    auto bar = near(words, "R5", 76.7, 94);
    ASSERT_TRUE(bar.has_value());
    EXPECT_NEAR(bar->y_min, 297 - (189 + 0.93 * 16), kTolerance);
    auto trial = near(words, "0.456", 72, 143);
    ASSERT_TRUE(trial.has_value());
    EXPECT_NEAR(trial->x_max, 74, kTolerance);
    EXPECT_NEAR(trial->y_max, 145, kTolerance);
    EXPECT_TRUE(inkOf(page, *trial, isBlue));
    for (double y = 141; y <= 205; y += 4) EXPECT_TRUE(page.DarkNear(11.3, y, 0.15)) << y;
    // Between the patient band and the interpretation nothing overlaps, and all lies in the
    // drawing area.
    const auto section = sectionWords(pdf, 1, 41, 218);
    EXPECT_GT(section.size(), 250u);
    EXPECT_TRUE(overlaps(section).empty()) << ::testing::PrintToString(overlaps(section));
    for (const auto& w : section) {
      EXPECT_GE(w.x_min, 10.5) << w.text;
      EXPECT_LE(w.x_max, 199.5) << w.text;
    }
  }
}

TEST_F(FotReportPage, BesideSpirometryTheDetailsMoveToPageTwoWithTheirTitle) {
  const report::TextCatalog catalog = report::Translate(report::ReportLocale("en-us"));
  report::SpiroReportParameters spiro = report::newSpiroReportParameters(catalog);
  MeasurementSteps steps = DefaultMeasurementSteps();
  const FotReportParameters fot = adult();
  steps.MeasurementReportParameters = [fot, spiro](const model::VisitOutput& v,
                                                   const report::ReportLocale&) {
    report::MeasurementReport r;
    r.Fot = fot;
    r.Spiro = spiro;
    r.Current = &v.Measurements.back();
    return Result<report::MeasurementReport>(r);
  };
  reportOutputs out =
      printMeasurementReportWith("en-us", testing::visitOf({testing::measurement("en-us")}), steps);
  PdfFile pdf(testing::decoded(out, "report"), "fot-report-with-spiro");
  ASSERT_GE(pdf.info().pages, 2);
  // Page 1: shift 0, so the axis at 77.35 and the R5 row ending at 63; no details there.
  const auto page1 = pdf.raster(1);
  EXPECT_NEAR(frequencyAxis(page1, 0).first, 77.35, 0.1);
  std::vector<PdfFile::Word> page2;
  bool details_on_1 = false;
  for (const auto& w : pdf.words()) {
    if (w.page == 2) page2.push_back(w);
    if (w.page == 1 && w.text == "0.456") details_on_1 = true;
  }
  EXPECT_FALSE(details_on_1);
  // Page 2: the FOT details at (0, 47) with the title at (15, 45).
  std::multimap<std::string, PdfFile::Word> words;
  for (const auto& w : page2) words.emplace(w.text, w);
  auto title = near(words, "Oscillometry", 15, 46);
  ASSERT_TRUE(title.has_value());
  EXPECT_NEAR(title->x_min, 15, kTolerance);
  EXPECT_NEAR(title->y_min, 45, kTolerance);
  auto trial = near(words, "0.456", 72, 65);
  ASSERT_TRUE(trial.has_value());
  EXPECT_NEAR(trial->x_max, 74, kTolerance);
  EXPECT_NEAR(trial->y_max, 67, kTolerance);
}

}  // namespace
}  // namespace pyra::render::fot
