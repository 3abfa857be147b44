// The measurement report driver: which module draws where and on which page, what it hands
// back, and that every failing step gives the fallback report alone with one log entry.
#include "render/measurement_report.h"

#include <gtest/gtest.h>

#include <memory>

#include "render/fallback.h"
#include "render/footer.h"
#include "render/frames.h"
#include "render/poppler.h"
#include "render/report_fixture.h"

namespace pyra::render {
namespace {

using testing::decoded;
using testing::measurement;
using testing::PdfFile;
using testing::verification;
using testing::visitOf;

// Fills only the PRE metrics. The two arguments are independent, so a case can have usable trials
// that are not processable, as with (3, false), which still draws the graph but adds no details
// page when both kinds are present.
report::FotReportParameters fotParams(int64_t usable, bool processable) {
  report::FotReportParameters p;
  p.Metrics.Pre.emplace();
  p.Metrics.Pre->NumberOfTrialsUsable = usable;
  p.Metrics.Pre->Processable = processable;
  return p;
}

// Acceptable and usable trials are set apart because either can matter: (3, 0) still draws the
// graph and summary, while (0, 0) gives the "No usable data." text instead. References is engaged
// here so that a test can write reference values through it directly.
report::SpiroReportParameters spiroParams(int64_t acceptable, int64_t usable, bool processable) {
  report::SpiroReportParameters p;
  p.References.emplace();
  p.Metrics.Pre.emplace();
  p.Metrics.Pre->NumberOfTrialsAcceptable = acceptable;
  p.Metrics.Pre->NumberOfTrialsUsable = usable;
  p.Metrics.Pre->Processable = processable;
  return p;
}

// State must be set for the driver to draw the interpretation section; Quality is what comes back
// as the kQualityScore output, with or without a State.
report::PhysiologicalInterpretation interpretationWithState() {
  report::PhysiologicalInterpretation pi;
  pi.State = std::make_shared<report::PIState>();
  pi.Quality = "A-B";
  return pi;
}

// One module call: its name, its origin on the page, and its last argument.
struct Call {
  std::string name;
  double x, y;
  double arg;  // shift, noTitle as 0/1, or 0
  // The defaulted comparison is exact for the doubles too, so an origin has to hit the expected
  // number without any tolerance.
  friend bool operator==(const Call&, const Call&) = default;
};

// Lets a failed comparison of two call lists print readable entries such as FotGraph(10,38;2).
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << c.name << "(" << c.x << "," << c.y << ";" << c.arg << ")";
}

// The service's steps with hand-made report records and every page module recorded; the
// frame, header, band and footer still draw.
struct Recorded {
  // Shared, because the step lambdas are stored in std::function objects that may be copied; every
  // copy then appends to the one list the test reads. The lambdas hold this pointer and not the
  // Recorded object itself.
  std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
  // Starts from the real steps, so whatever the constructor does not replace, such as GetFont and
  // Close, runs for real and yields a PDF that can be opened.
  MeasurementSteps steps = DefaultMeasurementSteps();

