// Visits through the real analyses and the real weather lookup: simulated device data, the
// calibration store and the fake weather service.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/uuid.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "storage/test_support.h"
#include "visit/fake_weather.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

constexpr char kVisit[] = "5d3c2b1a-0f9e-4d8c-8b7a-6f5e4d3c2b1a";

devsim::Simulation fotPatient(const std::string& serial) {
  devsim::Common common;
  common.Device.Serial = serial;
  common.VisitId = kVisit;
  auto sim = devsim::SimulateFotPatient(common, {});
  if (!sim.ok()) throw std::runtime_error(sim.message());
  return std::move(*sim);
}

const logging::LogStruct* entry(const std::vector<logging::LogStruct>& logs,
                                std::string_view function, std::string_view prefix) {
  for (const logging::LogStruct& e : logs) {
    if (e.FunctionName == function && e.Message.rfind(prefix, 0) == 0) return &e;
  }
  return nullptr;
}

TEST(VisitPipelineTest, AFotMeasurementOfTheDemoDeviceRunsThroughTheRealAnalyses) {
  Service service(DefaultSteps());
  devsim::Simulation sim = fotPatient("ZUNO-VUB-999999");
  Reply r = service.Post("/api/v1/visit", ToJson(sim.Visit));
  ASSERT_EQ(r.status, 200) << r.body;

  model::VisitOutput doc = service.StoredVisit(kVisit);
  ASSERT_EQ(doc.Measurements.size(), 1u);
  const model::MeasurementOutput& m = doc.Measurements[0];
  EXPECT_EQ(m.Parameters.Fot.TransformedData.Pressure.size(), sim.Expected.size());
  EXPECT_FALSE(m.Parameters.Fot.References.Models.empty());
  EXPECT_FALSE(m.Parameters.Fot.Values.Resistances.empty());
  EXPECT_TRUE(service.Files("issues").empty());
}

TEST(VisitPipelineTest, AVerificationOntoAVisitWithMeasurementsGetsTheFallbackReport) {
  Service service(DefaultSteps());
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(fotPatient("ZUNO-VUB-999999").Visit)).status, 200);
  devsim::Common common;
  common.VisitId = kVisit;
  auto verification = devsim::SimulateFotVerification(common, {});
  ASSERT_TRUE(verification.ok()) << verification.message();
  Reply r = service.Post("/api/v1/visit", ToJson(verification->Visit));
  ASSERT_EQ(r.status, 200) << r.body;

  // The measurement report is asked for; its items are the verifications, without a patient.
  auto results = json::Read<model::Results>(r.body);
  ASSERT_TRUE(results.ok()) << results.message();
  EXPECT_EQ(*Base64Decode(results->Report), FallbackPdfFile());
  const auto logs = service.Logs();  // the entry points into this list
  const logging::LogStruct* e = entry(logs, "PrintMeasurementReport", "No patient.");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Level, "error");
}

TEST(VisitPipelineTest, ADeviceWithoutCalibrationAbortsTheVisitWithAnIssueRecord) {
  Service service(DefaultSteps());
  devsim::Simulation sim = fotPatient("ZUNO-VUB-000000");
  Reply r = service.Post("/api/v1/visit", ToJson(sim.Visit));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "no calibration data found for device ZUNO-VUB-000000");

  std::vector<logging::LogStruct> logs = service.Logs();
  const logging::LogStruct* e = entry(logs, "visit.Post", "recovered from panic with message(");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Level, "error");
  // An expected failure: one line that names the device, no stack.
  EXPECT_EQ(e->Message,
            "recovered from panic with message(no calibration data found for device "
            "ZUNO-VUB-000000)");

  std::vector<std::string> issues = service.Files("issues");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].rfind(std::string(kVisit) + "_", 0), 0u) << issues[0];
  EXPECT_EQ(issues[0].find_first_of(":/\\"), std::string::npos);
  auto kept = json::Read<model::VisitInput>(service.StoredIssueText(issues[0]));
  ASSERT_TRUE(kept.ok()) << kept.message();
  EXPECT_EQ(*kept, sim.Visit);
  EXPECT_TRUE(service.Files("visits").empty());
}

