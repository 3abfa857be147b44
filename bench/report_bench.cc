// The full three-page measurement report against its floor. The visit holds FOT and
// spirometry, PRE and POST, six trials each, recorded by the device simulator and analysed
// as the service does before the benchmarks start. Argument 0 is US English in Noto Sans, 1
// Chinese in Noto Sans SC.
//
// - BM_Report: PrintMeasurementReport as the service calls it, report parameters and
//   interpretation included.
// - BM_ReportDrawing: the same with the report parameters and the interpretation made
//   beforehand: what the renderer itself costs.
// - BM_Floor: the same drawing issued straight to cairo. Every cairo operation of the
//   report's pages and picture (shaped glyph runs, paths, images, placed templates) is
//   recorded once; each iteration replays the recordings onto a fresh PDF document and
//   picture, closes the document, encodes the PNG and both base64 texts. What the floor
//   leaves out is the renderer's own work: laying out text, reading templates, pictures,
//   catalogues and tables, and composing the pages.
// - BM_ReportDrawingVaried: BM_ReportDrawing over four other patients' visits in turn, so
//   that the figures of one visit are new text for the next, as in the service.
// Goal: BM_ReportDrawing within 1.3 times BM_Floor.

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/base64.h"
#include "devsim/scenario.h"
#include "render/core/document.h"
#include "render/footer.h"
#include "render/frames.h"
#include "render/measurement_report.h"
#include "render/print_report.h"
#include "render/scratch_process.h"
#include "report/assembly/analyse_simulated.h"
#include "report/assembly/assembly.h"
#include "report/interpretation/interpretation.h"

namespace {

using namespace pyra;
using namespace pyra::render;

constexpr double kPointsPerMm = 72 / 25.4;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "report_bench: %s\n", what.c_str());
  std::exit(1);
}

// Appends one simulated item and runs the service's analysis steps on it.
void add(model::VisitOutput& visit, const Result<devsim::Simulation>& sim) {
  if (!sim.ok()) fail(sim.message());
  const bool first = visit.Id.empty();
  if (Status s = report::testing::AnalyseSimulated(visit, *sim); !s.ok()) fail(s.message());
  if (first) visit.IsIncludeInterpretation = true;
}

// Variant 0 is the visit of the fixture; the others are other patients' visits of the same
// shape, with other values and curves.
model::VisitOutput simulatedVisit(const std::string& locale, int variant = 0) {
  model::VisitOutput visit;
  devsim::Common common;
  common.VisitId = "5c0f7f0e-2a51-4b8e-9d3c-6e1f2a3b4c5d";
  common.Locale = locale;
  common.Seed += 1000 * static_cast<uint32_t>(variant);
  const double v = variant;
  common.Now = *ParseRfc3339("2024-03-05T09:05:00+01:00");
  auto next = [&]() {
    ++common.Seed;
    common.Now.seconds += 40;
    return common;
  };
  for (bool post : {false, true}) {
    for (int i = 0; i < 6; ++i) {
      devsim::FotPatientOptions o;
      o.Airway = {(post ? 0.40 : 0.62) + 0.01 * (i % 3) + 0.013 * v, 0.0005, 0.25};
      o.Post = post;
      add(visit, devsim::SimulateFotPatient(next(), o));
    }
  }
  for (bool post : {false, true}) {
    for (int i = 0; i < 6; ++i) {
      devsim::SpiroPatientOptions o;
      o.Fvc = (post ? 4.6 : 4.5) - 0.03 * v;
      o.Fev1 = (post ? 3.5 : 3.0) + 0.02 * (i % 3) - 0.02 * v;
      o.Pef = (post ? 8.2 : 7.0) - 0.05 * v;
      o.DeviceResistance = 0.03;
      o.ExpirationSeconds = 8;
      o.RoomAirInspiration = true;
      o.Post = post;
      add(visit, devsim::SimulateSpiroPatient(next(), o));
    }
  }
  return visit;
}

// One locale's visit with its report records made beforehand, and the recording of its
// drawing.
struct Fixture {
  report::ReportLocale locale;  // the report's
  model::VisitOutput visit;
  report::MeasurementReport params;
  report::PhysiologicalInterpretation pi;
  std::vector<CairoSurfacePtr> pages;  // recording surfaces, in points
  CairoSurfacePtr picture;             // recording surface, in pixels
};

