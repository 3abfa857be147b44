// The report renderer against its floor. Two reports: the one-page verification report of a
// passed FOT verification, and page 1 of a measurement report with frame, header, patient
// band and footer (the section modules draw nothing yet) together with its picture and text
// outputs. Each floor issues the same pango layouts and cairo calls directly: the same texts,
// already looked up, set by pango at the same sizes and widths onto an A4 PDF page, the same
// paths, the document closed; for the measurement report also the transparent picture
// encoded as PNG by the same encoder. Goal: each report within 1.3 times its floor. Argument
// 0 is US English in Noto Sans, 1 Chinese in Noto Sans SC.
//
// BM_WholeMeasurementReport prints the built-in three-page measurement report (FOT and
// spirometry, PRE and POST, with the interpretation) with every output, as a visit's report
// is printed; pdf_bytes is its PDF's size. With 8 threads each prints its own reports at
// once (real time per report: the threads share the faces).
//
// Counters: close_share is the share of a report's time spent closing the PDF document
// (font subsetting and compression). Before the benchmarks the program prints what loading
// the fonts costs: the first report of a process, which loads its face, against later ones.

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "render/core/document.h"
#include "render/core/fonts.h"
#include "render/demographics.h"
#include "render/footer.h"
#include "render/measurement_report.h"
#include "render/outputs.h"
#include "render/print_report.h"
#include "render/report_data.h"
#include "render/sample_visit.h"
#include "render/texts.h"
#include "render/verification_report.h"