// A client that retries its upload sends the same trial again: the report grades the trials
// the visit really holds, so one effort sent three times is one effort.
TEST(VisitPipelineTest, ATrialSentAgainCountsOnce) {
  struct Case {
    const char* name;
    std::vector<int> sent;  // trials by number; a number sent twice is the same trial
    size_t held;
    const char* grade;
    const char* quick;  // in the quick answer
  };
  const Case cases[] = {
      {"one trial three times",
       {1, 1, 1},
       1,
       "U",
       "Only one usable effort; use the result for clinical decisions with great caution."},
      {"the second of three again",
       {1, 2, 3, 2},
       3,
       "A",
       "The results are highly reliable and may be used for clinical decisions."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service(DefaultSteps());
    const std::string visit = NewUuid();
    Reply last;
    for (int trial : c.sent) {
      devsim::Common common;
      common.VisitId = visit;
      common.ItemId = "7a0d3c1e-0000-4b2a-9c8d-00000000000" + std::to_string(trial);
      common.Seed = static_cast<uint32_t>(trial);
      auto sim = devsim::SimulateFotPatient(common, {});
      ASSERT_TRUE(sim.ok()) << sim.message();
      last = service.Post("/api/v1/visit", ToJson(sim->Visit));
      ASSERT_EQ(last.status, 200) << last.body;
    }
    const model::VisitOutput doc = service.StoredVisit(visit);
    std::set<std::string> ids;
    for (const auto& m : doc.Measurements) ids.insert(m.ID);
    EXPECT_EQ(doc.Measurements.size(), c.held);
    EXPECT_EQ(ids.size(), c.held);

    auto results = json::Read<model::Results>(last.body);
    ASSERT_TRUE(results.ok()) << results.message();
    EXPECT_EQ(results->QualityScore, c.grade);
    auto quick = Base64Decode(results->Quick);
    ASSERT_TRUE(quick.ok());
    EXPECT_NE(quick->find(c.quick), std::string::npos) << *quick;
    // The report's FOT summary heads its PRE column with the number of trials.
    auto pdf = Base64Decode(results->Report);
    ASSERT_TRUE(pdf.ok());
    pyra::testing::TempDir scratch;
    pyra::testing::WriteAll(scratch.path() / "report.pdf", *pdf);
    const std::string page =
        Shell("pdftotext -f 1 -l 1 '" + (scratch.path() / "report.pdf").string() + "' -");
    EXPECT_NE(page.find("(" + std::to_string(c.held) + ")"), std::string::npos) << page;
  }
}

// With the local provider the clinic's disk holds no patient record in the clear: the upload,
// the visit, the issue record of an aborted visit and the logs are all encrypted.
TEST(VisitPipelineTest, NothingOfThePatientIsStoredInTheClear) {
  Service service(DefaultSteps());
  const std::string patient = "PAT-clear-text-check-4711";
  devsim::Simulation done = fotPatient("ZUNO-VUB-999999");
  done.Visit.Measurement->Patient.Id = patient;
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(done.Visit)).status, 200);
  devsim::Simulation aborted = fotPatient("ZUNO-VUB-000000");
  aborted.Visit.ID = NewUuid();
  aborted.Visit.Measurement->Patient.Id = patient;
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(aborted.Visit)).status, 500);
  ASSERT_EQ(service.Files("issues").size(), 1u);

  // The patient's id, and the keys of any visit record, appear in no stored file.
  const std::vector<std::string> clear = {patient, "\"patient\"", "\"createdAt\"", "\"customer\""};
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(service.programData())) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::string bytes = pyra::testing::ReadAll(e.path());
    for (const std::string& text : clear) {
      EXPECT_EQ(bytes.find(text), std::string::npos)
          << e.path().lexically_relative(service.programData()) << " holds " << text;
    }
  }
  EXPECT_GE(files, 4u);  // upload, visit, issue record, log

  // Decrypted, the upload and the issue record are the inputs as sent.
  EXPECT_EQ(service.StoredUploadText(kVisit), ToJson(done.Visit));
  auto issue = json::Read<model::VisitInput>(service.StoredIssueText(service.Files("issues")[0]));
  ASSERT_TRUE(issue.ok()) << issue.message();
  EXPECT_EQ(*issue, aborted.Visit);
}

TEST(VisitPipelineTest,
     ThePressureFromTheWeatherServiceIsCutTowardZeroAndTheUploadKeepsTheSentValue) {
  FakeWeather weather;
  ASSERT_TRUE(weather.running()) << "the fake weather service (node) did not start";
  StubSteps stubs;
  Service service(stubs.steps());
  struct Case {
    const char* postcode;
    long status;
    int64_t pressure;  // in the document
  };
  const Case cases[] = {{"10115", 200, 1012}, {"A&B #1 2", 200, 1001}, {"99006", 500, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.postcode);
    std::string id = NewUuid();
    model::VisitInput input = MakeVisit(id, {NewUuid()});
    input.Customer.Postcode = c.postcode;
    input.Measurement->Environment.BarometricPressure = {"mbar", true, 1020};
    Reply r = service.Post("/api/v1/visit", ToJson(input));
    ASSERT_EQ(r.status, c.status) << r.body;

    auto upload = json::Read<model::VisitInput>(service.StoredUploadText(id));
    ASSERT_TRUE(upload.ok());
    EXPECT_EQ(upload->Measurement->Environment.BarometricPressure.Value, 1020);
    if (c.status == 200) {
      model::VisitOutput doc = service.StoredVisit(id);
      EXPECT_EQ(doc.Measurements[0].Environment.BarometricPressure.Value, c.pressure);
    } else {
      // A failed lookup aborts: nothing else of the visit is processed.
      EXPECT_TRUE(service.StoredVisitText(id).empty());
      bool recorded = false;
      for (const std::string& name : service.Files("issues")) recorded |= name.rfind(id, 0) == 0;
      EXPECT_TRUE(recorded);
    }
  }
}

}  // namespace
}  // namespace pyra::visit::testing
