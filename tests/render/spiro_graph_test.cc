// The page-1 flow/volume graph: which template the best and predicted values call for, the
// predicted area, and the drawn page read back: the volume axis of every template at the
// same height, the grid's extent, the predicted area's grey, the phases' colours, the
// legend, and the text that stands in for the graph without usable data.
#include "render/spiro/graph.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "render/core/drawing.h"
#include "render/spiro/flow_volume.h"
#include "render/spiro/spiro.h"
#include "render/spiro_fixture.h"

namespace pyra::render::spiro {
namespace {

using testing::drawnPage;
using testing::moduleInputs;
using testing::PdfFile;

enum templates { k4, k6, k8, k10, k12, k14 };

// A processable phase with best values only (no curves).
report::SpiroMetrics best(std::optional<double> pef, std::optional<double> fvc) {
  report::SpiroMetrics m;
  m.Processable = true;
  m.Pef = pef;
  m.Fvc = fvc;
  m.BtpsIn = 108;
  return m;
}

model::SpiroReferences predicted(std::optional<double> pef, std::optional<double> fvc) {
  model::SpiroReferences r;
  if (pef) {
    model::SpiroReferenceValueLlnSd v;
    v.Pred = *pef;
    r.Values.Pef = v;
  }
  if (fvc) {
    model::SpiroReferenceValueLlnLS v;
    v.Pred = *fvc;
    r.Values.Fvc = v;
  }
  return r;
}

TEST(SpiroGraphTest, TemplateFitsTheLargestBestAndPredictedValues) {
  struct Case {
    const char* name;
    std::optional<report::SpiroMetrics> pre, post;
    std::optional<model::SpiroReferences> references;
    int page1, trials;  // the template of the page-1 graph and of the trials page
  };
  const std::optional<double> none;
  const Case cases[] = {
      {"PEF 12.0", best(12.0, 2), {}, {}, k12, k12},
      {"PEF 12.01", best(12.01, 2), {}, {}, k14, k14},
      {"FVC 3.0", best(3, 3.0), {}, {}, k4, k4},
      {"FVC 3.01", best(3, 3.01), {}, {}, k6, k6},
      {"PEF 7.5, FVC 4.2", best(7.5, 4.2), {}, {}, k8, k8},
      // The predicted values raise the page-1 classes only.
      {"predicted PEF 8.3", best(7.5, 4.2), {}, predicted(8.3, none), k10, k8},
      {"predicted FVC 7.2", best(7.5, 4.2), {}, predicted(none, 7.2), k12, k8},
      {"predicted below the classes", best(7.5, 4.2), {}, predicted(6.0, 3.0), k8, k8},
      {"predicted PEF 15.2", best(3, 2), {}, predicted(15.2, none), k14, k4},
      {"flow class 3, volume class 4", best(3, 4), {}, {}, k6, k6},
      {"no PEF", best(none, 2), {}, {}, k14, k14},
      {"no FVC", best(3, none), {}, {}, k14, k14},
      {"PEF is missingValue", best(report::missingValue, 2), {}, {}, k14, k14},
      // The larger phase decides, processable or not; an absent phase counts nothing.
      {"POST larger", best(5, 2), best(9.5, 6.5), {}, k10, k10},
      {"PRE larger", best(13.5, 8.5), best(3, 2), {}, k14, k14},
      {"POST only", {}, best(5.5, 3.5), {}, k6, k6},
      {"neither", {}, {}, {}, k4, k4},
      // A negative best value has no class of its own: the smallest template.
      {"negative values", best(-2, -1), {}, {}, k4, k4},
      {"negative PEF, FVC 4.2", best(-7.5, 4.2), {}, {}, k8, k8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report::SpiroReportParameters p;
    p.Metrics.Pre = c.pre;
    p.Metrics.Post = c.post;
    p.References = c.references;
    EXPECT_EQ(graphTemplate(p), c.page1);
    const ScaleClasses classes = phaseClasses(p);
    EXPECT_EQ(templateFor(classes.flow, classes.volume), c.trials);
  }
}

TEST(SpiroGraphTest, PredictedArea) {
  EXPECT_EQ(getPathElement(42, -600), "L 42.00 -600.00 ");
  model::SpiroReferenceValues v = testing::references().Values;
  v.Fev1->Pred = 3.5;
  v.Pef->LLN = 6;
  v.Pef->Pred = 9;
  v.Fvc->Pred = 4.5;
  v.Fvc->LLN = 3.6;
  v.Fef2575->LLN = 2.5;
  v.Fef2575->Pred = 4.0;
  EXPECT_EQ(predictedArea(v),
            "M 0 0 L 42.00 -600.00 L 225.00 -250.00 L 360.00 0.00 L 450.00 0.00 "
            "L 225.00 -400.00 L 42.00 -900.00 L 0 0");
  for (auto missing : {&model::SpiroReferenceValues::Fvc, &model::SpiroReferenceValues::Fev1,
                       &model::SpiroReferenceValues::Fef2575}) {
    model::SpiroReferenceValues w = v;
    (w.*missing).reset();
    EXPECT_FALSE(predictedArea(w).has_value());
  }
  v.Pef.reset();
  EXPECT_FALSE(predictedArea(v).has_value());
}

TEST(SpiroGraphTest, EveryTemplateFillsAndReads) {
  for (int i = 0; i < kFlowVolumeTemplates; ++i) {
    SCOPED_TRACE(i);
    const std::string svg = flowVolumeTemplateText(i);
    ASSERT_FALSE(svg.empty());
    EXPECT_FALSE(Placeholders(svg).empty());
    const std::string filled = fillFlowVolume(svg, {});
    EXPECT_TRUE(Placeholders(filled).empty());
    const Drawing d = Drawing::Parse(filled);
    ASSERT_FALSE(d.Empty());
    // 40 x 120 mm read as pixels at 96 per inch.
    EXPECT_NEAR(d.Width(), 151.181, 0.001);
    EXPECT_NEAR(d.Height(), 453.543, 0.001);
  }
}

// Page 1 with the spirometry section at (10, 130 - shift), as the measurement report places
// it.
PdfFile graphPage(const moduleInputs& in, double shift, const std::string& name) {
  return drawnPage(
      [&](Surface& page) {
        const Context section = Context::Module(page, 10, 130 - shift);
        EXPECT_TRUE(RenderGraph(section, in.Args(), shift).ok());
      },
      name);
}

TEST(SpiroGraphTest, EveryTemplatePutsItsVolumeAxisAtOneHeight) {
  // Placement of the grid of each template: x from 22 to `right`, y from `bottom` to `top`.
  struct Case {
    int index;
    double pef, fvc;
    double right, bottom, top;
  };
  const Case cases[] = {
      {k14, 13.5, 8.5, 66.22, 85.58, 147.49}, {k12, 11.5, 7.5, 66.22, 90.00, 143.06},
      {k10, 9.5, 6.5, 66.75, 88.59, 144.53},  {k8, 7.5, 4.2, 66.98, 90.85, 142.25},
      {k6, 5.5, 3.5, 66.98, 89.49, 143.46},   {k4, 3, 2, 66.75, 94.25, 139.00},
  };
  for (double shift : {0.0, 90.0}) {
    for (const Case& c : cases) {
      // Alone on page 1 the section moves up by 90 mm; one template shows it.
      if (shift != 0 && c.index != k8) continue;
      SCOPED_TRACE(std::to_string(c.index) + " shift " + std::to_string(shift));
      moduleInputs in;
      in.spiro.emplace();
      in.spiro->Metrics.Pre = best(c.pef, c.fvc);
      ASSERT_EQ(graphTemplate(*in.spiro), c.index);
      const PdfFile pdf = graphPage(in, shift, "spiro-graph-" + std::to_string(c.index));
      const PdfFile::Raster r = pdf.raster(1);
      // The volume axis, black, 180.5 - shift mm below the page's top, along the grid.
      const double axis = 180.5 - shift;
      EXPECT_TRUE(r.DarkNear(22.4, axis, 0.2, 100));
      EXPECT_TRUE(r.DarkNear(c.right - 0.4, axis, 0.2, 100));
      EXPECT_FALSE(testing::anyPixel(r, c.right + 0.5, c.right + 1.5, axis - 0.2, axis + 0.2,
                                     testing::black));
      // The grid: its top line and its last vertical line in grey, nothing beyond them.
      const double top = 297 - shift - c.top, bottom = 297 - shift - c.bottom;
      EXPECT_TRUE(testing::anyPixel(r, 50, 52, top - 0.3, top + 0.3, testing::grey));
      EXPECT_FALSE(testing::anyPixel(r, 50, 52, top - 2.5, top - 0.6, testing::inked));
      EXPECT_TRUE(testing::anyPixel(r, 50, 52, bottom - 0.3, bottom + 0.3, testing::grey));
      EXPECT_FALSE(testing::anyPixel(r, 50, 52, bottom + 0.6, bottom + 2.5, testing::inked));
      EXPECT_TRUE(
          testing::anyPixel(r, c.right - 0.2, c.right + 0.2, top + 1, axis - 7, testing::grey));
      EXPECT_FALSE(
          testing::anyPixel(r, c.right + 0.5, c.right + 1.5, top + 1, axis - 7, testing::inked));
    }
  }
}

TEST(SpiroGraphTest, PredictedAreaIsGrey) {
  moduleInputs in;
  in.spiro.emplace();
  in.spiro->Metrics.Pre = best(7.5, 4.2);
  model::SpiroReferences refs = testing::references();
  refs.Values.Fev1->Pred = 3.5;
  refs.Values.Pef->LLN = 6;
  refs.Values.Pef->Pred = 9;  // raises the flow class to 9: the ±10 template
  refs.Values.Fvc->Pred = 4.5;
  refs.Values.Fvc->LLN = 3.6;
  refs.Values.Fef2575->LLN = 2.5;
  refs.Values.Fef2575->Pred = 4.0;
  in.spiro->References = refs;
  ASSERT_EQ(graphTemplate(*in.spiro), k10);
  const PdfFile::Raster r = graphPage(in, 0, "spiro-graph-predicted").raster(1);
  // ±10 template: x = 22 + 0.148 (37.795 + 37.795 V), y = 83 + 0.148 (226.77 + 18.898 F).
  auto page = [](double volume, double flow) {
    return std::pair{22 + 0.148 * 37.795 * (1 + volume),
                     297 - (83 + 0.148 * (226.77 + 18.898 * flow))};
  };
  // Between the lower and the predicted FEF25-75 at half the predicted FVC: black at 33/255
  // over white.
  const auto [x, y] = page(2.25, 3.25);
  const uint32_t inside = r.At(x, y);
  for (int channel : {testing::red(inside), testing::green(inside), testing::blue(inside)}) {
    EXPECT_NEAR(channel, 255 - 33, 3) << std::hex << inside;
  }
  // Above the predicted values and beyond the predicted FVC: white.
  const auto [ax, ay] = page(3.3, 7.0);
  EXPECT_EQ(r.At(ax, ay), 0xffffffu);
  const auto [bx, by] = page(4.75, 0.5);
  EXPECT_EQ(r.At(bx, by), 0xffffffu);
}

bool blueish(uint32_t c) {
  return testing::blue(c) > 150 && testing::red(c) < 110 && testing::green(c) < 110;
}
bool reddish(uint32_t c) {
  return testing::red(c) > 150 && testing::blue(c) < 110 && testing::green(c) < 110;
}

TEST(SpiroGraphTest, PreInBlueOverPostInRedAndTheLegend) {
  moduleInputs in;
  in.spiro = testing::spiroParameters(in.catalog);
  in.spiro->References.reset();
  in.spiro->Metrics.Pre = testing::phase({testing::trial(4.2, 7.5)});
  in.spiro->Metrics.Post = testing::phase({testing::trial(4.0, 6.0)});
  ASSERT_EQ(graphTemplate(*in.spiro), k8);
  const PdfFile pdf = graphPage(in, 0, "spiro-graph-phases");
  const PdfFile::Raster r = pdf.raster(1);
  // ±8: the PRE peak at the flow axis (x 28.4), 7.4 L/s above the volume axis (the flow of
  // the first 10 ms); the POST expiration decays from 6 L/s to the right of it.
  auto flow_y = [](double f) { return 297 - (78 + 0.17 * (226.77 + 18.898 * f)); };
  EXPECT_TRUE(testing::anyPixel(r, 28, 29.5, flow_y(7.4) - 0.3, flow_y(7.4) + 0.3, blueish));
  EXPECT_FALSE(testing::anyPixel(r, 28, 29.5, flow_y(7.4) - 0.3, flow_y(7.4) + 0.3, reddish));
  EXPECT_TRUE(testing::anyPixel(r, 29.5, 31, flow_y(6), flow_y(5), reddish));
  EXPECT_FALSE(testing::anyPixel(r, 29.5, 31, flow_y(6), flow_y(5), blueish));
  // The inspirations lie below the volume axis, in the phase's colour.
  EXPECT_TRUE(testing::anyPixel(r, 30, 50, 181.5, 190, blueish));
  EXPECT_TRUE(testing::anyPixel(r, 30, 50, 181.5, 190, reddish));

  // Title at (15, 139); the legend's labels 0.27 x (36, 109.5) and (36, 98) from (18, 55).
  struct Word {
    const char* text;
    double x, top;
  };
  for (const Word& w : {Word{"Spirometry", 15, 139}, Word{"PRE", 27.72, 297 - 84.565},
                        Word{"POST", 27.72, 297 - 81.46}}) {
    SCOPED_TRACE(w.text);
    bool found = false;
    for (const PdfFile::Word& p : pdf.words()) {
      if (p.text != w.text) continue;
      found = true;
      EXPECT_NEAR(p.x_min, w.x, 0.4);
      EXPECT_NEAR(p.y_min, w.top, 0.6);
    }
    EXPECT_TRUE(found);
  }
  // The legend's lines: blue beside PRE, red beside POST.
  EXPECT_TRUE(testing::anyPixel(r, 18.5, 23.5, 214.3, 214.6, blueish));
  EXPECT_TRUE(testing::anyPixel(r, 18.5, 23.5, 217.4, 217.7, reddish));
}

TEST(SpiroGraphTest, WithoutUsableDataOnlyTheTitleAndTheNote) {
  moduleInputs in("de-de");
  in.spiro = testing::spiroParameters(in.catalog);
  in.spiro->Metrics.Pre = testing::phase({testing::trial(4.2, 7.5)});
  in.spiro->Metrics.Pre->Processable = false;
  const PdfFile pdf = graphPage(in, 90, "spiro-graph-unusable");
  EXPECT_EQ(pdf.text(1), "Spirometrie Keine verwertbaren Daten.");
  for (const PdfFile::Word& w : pdf.words()) {
    if (w.text == "Keine") {
      EXPECT_NEAR(w.x_min, 15, 0.4);
      EXPECT_NEAR(w.y_min, 54, 0.6);
    }
  }
  const PdfFile::Raster r = pdf.raster(1);
  EXPECT_FALSE(testing::anyPixel(r, 20, 70, 60, 140, testing::inked));
}

}  // namespace
}  // namespace pyra::render::spiro