namespace {

using namespace pyra;
using namespace pyra::render;
using Clock = std::chrono::steady_clock;

Time createdAt() { return *ParseRfc3339("2024-03-05T09:05:00+01:00"); }

model::VisitOutput verificationVisit(const std::string& locale) {
  model::VisitOutput v;
  v.Id = "5c0f7f0e-2a51-4b8e-9d3c-6e1f2a3b4c5d";
  v.CreatedAt = createdAt();
  model::VerificationOutput item;
  item.Vub.Serial = "ZUNO-VUB-000176";
  item.Tev.Settings = R"({"defaults":{"locale":")" + locale + R"("}})";
  item.Environment.Temperature = {"CELCIUS", 21.5};
  item.Environment.BarometricPressure = {"mbar", false, 1013};
  v.Verifications.push_back(item);
  return v;
}

// The sample patient's measurement with the report language's setting.
model::VisitOutput measurementVisit(const std::string& locale) {
  model::VisitOutput v;
  v.Id = "5c0f7f0e-2a51-4b8e-9d3c-6e1f2a3b4c5d";
  v.CreatedAt = createdAt();
  v.IsIncludeInterpretation = true;
  model::MeasurementOutput m = SampleMeasurement();
  m.Tev.Settings = R"({"defaults":{"locale":")" + locale + R"("}})";
  v.Measurements.push_back(m);
  return v;
}

report::CalibrationReport passedFot() {
  return report::CalibrationReport{
      report::VerificationResult{true, "FOT_SF", {{"R5", 0.01}, {"R10", 0.02}, {"R20", 0.03}}},
      std::nullopt, "ZUNO-VUB-000176", report::QuickResponse{"Fot", {}, "", "P", true, 0}};
}

// Accumulates the time spent closing documents.
struct closeTimer {
  double seconds = 0;
};

// A document's Close, timed into `timer`.
auto timedClose(closeTimer* timer) {
  return [timer](PdfDocument& doc) {
    const auto t0 = Clock::now();
    auto bytes = doc.Close();
    timer->seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    return bytes;
  };
}

VerificationSteps verificationSteps(closeTimer* timer) {
  VerificationSteps s = DefaultVerificationSteps();
  s.CalibrationReportParameters = [](const model::VisitOutput&) {
    return Result<report::CalibrationReport>(passedFot());
  };
  s.Close = timedClose(timer);
  return s;
}

MeasurementSteps measurementSteps(closeTimer* timer) {
  MeasurementSteps s = DefaultMeasurementSteps();
  s.MeasurementReportParameters = [](const model::VisitOutput& v,
                                     const report::ReportLocale& locale) {
    report::MeasurementReport r;
    r.Fot = report::newFotReportParameters(report::Translate(locale));
    r.Fot->Metrics.Pre.emplace();
    r.Fot->Metrics.Pre->NumberOfTrialsUsable = 3;
    r.Current = &v.Measurements.back();
    r.Quick = report::QuickResponse{"Fot", {"B"}, "", "B", true, 3};
    return Result<report::MeasurementReport>(r);
  };
  s.PhysiologicalInterpretation = [](auto&&...) {
    return Result<report::PhysiologicalInterpretation>(report::PhysiologicalInterpretation{});
  };
  s.Close = timedClose(timer);
  return s;
}

// Argument 0: US English with Noto Sans; 1: Chinese with Noto Sans SC.
const char* localeOf(const benchmark::State& state) { return state.range(0) ? "zh" : "en"; }
const char* reportLocaleOf(const benchmark::State& state) {
  return state.range(0) ? "zh-cn" : "en-us";
}

void BM_VerificationReport(benchmark::State& state) {
  closeTimer timer;
  const VerificationSteps steps = verificationSteps(&timer);
  const model::VisitOutput visit = verificationVisit(localeOf(state));
  const auto t0 = Clock::now();
  for (auto _ : state)
    benchmark::DoNotOptimize(printVerificationReport(false, std::nullopt, visit, steps));
  const double total = std::chrono::duration<double>(Clock::now() - t0).count();
  state.counters["close_share"] = timer.seconds / total;
}
BENCHMARK(BM_VerificationReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MeasurementReport(benchmark::State& state) {
  closeTimer timer;
  const MeasurementSteps steps = measurementSteps(&timer);
  const model::VisitOutput visit = measurementVisit(localeOf(state));
  const auto t0 = Clock::now();
  for (auto _ : state)
    benchmark::DoNotOptimize(printMeasurementReportWith(std::nullopt, visit, steps));
  const double total = std::chrono::duration<double>(Clock::now() - t0).count();
  state.counters["close_share"] = timer.seconds / total;
}
BENCHMARK(BM_MeasurementReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WholeMeasurementReport(benchmark::State& state) {
  const char* locale = reportLocaleOf(state);
  std::string pdf;
  for (auto _ : state) {
    const reportOutputs out = PrintMeasurementReport(locale, SampleVisit());
    const auto it = out.find(kReport);
    if (it != out.end() && it->second) pdf = *it->second;
  }
  auto bytes = Base64Decode(pdf);
  state.counters["pdf_bytes"] = bytes.ok() ? static_cast<double>(bytes->size()) : 0;
}
BENCHMARK(BM_WholeMeasurementReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeMeasurementReport)
    ->Arg(0)
    ->Arg(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---- the floors ----

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct floorText {
  std::string text;
  double points, x, y, width;  // y: the top of the text, mm
  bool justify = false;
};

// One text set by pango (wrapped at `width` when above 0) and shown at (x, y).
void show(cairo_t* cr, PangoContext* context, const std::string& family, const floorText& t) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, family.c_str());
  pango_font_description_set_absolute_size(desc, t.points * 25.4 / 72 * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, t.text.data(), static_cast<int>(t.text.size()));
  if (t.width > 0) {
    pango_layout_set_width(layout, pango_units_from_double(t.width));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_justify(layout, t.justify);
  }
  cairo_move_to(cr, t.x, t.y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

void framePath(cairo_t* cr, std::initializer_list<double> rules) {
  cairo_rectangle(cr, 10, 10, 190, 277);
  for (double y : rules) {
    cairo_move_to(cr, 10, y);
    cairo_line_to(cr, 200, y);
  }
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
}

std::string floorPage(const FontFamily& font, std::initializer_list<double> rules,
                      const std::vector<std::pair<double, std::vector<double>>>& boxes,
                      const std::vector<floorText>& texts) {
  std::string bytes;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(appendBytes, &bytes, 595.2756, 841.8898);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 72 / 25.4, 72 / 25.4);
  framePath(cr, rules);
  for (const auto& [width, box] : boxes) {
    cairo_rectangle(cr, box[0], box[1], box[2], box[3]);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
  }
  for (const floorText& t : texts) show(cr, font.Context(), font.FaceName(), t);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return bytes;
}

void BM_VerificationFloor(benchmark::State& state) {
  const FontFamily font = *getFont(report::ReportLocale(reportLocaleOf(state)));
  const report::TextCatalog c = report::Translate(report::ReportLocale(reportLocaleOf(state)));
  const VerificationFooter footer{createdAt(),
                                  "5c0f7f0e-2a51-4b8e-9d3c-6e1f2a3b4c5d",
                                  {"CELCIUS", 21.5},
                                  {"mbar", false, 1013}};
  const std::vector<floorText> texts = {
      {T(c, "Verification.Title"), 12, 15, 13.7, 0},
      {FormatTime(c, "DateTimes.DateOnly", createdAt()), 12, 178, 13.7, 0},
      {fotVerificationText(*passedFot().Fot, "ZUNO-VUB-000176", c, createdAt()), 10, 20, 30, 180},
      {verificationFooterLine(c, footer, "FOT_SF"), 5, 20, 280, 100},
  };
  for (auto _ : state) {
    std::string pdf = floorPage(font, {20}, {{0.2, {10, 10, 190, 10}}}, texts);
    benchmark::DoNotOptimize(Base64Encode(pdf));
  }
}
BENCHMARK(BM_VerificationFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MeasurementFloor(benchmark::State& state) {
  const FontFamily font = *getFont(report::ReportLocale(reportLocaleOf(state)));
  const report::TextCatalog c = report::Translate(report::ReportLocale(reportLocaleOf(state)));
  const model::VisitOutput visit = measurementVisit(localeOf(state));
  const std::optional<report::FotReportParameters> fot;
  const std::optional<report::SpiroReportParameters> spiro;
  const std::optional<report::QuickResponse> quick;
  const report::ReportLocale locale(reportLocaleOf(state));
  const model::MeasurementOutput& m = visit.Measurements.back();
  const ModuleArgs args{font, locale, c, fot, spiro, &m, quick};
  const model::Environment& e = m.Environment;
  std::vector<floorText> texts = {
      {T(c, "Pages.Titles.Lufu"), 12, 15, 13.7, 0},
      {FormatTime(c, "DateTimes.DateOnly", createdAt()), 12, 178, 13.7, 0},
      {m.Patient.Id, 14, 18, 24, 0},
      {footerLegend(args, visit, e.Temperature, e.BarometricPressure), 5, 15, 274, 140, true},
  };
  const char* labels[] = {"Patient.Gender", "Patient.Age", "Patient.Height",
                          "Patient.Weight", "Patient.BMI", "Patient.Ethnicity"};
  const model::Patient& p = m.Patient;
  const std::string values[] = {genderText(c, p.Gender),
                                std::to_string(p.AgeDisplay),
                                std::to_string(p.Height.Value) + " " + p.Height.Unit,
                                Fixed(p.Weight.Value, 1),
                                bmiText(p).value_or("-"),
                                ethnicityText(c, p)};
  for (int i = 0; i < 6; ++i) {
    texts.push_back({T(c, labels[i]), 10, 74.0 + 20 * i, 23.5, 0});
    texts.push_back({values[i], 10, 74.0 + 20 * i, 33.5, 0});
  }
  texts.push_back({T(c, "Patient.BMI.SubTitel"), 8, 152, 29, 0});
  for (auto _ : state) {
    std::string pdf = floorPage(
        font, {20, 40, 220},
        {{0.2, {10, 10, 190, 10}}, {0.2, {10, 20, 60, 20}}, {0.2, {70, 20, 130, 20}}}, texts);
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1181, 591);
    const std::string png = *EncodePng(picture);
    cairo_surface_destroy(picture);
    benchmark::DoNotOptimize(Base64Encode(pdf));
    benchmark::DoNotOptimize(Base64Encode(png));
  }
}
BENCHMARK(BM_MeasurementFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

double millisecondsOf(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// What the first report of a process costs against later ones: the difference is loading
// the face (once per process) and this thread's font map.
void printFontLoading() {
  closeTimer timer;
  const MeasurementSteps steps = measurementSteps(&timer);
  for (const char* locale : {"en", "zh"}) {
    const model::VisitOutput visit = measurementVisit(locale);
    const double face = millisecondsOf([&] {
      (void)getFont(report::ReportLocale(locale == std::string("zh") ? "zh-cn" : "en-us"));
    });
    const double first =
        millisecondsOf([&] { printMeasurementReportWith(std::nullopt, visit, steps); });
    double later = 0;
    constexpr int kLater = 20;
    for (int i = 0; i < kLater; ++i)
      later += millisecondsOf([&] { printMeasurementReportWith(std::nullopt, visit, steps); });
    double other_thread = 0;
    std::thread([&] {
      other_thread =
          millisecondsOf([&] { printMeasurementReportWith(std::nullopt, visit, steps); });
    }).join();
    std::printf(
        "font loading (%s): face %.1f ms; first report after it %.1f ms, later reports %.1f ms, "
        "first report of another thread %.1f ms\n",
        locale, face, first, later / kLater, other_thread);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (Status s = LoadReportData(); !s.ok()) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return 1;
  }
  printFontLoading();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