// The service's steps with the report records made beforehand.
MeasurementSteps madeBeforehand(const Fixture& f) {
  MeasurementSteps s = DefaultMeasurementSteps();
  s.MeasurementReportParameters = [&f](const model::VisitOutput&, const report::ReportLocale&) {
    return Result<report::MeasurementReport>(f.params);
  };
  s.PhysiologicalInterpretation = [&f](auto&&...) {
    return Result<report::PhysiologicalInterpretation>(f.pi);
  };
  return s;
}

CairoSurfacePtr recording(double width, double height) {
  cairo_rectangle_t extents{0, 0, width, height};
  return CairoSurfacePtr(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
}

// Records every page module of one report: each step draws on its page as usual and once
// more onto the recording of that page, which also gets the page's frame.
void record(Fixture& f) {
  struct state {
    Fixture* f;
    std::vector<std::unique_ptr<Surface>> surfaces;
    std::unique_ptr<Surface> picture;
  };
  auto st = std::make_shared<state>();
  st->f = &f;
  {
    f.picture = recording(Picture::PixelWidth(), Picture::PixelHeight());
    CairoPtr cr(cairo_create(f.picture.get()));
    cairo_scale(cr.get(), kPicturePixelsPerMm, kPicturePixelsPerMm);
    st->picture = std::make_unique<Surface>(std::move(cr), kPictureWidth, kPictureHeight);
  }
  const bool both = f.params.Fot && f.params.Spiro;
  auto current = [st](const Context& c) {
    return Context::Module(*st->surfaces.back(), c.SurfaceX(0), c.SurfaceY(0));
  };
  MeasurementSteps s = madeBeforehand(f);
  const MeasurementSteps real = s;
  s.RenderHeader = [=](const Context& c, const FontFamily& font, const std::string& title,
                       const Time& t, const report::TextCatalog& cat, double w, double h) {
    // The header begins every page.
    st->f->pages.push_back(recording(kPageWidth * kPointsPerMm, kPageHeight * kPointsPerMm));
    CairoPtr cr(cairo_create(st->f->pages.back().get()));
    cairo_scale(cr.get(), kPointsPerMm, kPointsPerMm);
    st->surfaces.push_back(std::make_unique<Surface>(std::move(cr), kPageWidth, kPageHeight));
    if (st->surfaces.size() == 1) {
      addFrameMeasurementPage1(*st->surfaces.back(), both);
    } else {
      addFrameMeasurementPage2(*st->surfaces.back());
    }
    (void)real.RenderHeader(current(c), font, title, t, cat, w, h);
    return real.RenderHeader(c, font, title, t, cat, w, h);
  };
  s.RenderPatientDemographics = [=](const Context& c, const ModuleArgs& a, double w, double h) {
    (void)real.RenderPatientDemographics(current(c), a, w, h);
    return real.RenderPatientDemographics(c, a, w, h);
  };
  auto shifted = [=](auto step) {
    return [=](const Context& c, const ModuleArgs& a, double shift) {
      (void)step(current(c), a, shift);
      return step(c, a, shift);
    };
  };
  s.FotRenderGraph = shifted(real.FotRenderGraph);
  s.FotRenderSummary = shifted(real.FotRenderSummary);
  s.SpiroRenderGraph = shifted(real.SpiroRenderGraph);
  s.SpiroRenderSummary = shifted(real.SpiroRenderSummary);
  auto titled = [=](auto step) {
    return [=](const Context& c, const ModuleArgs& a, bool no_title) {
      (void)step(current(c), a, no_title);
      return step(c, a, no_title);
    };
  };
  s.FotRenderDetails = titled(real.FotRenderDetails);
  s.SpiroRenderDetails = titled(real.SpiroRenderDetails);
  s.SpiroRenderGraphs = [=](const Context& c, const ModuleArgs& a) {
    (void)real.SpiroRenderGraphs(current(c), a);
    return real.SpiroRenderGraphs(c, a);
  };
  s.RenderSummary = [=](const Context& c, const Context& picture, const ModuleArgs& a,
                        const report::PhysiologicalInterpretation& pi, summaryTexts& texts,
                        bool include, std::string& text) {
    (void)real.RenderSummary(current(c), Context::YUp(*st->picture), a, pi, texts, include, text);
    return real.RenderSummary(c, picture, a, pi, texts, include, text);
  };
  s.RenderFooter = [=](const Context& c, const ModuleArgs& a, const model::VisitOutput& v,
                       const model::Temperature& t, const model::BarometricPressure& p,
                       const std::optional<std::string>& header,
                       const std::optional<report::CustomSignature>& signature) {
    (void)real.RenderFooter(current(c), a, v, t, p, header, signature);
    return real.RenderFooter(c, a, v, t, p, header, signature);
  };
  const reportOutputs out = printMeasurementReportWith(std::nullopt, f.visit, s);
  st->surfaces.clear();
  st->picture.reset();
  if (f.pages.size() != 3)
    fail("the report has " + std::to_string(f.pages.size()) + " pages, not 3");
  if (out.size() != 6) fail("the report fell back");
}

Fixture& fixtureOf(int64_t locale) {
  static std::vector<std::unique_ptr<Fixture>> made = [] {
    if (!render::testing::UseScratchLocalProvider("report_bench")) fail("no scratch folder");
    std::vector<std::unique_ptr<Fixture>> v;
    for (const char* locale : {"en", "zh"}) {
      auto f = std::make_unique<Fixture>();
      f->locale = report::ReportLocale(locale == std::string("zh") ? "zh-cn" : "en-us");
      f->visit = simulatedVisit(locale);
      auto params = report::MeasurementReportParameters(f->visit, f->locale);
      if (!params.ok()) fail(params.message());
      f->params = *params;
      auto pi = report::interpretation::PhysiologicalInterpretation(
          f->params.Fot, f->params.Spiro, f->params.Current, f->params.Quick, f->locale,
          *f->params.Current->GetPatient());
      if (!pi.ok() || !pi->State) fail("no interpretation to show");
      f->pi = *pi;
      record(*f);
      v.push_back(std::move(f));
    }
    return v;
  }();
  return *made.at(static_cast<size_t>(locale));
}

Fixture& fixture(const benchmark::State& state) { return fixtureOf(state.range(0)); }

// Where a report's time goes: each page module and the closing of the document, in
// milliseconds per report, printed before the benchmarks.
void printModuleTimes(const Fixture& f) {
  using Clock = std::chrono::steady_clock;
  auto times = std::make_shared<std::map<std::string, double>>();
  auto timed = [times](const std::string& name, auto step) {
    return [times, name, step](auto&&... args) {
      const auto t0 = Clock::now();
      auto result = step(std::forward<decltype(args)>(args)...);
      (*times)[name] += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      return result;
    };
  };
  MeasurementSteps s = madeBeforehand(f);
  s.RenderHeader = timed("header", s.RenderHeader);
  s.RenderPatientDemographics = timed("demographics", s.RenderPatientDemographics);
  s.FotRenderGraph = timed("FOT graph", s.FotRenderGraph);
  s.FotRenderSummary = timed("FOT summary", s.FotRenderSummary);
  s.FotRenderDetails = timed("FOT details", s.FotRenderDetails);
  s.SpiroRenderGraph = timed("spirometry graph", s.SpiroRenderGraph);
  s.SpiroRenderSummary = timed("spirometry summary", s.SpiroRenderSummary);
  s.SpiroRenderDetails = timed("spirometry details", s.SpiroRenderDetails);
  s.SpiroRenderGraphs = timed("spirometry trials", s.SpiroRenderGraphs);
  s.RenderSummary = timed("interpretation", s.RenderSummary);
  s.RenderFooter = timed("footer", s.RenderFooter);
  s.Close = timed("closing the document", s.Close);
  constexpr int kReports = 20;
  const auto t0 = Clock::now();
  for (int i = 0; i < kReports; ++i)
    benchmark::DoNotOptimize(printMeasurementReportWith(std::nullopt, f.visit, s));
  const double total = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::printf("%s: %.1f ms a report\n", f.locale.Code().c_str(), total / kReports);
  double modules = 0;
  for (const auto& [name, ms] : *times) {
    std::printf("  %-22s %6.2f ms\n", name.c_str(), ms / kReports);
    modules += ms;
  }
  std::printf("  %-22s %6.2f ms\n", "the rest", (total - modules) / kReports);
}

void BM_Report(benchmark::State& state) {
  const Fixture& f = fixture(state);
  for (auto _ : state) benchmark::DoNotOptimize(PrintMeasurementReport(std::nullopt, f.visit));
}
BENCHMARK(BM_Report)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Four patients' visits in turn, report records made beforehand: a text box laid out for
// one visit's figures is not there for the next one's, as in the service, while the labels
// are. BM_ReportDrawing draws one visit over and over, so every text of it is laid out once.
const std::vector<std::unique_ptr<Fixture>>& variedOf(int64_t locale) {
  static std::vector<std::vector<std::unique_ptr<Fixture>>> made = [] {
    std::vector<std::vector<std::unique_ptr<Fixture>>> all;
    for (const char* code : {"en", "zh"}) {
      all.emplace_back();
      for (int variant = 1; variant <= 4; ++variant) {
        auto v = std::make_unique<Fixture>();
        Fixture& f = *v;
        f.locale = report::ReportLocale(code == std::string("zh") ? "zh-cn" : "en-us");
        f.visit = simulatedVisit(code, variant);
        auto params = report::MeasurementReportParameters(f.visit, f.locale);
        if (!params.ok()) fail(params.message());
        f.params = *params;
        auto pi = report::interpretation::PhysiologicalInterpretation(
            f.params.Fot, f.params.Spiro, f.params.Current, f.params.Quick, f.locale,
            *f.params.Current->GetPatient());
        if (!pi.ok()) fail(pi.message());
        f.pi = *pi;
        all.back().push_back(std::move(v));
      }
    }
    return all;
  }();
  return made.at(static_cast<size_t>(locale));
}

void BM_ReportDrawingVaried(benchmark::State& state) {
  const auto& visits = variedOf(state.range(0));
  std::vector<MeasurementSteps> steps;
  for (const auto& v : visits) steps.push_back(madeBeforehand(*v));
  size_t next = 0;
  for (auto _ : state) {
    const size_t i = next++ % visits.size();
    benchmark::DoNotOptimize(printMeasurementReportWith(std::nullopt, visits[i]->visit, steps[i]));
  }
}
BENCHMARK(BM_ReportDrawingVaried)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReportDrawing(benchmark::State& state) {
  const Fixture& f = fixture(state);
  const MeasurementSteps steps = madeBeforehand(f);
  for (auto _ : state)
    benchmark::DoNotOptimize(printMeasurementReportWith(std::nullopt, f.visit, steps));
}
BENCHMARK(BM_ReportDrawing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void BM_Floor(benchmark::State& state) {
  const Fixture& f = fixture(state);
  for (auto _ : state) {
    std::string pdf;
    CairoSurfacePtr document(cairo_pdf_surface_create_for_stream(
        appendBytes, &pdf, kPageWidth * kPointsPerMm, kPageHeight * kPointsPerMm));
    {
      CairoPtr cr(cairo_create(document.get()));
      for (const CairoSurfacePtr& page : f.pages) {
        cairo_set_source_surface(cr.get(), page.get(), 0, 0);
        cairo_paint(cr.get());
        cairo_show_page(cr.get());
      }
    }
    cairo_surface_finish(document.get());
    CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Picture::PixelWidth(),
                                                     Picture::PixelHeight()));
    {
      CairoPtr cr(cairo_create(image.get()));
      cairo_set_source_surface(cr.get(), f.picture.get(), 0, 0);
      cairo_paint(cr.get());
    }
    cairo_surface_flush(image.get());
    const std::string png = *EncodePng(image.get());
    benchmark::DoNotOptimize(Base64Encode(pdf));
    benchmark::DoNotOptimize(Base64Encode(png));
  }
}
BENCHMARK(BM_Floor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (int64_t locale : {0, 1}) {
    printModuleTimes(fixtureOf(locale));
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
