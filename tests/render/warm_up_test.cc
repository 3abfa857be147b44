// The warm-up report: it reaches every page of the measurement report in both faces, and a
// thread that printed it prints every later report exactly as a thread that did not.
#include "render/warm_up.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "render/outputs.h"
#include "render/poppler.h"
#include "render/print_report.h"
#include "render/report_data.h"
#include "render/report_fixture.h"
#include "render/sample_visit.h"

namespace pyra::render {
namespace {

using testing::decoded;

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class WarmUpTest : public testing::ReportTest {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadReportData().ok()); }
};

TEST_F(WarmUpTest, TheReportHasEveryPageAndOutputInEachFace) {
  for (const char* locale : kWarmUpLocales) {
    SCOPED_TRACE(locale);
    const reportOutputs out = PrintMeasurementReport(locale, SampleVisit());
    for (const char* key : {kReport, kInterpretationImage, kInterpretation, kQuick, kText}) {
      EXPECT_TRUE(out.count(key) && out.at(key)) << key;
    }
    // Page 1 with both sections and the interpretation, the details of both tests, then the
    // spirometry trials: only a processable PRE and POST of each test has them all.
    const testing::PdfFile pdf(decoded(out, kReport), locale);
    EXPECT_EQ(pdf.info().pages, 3);
    // PRE and POST of both tests, each with its figures.
    const std::string text = decoded(out, kText);
    for (const char* row : {"R5 [kPa*s/L]: 0.", "FEV1 [L]: 3."}) {
      EXPECT_EQ(count(text, row), 2) << text;
    }
  }
  EXPECT_TRUE(Fresh().empty());
  EXPECT_TRUE(WarmUpReports().ok());
}

// Another patient's visit of the same shape: new figures, the same labels.
model::VisitOutput otherVisit() {
  model::VisitOutput visit = SampleVisit();
  visit.Id = "6d1e8a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b";
  for (model::MeasurementOutput& m : visit.Measurements) {
    m.Patient.Id = "PAT-0042";
    m.Patient.Weight.Value = 73.5;
    for (auto& [hz, r] : m.Parameters.Fot.Values.Resistances) r.Mean = *r.Mean * 1.1;
    for (auto& v : m.Parameters.Spiro.Values.Volume)
      for (double& x : v) x *= 0.95;
  }
  return visit;
}

std::string withoutCreationDate(const std::string& pdf) {
  return std::regex_replace(pdf, std::regex(R"(/CreationDate \(D:[^)]*\))"), "");
}

// Each printed on a thread of its own, with nothing before it.
reportOutputs printedOnNewThread(const std::string& locale, const model::VisitOutput& visit,
                                 bool warm_first) {
  reportOutputs out;
  Status warmed;
  std::thread([&] {
    if (warm_first) warmed = WarmUpReports();
    out = PrintMeasurementReport(locale, visit);
  }).join();
  EXPECT_TRUE(warmed.ok()) << warmed.message();
  return out;
}

TEST_F(WarmUpTest, AWarmThreadPrintsEveryOutputAsAColdOne) {
  const model::VisitOutput visit = otherVisit();
  for (const char* locale : {"en-us", "de-de", "zh-cn"}) {
    SCOPED_TRACE(locale);
    const reportOutputs cold = printedOnNewThread(locale, visit, false);
    const reportOutputs warm = printedOnNewThread(locale, visit, true);
    ASSERT_EQ(cold.size(), warm.size());
    for (const auto& [key, value] : cold) {
      SCOPED_TRACE(key);
      ASSERT_TRUE(warm.count(key));
      if (key == kReport) {
        EXPECT_EQ(withoutCreationDate(decoded(cold, kReport)),
                  withoutCreationDate(decoded(warm, kReport)));
      } else {
        EXPECT_EQ(value, warm.at(key));
      }
    }
  }
}

}  // namespace
}  // namespace pyra::render