  Recorded(std::optional<report::FotReportParameters> fot,
           std::optional<report::SpiroReportParameters> spiro,
           Result<report::PhysiologicalInterpretation> pi = interpretationWithState()) {
    steps.MeasurementReportParameters = [fot, spiro](const model::VisitOutput& v,
                                                     const report::ReportLocale&) {
      report::MeasurementReport r;
      r.Fot = fot;
      r.Spiro = spiro;
      // Points into the visit handed to the driver, so that visit needs at least one measurement
      // and must outlive the report record. A temporary visit in the call is enough, as it lives
      // until the full expression ends.
      r.Current = &v.Measurements.back();
      r.Quick = report::QuickResponse{"Fot", {"B"}, "", "B", true, 3};
      return Result<report::MeasurementReport>(r);
    };
    // Accepts any arguments and returns the outcome chosen by the test, which may be an error.
    steps.PhysiologicalInterpretation = [pi](auto&&...) { return pi; };
    auto c = calls;
    // Maps the module's local origin (0, 0) to the page, so the entry shows where the driver
    // placed the context and not what the module drew there.
    auto record = [c](const char* name, const Context& m, double arg) {
      c->push_back({name, m.SurfaceX(0), m.SurfaceY(0), arg});
    };
    // The real step is saved before the member is overwritten; the wrapper records first and then
    // forwards, so the header still appears on the page and its own status is returned.
    auto header = steps.RenderHeader;
    steps.RenderHeader = [=](const Context& m, const FontFamily& f, const std::string& t,
                             const Time& ts, const report::TextCatalog& cat, double w, double h) {
      record("Header", m, 0);
      return header(m, f, t, ts, cat, w, h);
    };
    auto band = steps.RenderPatientDemographics;
    steps.RenderPatientDemographics = [=](const Context& m, const ModuleArgs& a, double w,
                                          double h) {
      record("Demographics", m, 0);
      return band(m, a, w, h);
    };
    // The comma operator runs the recording, then yields a default Status, which counts as
    // success. Nothing is drawn.
    steps.FotRenderGraph = [=](const Context& m, const ModuleArgs&, double s) {
      return record("FotGraph", m, s), Status();
    };
    steps.FotRenderSummary = [=](const Context& m, const ModuleArgs&, double s) {
      return record("FotSummary", m, s), Status();
    };
    steps.SpiroRenderGraph = [=](const Context& m, const ModuleArgs&, double s) {
      return record("SpiroGraph", m, s), Status();
    };
    steps.SpiroRenderSummary = [=](const Context& m, const ModuleArgs&, double s) {
      return record("SpiroSummary", m, s), Status();
    };
    // The flag is stored as a number: 1 when the details sit on page 1 of a single-kind report, 0
    // when both kinds share page 2.
    steps.FotRenderDetails = [=](const Context& m, const ModuleArgs&, bool t) {
      return record("FotDetails", m, t), Status();
    };
    steps.SpiroRenderDetails = [=](const Context& m, const ModuleArgs&, bool t) {
      return record("SpiroDetails", m, t), Status();
    };
    steps.SpiroRenderGraphs = [=](const Context& m, const ModuleArgs&) {
      return record("SpiroGraphs", m, 0), Status();
    };
    // Fills both out parameters with the same sentence, since the driver takes its text outputs
    // from them; the second context is left untouched, so nothing is drawn there.
    steps.RenderSummary = [=](const Context& m, const Context&, const ModuleArgs&,
                              const report::PhysiologicalInterpretation&, summaryTexts& texts, bool,
                              std::string& text) {
      record("Interpretation", m, 0);
      texts.interpretationText = "Normal lung function.";
      text = "Normal lung function.";
      return Status();
    };
    auto footer = steps.RenderFooter;
    steps.RenderFooter = [=](const Context& m, const ModuleArgs& a, const model::VisitOutput& v,
                             const model::Temperature& t, const model::BarometricPressure& p,
                             const std::optional<std::string>& h,
                             const std::optional<report::CustomSignature>& s) {
      record("Footer", m, 0);
      return footer(m, a, v, t, p, h, s);
    };
  }
};

class MeasurementReportTest : public testing::ReportTest {};

TEST_F(MeasurementReportTest, ModulesDrawInTheirOrderAtTheirOriginsOnTheirPages) {
  using C = std::vector<Call>;
  const C page1_fot = {{"Header", 10, 10, 0}, {"Demographics", 10, 20, 0}};
  struct Case {
    const char* name;
    std::optional<report::FotReportParameters> fot;
    std::optional<report::SpiroReportParameters> spiro;
    int pages;
    C calls;
  };
  // Each further "Header" entry marks a new page. With both kinds processable, page 1 takes graphs
  // and summaries, page 2 the details and page 3 the spirometry graphs, hence three headers. A
  // single kind is drawn with a shift (2 for FOT, 90 for spirometry) and has its details on page
  // 1. Zero usable FOT trials drop the graph and summary but keep the details, and with neither
  // kind even a successful interpretation is not drawn.
  const Case cases[] = {
      {"FOT only",
       fotParams(3, true),
       std::nullopt,
       1,
       {{"Header", 10, 10, 0},
        {"Demographics", 10, 20, 0},
        {"FotGraph", 10, 38, 2},
        {"FotSummary", 10, 47, 2},
        {"FotDetails", 0, 125, 1},
        {"Interpretation", 10, 220, 0},
        {"Footer", 10, 218, 0}}},
      {"spirometry only",
       std::nullopt,
       spiroParams(2, 1, true),
       2,
       {{"Header", 10, 10, 0},
        {"Demographics", 10, 20, 0},
        {"SpiroGraph", 10, 40, 90},
        {"SpiroSummary", 10, 50, 90},
        {"SpiroDetails", 0, 125, 1},
        {"Interpretation", 10, 220, 0},
        {"Footer", 10, 218, 0},
        {"Header", 10, 10, 0},
        {"Demographics", 10, 20, 0},
        {"SpiroGraphs", 0, 47, 0}}},
      {"both, processable",
       fotParams(3, true),
       spiroParams(3, 0, true),
       3,
       {{"Header", 10, 10, 0},
        {"Demographics", 10, 20, 0},
        {"FotGraph", 10, 40, 0},
        {"FotSummary", 10, 47, 0},
        {"SpiroGraph", 10, 130, 0},
        {"SpiroSummary", 10, 140, 0},
        {"Interpretation", 10, 220, 0},
        {"Footer", 10, 218, 0},
        {"Header", 10, 10, 0},
        {"Demographics", 10, 20, 0},
        {"FotDetails", 0, 47, 0},
        {"SpiroDetails", 0, 150, 0},
        {"Header", 10, 10, 0},
        {"Demographics", 10, 20, 0},
        {"SpiroGraphs", 0, 47, 0}}},
      {"both, nothing processable",
       fotParams(3, false),
       spiroParams(3, 0, false),
       1,
       {{"Header", 10, 10, 0},
        {"Demographics", 10, 20, 0},
        {"FotGraph", 10, 40, 0},
        {"FotSummary", 10, 47, 0},
        {"SpiroGraph", 10, 130, 0},
        {"SpiroSummary", 10, 140, 0},
        {"Interpretation", 10, 220, 0},
        {"Footer", 10, 218, 0}}},
      {"neither kind",
       std::nullopt,
       std::nullopt,
       1,
       {{"Header", 10, 10, 0}, {"Footer", 10, 218, 0}}},
      {"FOT without usable trials",
       fotParams(0, false),
       std::nullopt,
       1,
       {{"Header", 10, 10, 0},
        {"Demographics", 10, 20, 0},
        {"FotDetails", 0, 125, 1},
        {"Interpretation", 10, 220, 0},
        {"Footer", 10, 218, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded r(c.fot, c.spiro);
    reportOutputs out = printMeasurementReportWith(std::nullopt, visitOf({measurement()}), r.steps);
    // Compares the whole list, so an extra, missing or reordered call fails as surely as a wrong
    // origin. The footer is expected after the interpretation although its origin, 218, lies
    // higher up the page than 220.
    EXPECT_EQ(*r.calls, c.calls);
    PdfFile pdf(decoded(out, kReport), "order");
    // The calls carry no page number, so the page count is taken from the finished PDF.
    EXPECT_EQ(pdf.info().pages, c.pages);
  }
}

TEST_F(MeasurementReportTest, ReturnsEveryOutputOfAClosedDocument) {
  Recorded r(fotParams(3, true), std::nullopt);
  reportOutputs out = printMeasurementReportWith(std::nullopt, visitOf({measurement()}), r.steps);
  EXPECT_EQ(out.size(), 6u);
  EXPECT_EQ(decoded(out, kReport).rfind("%PDF-", 0), 0u);
  EXPECT_EQ(decoded(out, kInterpretation), "Normal lung function.");
  ASSERT_TRUE(out[kQualityScore].has_value());
  EXPECT_EQ(*out[kQualityScore], "A-B");
  // Only the beginning is compared; the "B" in it matches the quick response set up in Recorded.
  EXPECT_EQ(decoded(out, kQuick).rfind("Quality Oscillometry - B \n", 0), 0u)
      << decoded(out, kQuick);
  // The plain-text report joins the title with patient and time, the demographics line and the
  // sentence supplied by the replaced RenderSummary, in that order.
  EXPECT_EQ(decoded(out, kText)
                .rfind("Lung Function Report PAT-0042 03/05/2024 09:05\n45.3, Female, "
                       "168 CM, 61.5 KG, Caucasian\nNormal lung function.",
                       0),
            0u)
      << decoded(out, kText);
  // The image is returned at its full size even though the replaced RenderSummary draws nothing
  // into it.
  auto png = testing::ReadPng(decoded(out, kInterpretationImage));
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, 1181);
  EXPECT_EQ(png->height, 591);
}

TEST_F(MeasurementReportTest, AFailedInterpretationLeavesItsSectionOutAndTheReportStands) {
  // The error replaces the default interpretation; every other step still succeeds, so anything
  // that goes missing below is due to it alone.
  Recorded r(fotParams(3, true), std::nullopt, Error("no"));
  Fresh();
  reportOutputs out = printMeasurementReportWith(std::nullopt, visitOf({measurement()}), r.steps);
  auto logged = Fresh();
  ASSERT_EQ(logged.size(), 1u);
  // A warning, not an error: the report is still produced, unlike with the failing steps tested
  // further down, which log errors and fall back.
  EXPECT_EQ(logged[0].Level, "warning");
  EXPECT_EQ(logged[0].FunctionName, "PrintMeasurementReport.PI");
  EXPECT_EQ(logged[0].Message, "Error during physiological interpretation");
  for (const Call& c : *r.calls) EXPECT_NE(c.name, "Interpretation");
  // Uses count, because operator[] on a standard map would itself add the missing key.
  EXPECT_EQ(out.count(kQualityScore), 0u);
  EXPECT_EQ(decoded(out, kInterpretation), "");
  auto png = testing::ReadPng(decoded(out, kInterpretationImage));
  ASSERT_TRUE(png.has_value());
  // The image still comes back but stays blank: the low byte of every pixel, the alpha in rgba
  // order, is zero. ASSERT ends the test at the first bad pixel and avoids one failure message per
  // pixel.
  for (uint32_t p : png->rgba) ASSERT_EQ(p & 0xff, 0u);
  // A record without a shown state: no section either, but its quality score.
  report::PhysiologicalInterpretation stateless;
  stateless.Quality = "C";
  Recorded s(fotParams(3, true), std::nullopt, stateless);
  out = printMeasurementReportWith(std::nullopt, visitOf({measurement()}), s.steps);
  for (const Call& c : *s.calls) EXPECT_NE(c.name, "Interpretation");
  EXPECT_EQ(out[kQualityScore].value_or(""), "C");
}

// Every failing step: `report` is the fallback report and nothing else, with one log entry.
TEST_F(MeasurementReportTest, EveryFailingStepGivesTheFallbackReportAloneAndOneLogEntry) {
  const Status boom = Error("boom");
  struct Case {
    const char* step;  // the log entry's function name
    // Swaps one working step for a failing one, on a set of steps built anew for each case, so no
    // failure carries over to the next.
    std::function<void(MeasurementSteps&)> fail;
    bool spiro = false;  // a report with FOT, spirometry and all three pages
  };
  auto both = [](MeasurementSteps& s) {};
  // The same step name appears twice where a step is called on more than one page or in more than
  // one layout. The trailing true adds spirometry, which the spirometry steps and the failures on
  // pages 2 and 3 need in order to be reached at all.
  const Case cases[] = {
      {"PrintMeasurementReport.GetFont",
       [](MeasurementSteps& s) {
         s.GetFont = [](const report::ReportLocale&) { return Result<FontFamily>(Error("boom")); };
       }},
      {"PrintMeasurementReport.MeasurementReportParameters",
       [](MeasurementSteps& s) {
         s.MeasurementReportParameters = [](auto&&...) {
           return Result<report::MeasurementReport>(Error("boom"));
         };
       }},
      {"PrintMeasurementReport.Header",
       [&](MeasurementSteps& s) { s.RenderHeader = [=](auto&&...) { return boom; }; }},
      {"PrintMeasurementReport.Header",  // on page 3
       [&](MeasurementSteps& s) {
         // The counter lives behind a shared pointer, since the lambda's captures are const inside
         // the call and copies of the std::function must share one count.
         auto n = std::make_shared<int>(0);
         auto real = s.RenderHeader;
         // Each page draws one header, so calls 1 and 2 go to the real step and call 3, on the
         // last page, fails.
         s.RenderHeader = [=](auto&&... a) { return ++*n == 3 ? boom : real(a...); };
       },
       true},
      {"PrintMeasurementReport.RenderPatientDemographics",
       [&](MeasurementSteps& s) { s.RenderPatientDemographics = [=](auto&&...) { return boom; }; }},
      {"PrintMeasurementReport.RenderPatientDemographics",  // on page 2
       [&](MeasurementSteps& s) {
         auto n = std::make_shared<int>(0);
         auto real = s.RenderPatientDemographics;
         // The same scheme for the second call: page 1 gets its real band and page 2 fails, after
         // a full page has already been drawn.
         s.RenderPatientDemographics = [=](auto&&... a) { return ++*n == 2 ? boom : real(a...); };
       },
       true},
      {"PrintMeasurementReport.Fot.RenderGraph",
       [&](MeasurementSteps& s) { s.FotRenderGraph = [=](auto&&...) { return boom; }; }},
      {"PrintMeasurementReport.Fot.RenderSummary",
       [&](MeasurementSteps& s) { s.FotRenderSummary = [=](auto&&...) { return boom; }; }},
      {"PrintMeasurementReport.Fot.RenderDetails",
       [&](MeasurementSteps& s) { s.FotRenderDetails = [=](auto&&...) { return boom; }; }},
      {"PrintMeasurementReport.Fot.RenderDetails",  // page 2
       [&](MeasurementSteps& s) { s.FotRenderDetails = [=](auto&&...) { return boom; }; }, true},
      {"PrintMeasurementReport.Spiro.RenderGraph",
       [&](MeasurementSteps& s) { s.SpiroRenderGraph = [=](auto&&...) { return boom; }; }, true},
      {"PrintMeasurementReport.Spiro.RenderSummary",
       [&](MeasurementSteps& s) { s.SpiroRenderSummary = [=](auto&&...) { return boom; }; }, true},
      {"PrintMeasurementReport.Spiro.RenderDetails",
       [&](MeasurementSteps& s) { s.SpiroRenderDetails = [=](auto&&...) { return boom; }; }, true},
      {"PrintMeasurementReport.RenderSummary",
       [&](MeasurementSteps& s) { s.RenderSummary = [=](auto&&...) { return boom; }; }},
      {"PrintMeasurementReport.RenderFooter",
       [&](MeasurementSteps& s) { s.RenderFooter = [=](auto&&...) { return boom; }; }},
      {"PrintMeasurementReport.Spiro.RenderGraphs",
       [&](MeasurementSteps& s) { s.SpiroRenderGraphs = [=](auto&&...) { return boom; }; }, true},
      {"PrintMeasurementReport.Close",
       [](MeasurementSteps& s) {
         // Fails after all pages are drawn, when the other outputs could already be filled in;
         // they must be dropped all the same.
         s.Close = [](PdfDocument&) { return Result<std::string>(Error("boom")); };
       }},
  };
  (void)both;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    MeasurementSteps steps = DefaultMeasurementSteps();
    steps.MeasurementReportParameters = [&](const model::VisitOutput& v,
                                            const report::ReportLocale&) {
      report::MeasurementReport r;
      r.Fot = fotParams(3, true);
      if (c.spiro) r.Spiro = spiroParams(3, 0, true);
      // With Current left unset the driver would fall back without logging, and the case would not
      // reach its failing step.
      r.Current = &v.Measurements.back();
      return Result<report::MeasurementReport>(r);
    };
    steps.PhysiologicalInterpretation = [](auto&&...) {
      return Result<report::PhysiologicalInterpretation>(interpretationWithState());
    };
    // Must come after the replacements above: one case swaps MeasurementReportParameters itself,
    // and the other order would overwrite its failure.
    c.fail(steps);
    Fresh();
    reportOutputs out = printMeasurementReportWith(std::nullopt, visitOf({measurement()}), steps);
    // A single entry means that no partial result, such as an interpretation or quick text, comes
    // out beside the fallback. It is checked before out[kReport] is read, as that access could add
    // a key.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[kReport].value_or(""), fallbackReport());
    auto logged = Fresh();
    // One entry exactly: the failure is logged under its own step and not again further up.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].Level, "error");
    EXPECT_EQ(logged[0].FunctionName, c.step);
    EXPECT_EQ(logged[0].Message, "boom");
  }
}

TEST_F(MeasurementReportTest, VisitsWithoutAReportableItemFallBack) {
  struct Case {
    const char* name;
    model::VisitOutput visit;
    std::vector<std::pair<std::string, std::string>> logged;  // function, message
  };
  // A visit with verifications only falls back silently, while verifications next to a measurement
  // get as far as the missing patient and log an error for it.
  const Case cases[] = {
      {"no measurement", visitOf({}, {verification()}), {}},
      // the verifications are the report's items, and carry no patient
      {"verifications beside the measurements",
       visitOf({measurement()}, {verification()}),
       {{"PrintMeasurementReport", "No patient."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    reportOutputs out =
        printMeasurementReportWith(std::nullopt, c.visit, DefaultMeasurementSteps());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[kReport].value_or(""), fallbackReport());
    auto logged = Fresh();
    // Has to stop the test on a mismatch, as the loop below indexes c.logged by the number of
    // entries actually logged.
    ASSERT_EQ(logged.size(), c.logged.size());
    for (size_t i = 0; i < logged.size(); ++i) {
      EXPECT_EQ(logged[i].Level, "error");
      EXPECT_EQ(logged[i].FunctionName, c.logged[i].first);
      EXPECT_EQ(logged[i].Message, c.logged[i].second);
    }
  }
  // No current item: the fallback, nothing logged.
  MeasurementSteps steps = DefaultMeasurementSteps();
  steps.MeasurementReportParameters = [](auto&&...) {
    return Result<report::MeasurementReport>(report::MeasurementReport{});
  };
  Fresh();
  reportOutputs out = printMeasurementReportWith(std::nullopt, visitOf({measurement()}), steps);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(out[kReport].value_or(""), fallbackReport());
  EXPECT_TRUE(Fresh().empty());
}

TEST_F(MeasurementReportTest, SectionsWithoutUsableTrialsSayNoUsableData) {
  // Spirometry alone, nothing usable, PEF of PRE below its limit and of POST above: the
  // POST result decides, in blue at (20, 70).
  auto spiro = spiroParams(0, 0, false);
  spiro.Metrics.Pre->Pef = 3.0;
  // Post starts out empty and must be engaged before its Pef is written.
  spiro.Metrics.Post.emplace();
  spiro.Metrics.Post->Pef = 6.0;
  // Of these values 5.0 is the limit that splits the two results: PRE with 3.0 lies below it and
  // POST with 6.0 above, so the normal text is expected. Judging by PRE would give the abnormal
  // one.
  spiro.References->Values.Pef = model::SpiroReferenceValueLlnSd{5.0, "", 7.0, 1.0};
  Recorded r(std::nullopt, spiro);
  reportOutputs out = printMeasurementReportWith(std::nullopt, visitOf({measurement()}), r.steps);
  for (const Call& c : *r.calls) {
    EXPECT_NE(c.name, "SpiroGraph");
    EXPECT_NE(c.name, "SpiroSummary");
  }
  PdfFile pdf(decoded(out, kReport), "no-usable-spiro");
  const std::string text = pdf.text(1);
  EXPECT_NE(text.find("No usable data."), std::string::npos) << text;
  // The position checks run only on words that match, so without these flags a text missing from
  // the page would pass unnoticed.
  bool found_no_data = false, found_pef = false;
  for (const auto& w : pdf.words()) {
    // Takes just the first "No" in the document, as the word may occur again elsewhere at another
    // position.
    if (w.text == "No" && !found_no_data) {
      found_no_data = true;
      EXPECT_NEAR(w.x_min, 20, 0.4);
      EXPECT_NEAR(w.y_min, 50, 0.4);
    }
  }
  auto catalog = report::Translate(report::ReportLocale("en-us"));
  const std::string normal = *catalog["Quality.NoUsableData.NormalPef"];
  const std::string abnormal = *catalog["Quality.NoUsableData.AbnormalPef"];
  // words() yields single words, so the sentence is located by its first one; if there were no
  // blank, find would return npos and substr would keep the whole text.
  const std::string first_word = normal.substr(0, normal.find(' '));
  for (const auto& w : pdf.words()) {
    // The first word may also occur elsewhere on the page, so only one within 0.5 of y = 70 counts
    // as the PEF line.
    if (w.text == first_word && std::abs(w.y_min - 70) < 0.5) {
      found_pef = true;
      EXPECT_NEAR(w.x_min, 20, 0.4);
    }
  }
  EXPECT_TRUE(found_no_data);
  EXPECT_TRUE(found_pef);
  // A prefix of 20 characters is enough to recognise the sentence and does not depend on where the
  // rest of it wraps.
  EXPECT_NE(text.find(normal.substr(0, 20)), std::string::npos);
  // If both sentences began with the same 20 characters, finding the normal one would also find
  // the abnormal one, and the check for its absence would contradict the line above.
  if (normal.substr(0, 20) != abnormal.substr(0, 20)) {
    EXPECT_EQ(text.find(abnormal.substr(0, 20)), std::string::npos);
  }
}

}  // namespace
}  // namespace pyra::render
