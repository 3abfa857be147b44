// Reports made at the same time on many threads share only read-only data (the loaded
// faces, the catalogues, the header table): each comes out exactly as when made alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "render/measurement_report.h"
#include "render/report_fixture.h"
#include "render/verification_report.h"

namespace pyra::render {
namespace {

using testing::decoded;

// The PDF with its creation date blanked: the one part that differs between two runs.
std::string withoutCreationDate(std::string pdf) {
  const size_t at = pdf.find("/CreationDate (D:");
  if (at != std::string::npos) {
    const size_t end = pdf.find(')', at);
    // The marker is 17 characters long, so writing starts at the first digit of the date and stops
    // before the closing parenthesis. Characters are overwritten, not removed, so the PDF keeps
    // its length.
    for (size_t i = at + 17; i < end; ++i) pdf[i] = '0';
  }
  return pdf;
}

std::vector<std::string> flatten(const reportOutputs& out) {
  std::vector<std::string> all;
  for (const auto& [key, value] : out) {
    all.push_back(key);
    all.push_back(key == kReport ? withoutCreationDate(decoded(out, kReport))
                                 : value.value_or("<none>"));
  }
  return all;
}

// Several threads call the same run at once; expected is filled before they start and only read
// afterwards.
struct Job {
  std::function<reportOutputs()> run;
  std::vector<std::string> expected;
};

TEST(RenderConcurrencyTest, ReportsOnManyThreadsComeOutAsWhenMadeAlone) {
  const model::VisitOutput verifications_en = testing::visitOf({}, {testing::verification("en")});
  const model::VisitOutput verifications_zh = testing::visitOf({}, {testing::verification("zh")});
  const model::VisitOutput measurements_de = testing::visitOf({testing::measurement("de")});
  VerificationSteps vsteps = DefaultVerificationSteps();
  vsteps.CalibrationReportParameters = [](const model::VisitOutput&) {
    return Result<report::CalibrationReport>(report::CalibrationReport{
        report::VerificationResult{false, "FOT_SF", {{"R5", 0.2}, {"R10", 0.1}, {"R20", 0.05}}},
        std::nullopt, "ZUNO-VUB-000176", report::QuickResponse{"Fot", {}, "", "F", true, 0}});
  };
  MeasurementSteps msteps = DefaultMeasurementSteps();
  // Current points into the visit passed in, so that visit must outlive the report. back() needs
  // at least one measurement, which measurements_de supplies.
  msteps.MeasurementReportParameters = [](const model::VisitOutput& v,
                                          const report::ReportLocale&) {
    report::MeasurementReport r;
    r.Fot.emplace();
    r.Current = &v.Measurements.back();
    r.Quick = report::QuickResponse{"Fot", {"A"}, "", "A", true, 3};
    return Result<report::MeasurementReport>(r);
  };
  msteps.PhysiologicalInterpretation = [](auto&&...) {
    return Result<report::PhysiologicalInterpretation>(report::PhysiologicalInterpretation{});
  };

  // The lambdas hold references to the visits and steps above, which stay alive until the threads
  // are joined.
  std::vector<Job> jobs = {
      {[&] { return printVerificationReport(false, std::nullopt, verifications_en, vsteps); }, {}},
      {[&] { return printVerificationReport(false, std::nullopt, verifications_zh, vsteps); }, {}},
      {[&] { return printMeasurementReportWith(std::nullopt, measurements_de, msteps); }, {}},
  };
  for (Job& j : jobs) j.expected = flatten(j.run());

  constexpr int kThreads = 8, kRounds = 3;
  // Sized before the threads start: each thread appends only to its own element, so no lock is
  // needed.
  std::vector<std::vector<std::vector<std::string>>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        // Each thread starts at a different offset, so different reports overlap: thread 0 runs
        // jobs 0, 1, 2 and thread 1 runs 1, 2, 0.
        for (size_t j = 0; j < jobs.size(); ++j)
          got[static_cast<size_t>(t)].push_back(
              flatten(jobs[(j + static_cast<size_t>(t)) % jobs.size()].run()));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (size_t i = 0; i < got[static_cast<size_t>(t)].size(); ++i) {
      // Undoes the rotation. For thread 4, report 5: 5 % 3 = 2, and (2 + 4) % 3 = 0, so it is
      // compared with job 0.
      const size_t j = (i % jobs.size() + static_cast<size_t>(t)) % jobs.size();
      EXPECT_EQ(got[static_cast<size_t>(t)][i], jobs[j].expected)
          << "thread " << t << " report " << i;
    }
  }
}

}  // namespace
}  // namespace pyra::render
