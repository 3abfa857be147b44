// Simulated visits POSTed to the real service, through the real analyses and report
// parameters: the answer carries a real PDF report (read back with poppler), the quick
// answer, the plain-text report and the picture, or for a verification the verification
// report and its quick answer.
#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "render/poppler.h"
#include "visit/service.h"

namespace pyra::render {
namespace {

using render::testing::PdfFile;
using visit::testing::Reply;
using visit::testing::Service;

// Runs simulated device visits through the service's HTTP endpoint and inspects what comes back.
// Each test starts a Service with the default steps, simulates a visit for a locale, posts it as
// JSON and parses the answer into model::Results, whose report, texts and picture are decoded from
// base64 before they are examined. The PDF is compared with the fallback file first, since the
// page checks only make sense on a rendered report. This fixed visit id goes into each simulation
// and is looked for again in the footer of the FOT report.
constexpr char kVisit[] = "3e2d1c0b-9a8f-4e7d-8c6b-5a4f3e2d1c0b";

devsim::Common common(const std::string& locale) {
  devsim::Common c;
  c.VisitId = kVisit;
  c.Locale = locale;
  return c;
}

// The checks here are non-fatal because gtest's ASSERT macros need a function returning void.
// After a failed parse the caller therefore goes on with empty Results, and the failure is already
// recorded with the parser's message.
model::Results post(const Service& service, const devsim::Simulation& sim) {
  Reply r = service.Post("/api/v1/visit", visit::testing::ToJson(sim.Visit));
  EXPECT_EQ(r.status, 200) << r.body;
  auto results = json::Read<model::Results>(r.body);
  EXPECT_TRUE(results.ok()) << results.message();
  return results.ok() ? *results : model::Results{};
}

// The marker returned for undecodable input takes part in the caller's comparisons and shows up in
// the failure output.
std::string text(const std::string& base64) {
  auto d = Base64Decode(base64);
  return d.ok() ? *d : "<not base64>";
}

TEST(ServiceReportTest, AFotMeasurementAnswersWithItsReportAndTexts) {
  struct Case {
    const char* locale;
    const char* title;
    const char* face;
  };
  // The leading "+" is the end of a PDF subset tag, as in "ABCDEF+NotoSans-Regular". It anchors
  // the name, so the Latin face cannot match the Chinese one, and it requires the font to be a
  // subset.
  for (const Case& c : {Case{"en", "Lung Function Report", "+NotoSans-Regular"},
                        Case{"zh", "肺功能报告", "+NotoSansCJKsc-Regular"}}) {
    SCOPED_TRACE(c.locale);
    Service service(visit::DefaultSteps());
    auto sim = devsim::SimulateFotPatient(common(c.locale), {});
    ASSERT_TRUE(sim.ok()) << sim.message();
    const model::Results results = post(service, *sim);

    const std::string pdf = text(results.Report);
    // A status of 200 does not tell a rendered report from the fallback, so the bytes are
    // compared. The check is fatal, as the page checks below would only add noise.
    ASSERT_NE(pdf, visit::testing::FallbackPdfFile()) << "the fallback report";
    PdfFile file(pdf, std::string("service-fot-") + c.locale);
    const auto info = file.info();
    EXPECT_GE(info.pages, 1);
    // A4 portrait in millimetres; the tolerance absorbs the rounding from PDF points.
    EXPECT_NEAR(info.width_mm, 210, 0.1);
    EXPECT_NEAR(info.height_mm, 297, 0.1);
    for (const auto& f : file.fonts()) EXPECT_NE(f.name.find(c.face), std::string::npos) << f.name;
    const std::string page = file.text(1);
    EXPECT_NE(page.find(c.title), std::string::npos) << page;
    EXPECT_NE(page.find(kVisit), std::string::npos) << page;  // the footer's report id
    EXPECT_NE(page.find(sim->Visit.Measurement->Vub.Serial), std::string::npos);  // and serial
    EXPECT_NE(page.find(sim->Visit.Measurement->Patient.Id), std::string::npos);  // the band
    auto raster = file.raster(1);
    // Text extraction does not prove that anything is visible, so the rasterised page is probed
    // too: 105 is the middle of the 210 mm width, at three heights down the page.
    for (double y : {20.0, 40.0, 220.0}) EXPECT_TRUE(raster.DarkNear(105, y, 0.2)) << y;

    EXPECT_FALSE(text(results.Quick).empty());
    // rfind with position 0 tests for a prefix: the plain-text report must open with the same
    // localised title as the PDF.
    EXPECT_EQ(text(results.Text).rfind(c.title, 0), 0u) << text(results.Text);
    auto png = render::testing::ReadPng(text(results.InterpretationImage));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, 1181);
    EXPECT_EQ(png->height, 591);
  }
}

TEST(ServiceReportTest, ASpirometryMeasurementAnswersWithItsReport) {
  Service service(visit::DefaultSteps());
  auto sim = devsim::SimulateSpiroPatient(common("de"), {});
  ASSERT_TRUE(sim.ok()) << sim.message();
  const model::Results results = post(service, *sim);
  const std::string pdf = text(results.Report);
  ASSERT_NE(pdf, visit::testing::FallbackPdfFile()) << "the fallback report";
  PdfFile file(pdf, "service-spiro-de");
  const int pages = file.info().pages;
  EXPECT_TRUE(pages == 1 || pages == 2) << pages;  // the trials page when a phase is processable
  EXPECT_NE(file.text(1).find("Lungenfunktionsbefund"), std::string::npos) << file.text(1);
  // Starts at the second page, so a one-page report skips the loop.
  for (int p = 2; p <= pages; ++p) {
    EXPECT_NE(file.text(p).find(sim->Visit.Measurement->Patient.Id),
              std::string::npos);  // the band
  }
  EXPECT_EQ(text(results.Text).rfind("Lungenfunktionsbefund", 0), 0u) << text(results.Text);
}

TEST(ServiceReportTest, VerificationsAnswerWithTheVerificationReport) {
  struct Case {
    const char* name;
    bool syringe;
    const char* quick_start;
  };
  // The syringe case is the spirometry verification, as its expected prefix shows. Both prefixes
  // stop before the verdict, so the test does not fix whether the simulated device passes. It does
  // rule out the message about too few strokes, which starts differently.
  for (const Case& c : {Case{"FOT verification", false, "FOT verification: "},
                        Case{"syringe", true, "Spirometry verification: "}}) {
    SCOPED_TRACE(c.name);
    Service service(visit::DefaultSteps());
    auto sim = c.syringe ? devsim::SimulateSyringe(common("en"), {})
                         : devsim::SimulateFotVerification(common("en"), {});
    ASSERT_TRUE(sim.ok()) << sim.message();
    const model::Results results = post(service, *sim);
    const std::string pdf = text(results.Report);
    ASSERT_NE(pdf, visit::testing::FallbackPdfFile()) << "the fallback report";
    PdfFile file(pdf, std::string("service-verification-") + (c.syringe ? "spiro" : "fot"));
    EXPECT_EQ(file.info().pages, 1);
    const std::string page = file.text(1);
    EXPECT_NE(page.find("Device Verification"), std::string::npos) << page;
    EXPECT_NE(page.find(sim->Visit.Verification->Vub.Serial), std::string::npos) << page;
    EXPECT_NE(page.find("Result: "), std::string::npos) << page;
    EXPECT_EQ(text(results.Quick).rfind(c.quick_start, 0), 0u) << text(results.Quick);
    // A verification has no plain-text report; the raw field is checked, without decoding.
    EXPECT_TRUE(results.Text.empty());
  }
}

}  // namespace
}  // namespace pyra::render
