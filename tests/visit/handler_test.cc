// POST /api/v1/visit through the real server: what is answered, stored and logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/time.h"
#include "base/uuid.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "storage/test_support.h"
#include "visit/service.h"
#include "visit/visit_lock.h"

namespace pyra::visit::testing {
namespace {

constexpr char kVisit[] = "3b0e5a6c-2f4d-4e8a-9c1b-7d6e5f4a3b2c";
constexpr char kM1[] = "a1c4a0c2-1111-4a5b-8c6d-7e8f9a0b1c2d";
constexpr char kM2[] = "a1c4a0c2-2222-4a5b-8c6d-7e8f9a0b1c2d";
constexpr char kV1[] = "b7e0f1a2-3333-4c5d-9e6f-a0b1c2d3e4f5";

// Runs each test against a real Service whose pipeline steps are stubs. stubs_ records the calls
// the steps receive, so a test can check both what the service stored and what it asked for.
// stubs_ is declared first and therefore outlives the service that uses its steps.
class VisitPostTest : public ::testing::Test {
 protected:
  VisitPostTest() { restart(stubs_.steps()); }

  // Replaces the service by one with other steps. The old one is destroyed before the new one is
  // built, so two never run side by side. Tests that swap a step call this before their first
  // post.
  void restart(const Steps& steps) {
    service_ptr_.reset();
    service_ptr_ = std::make_unique<Service>(steps);
  }

  Service& service() { return *service_ptr_; }

  Reply post(const model::VisitInput& v) { return service().Post("/api/v1/visit", ToJson(v)); }

  // Function and level must match exactly, the message only at its start: rfind with position 0
  // can match nowhere else. This lets a test leave out a tail it can't predict, such as a stack
  // trace.
  bool logged(std::string_view function, std::string_view level, std::string_view prefix) {
    for (const logging::LogStruct& e : service().Logs()) {
      if (e.FunctionName == function && e.Level == level && e.Message.rfind(prefix, 0) == 0) {
        return true;
      }
    }
    return false;
  }

  StubSteps stubs_;
  std::unique_ptr<Service> service_ptr_;
};

TEST_F(VisitPostTest, FirstPostStoresTheUploadAndANewDocument) {
  model::VisitInput input = MakeVisit(kVisit, {kM1});
  Reply r = post(input);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.content_type, "application/json");

  auto results = json::Read<model::Results>(r.body);
  ASSERT_TRUE(results.ok()) << results.message();
  // The report travels as Base64 text inside the JSON answer; decoded, it must equal the stub's
  // PDF byte for byte.
  auto pdf = Base64Decode(results->Report);
  ASSERT_TRUE(pdf.ok());
  EXPECT_EQ(*pdf, FallbackPdfFile());

  // The upload: the input as sent, encrypted, in the base folder.
  auto upload = json::Read<model::VisitInput>(service().StoredUploadText(kVisit));
  ASSERT_TRUE(upload.ok()) << upload.message();
  EXPECT_EQ(*upload, input);

  // The document, stored encrypted before any report existed.
  model::VisitOutput doc = service().StoredVisit(kVisit);
  EXPECT_EQ(doc.Id, kVisit);
  EXPECT_EQ(doc.DocumentVersion, "1.0.0");
  EXPECT_EQ(doc.CreatedAt, input.CreatedAt);
  ASSERT_EQ(doc.Measurements.size(), 1u);
  EXPECT_EQ(doc.Measurements[0].ID, kM1);
  ASSERT_EQ(doc.Measurements[0].Parameters.Fot.References.Models.size(), 1u);
  EXPECT_EQ(doc.Measurements[0].Parameters.Fot.References.Models[0].Id, kM1);
  EXPECT_TRUE(doc.Verifications.empty());
  // An empty list and a null one are different states here, and a new document must hold the empty
  // one.
  EXPECT_FALSE(doc.Verifications.IsNull());
  ASSERT_EQ(doc.Executions.size(), 1u);
  EXPECT_TRUE(IsLowerUuid(doc.Executions[0].ID));
  EXPECT_LT(doc.Executions[0].StartedAt.UnixNanos(), doc.Executions[0].EndedAt.UnixNanos());
  // The report goes out in the answer only; the stored document keeps its results at their
  // defaults.
  EXPECT_EQ(doc.Results, model::Results{});

  // The measurement report is asked for without a locale override.
  EXPECT_EQ(stubs_.calls(),
            (std::vector<std::string>{"transform", std::string("fot-references:") + kM1,
                                      "fot-values", "measurement-report:-"}));
  EXPECT_TRUE(service().Files("issues").empty());
  // The entries of the handler and of both drivers' steps, in their order.
  std::vector<std::string> handler_entries;
  // Only these two functions are compared, so entries logged by other code don't disturb the
  // expected order.
  for (const logging::LogStruct& e : service().Logs()) {
    if (e.FunctionName == "visit.Post" || e.FunctionName == "ExecFotStateMachine") {
      handler_entries.push_back(e.Message);
    }
  }
  EXPECT_EQ(handler_entries,
            (std::vector<std::string>{
                "starting processing of visit",
                std::string("body parsed, starting state machine for visit ") + kVisit,
                "starting fot state machine", "Executing FOT state machine", "Transformed data",
                "completed state machine", "start generate report", "completed generate report"}));
}

// Fields of the visit follow two rules when a second request arrives. The creation time and the
// customer stay as the first request set them, while the update time and the interpretation flag
// are taken from the latest request. The second input changes all four, so that a mix-up of the
// rules shows.
TEST_F(VisitPostTest, SecondPostAddsItsMeasurementAndKeepsTheFirstRequestsRecord) {
  ASSERT_EQ(post(MakeVisit(kVisit, {kM1})).status, 200);
  model::VisitInput second = MakeVisit(kVisit, {kM2});
  second.CreatedAt = *ParseRfc3339("2025-08-01T08:00:00Z");
  second.UpdatedAt = second.CreatedAt;
  second.Customer.Postcode = "80331";
  second.IsIncludeInterpretation = true;
  ASSERT_EQ(post(second).status, 200);

  model::VisitOutput doc = service().StoredVisit(kVisit);
  ASSERT_EQ(doc.Measurements.size(), 2u);
  EXPECT_EQ(doc.Measurements[0].ID, kM1);
  EXPECT_EQ(doc.Measurements[1].ID, kM2);
  // The references of the new, last measurement; the first keeps its own.
  EXPECT_EQ(doc.Measurements[0].Parameters.Fot.References.Models[0].Id, kM1);
  EXPECT_EQ(doc.Measurements[1].Parameters.Fot.References.Models[0].Id, kM2);
  EXPECT_EQ(doc.Executions.size(), 2u);
  EXPECT_EQ(doc.CreatedAt, MakeVisit(kVisit, {kM1}).CreatedAt);
  EXPECT_EQ(doc.Customer.Postcode, "10115");
  EXPECT_EQ(doc.UpdatedAt, second.UpdatedAt);
  EXPECT_TRUE(doc.IsIncludeInterpretation);
}

// A reprocessed measurement keeps its position in the list, unlike one that is simply posted
// again, which moves to the end. An id the visit doesn't hold changes no measurement and adds
// none, yet the request still succeeds.
TEST_F(VisitPostTest, ReprocessingReplacesTheStoredMeasurementInPlaceOrChangesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> posted;  // measurement ids posted first
    std::vector<std::string> stored;  // what the visit holds of them
    const char* reprocessed;
    std::vector<double> ages_after;  // the reprocessed measurement carries 77.25
  };
  // In the last row, posting kM1, kM2, kM1 leaves kM2, kM1, because the repeated id moves to the
  // end. Reprocessing kM1 then replaces index 1 in place, so the ages read 42.5, 77.25. In the
  // first row kM1 is still at index 0, which gives 77.25, 42.5.
  const Case cases[] = {
      {"stored id", {kM1, kM2}, {kM1, kM2}, kM1, {77.25, 42.5}},
      {"unknown id", {kM1, kM2}, {kM1, kM2}, "c0ffee00-4444-4a5b-8c6d-7e8f9a0b1c2d", {42.5, 42.5}},
      {"posted twice, held once", {kM1, kM2, kM1}, {kM2, kM1}, kM1, {42.5, 77.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string visit = NewUuid();
    for (const std::string& id : c.posted) ASSERT_EQ(post(MakeVisit(visit, {id})).status, 200);
    model::VisitInput again = MakeVisit(visit, {c.reprocessed});
    again.IsReprocess = true;
    again.Measurement->Patient.Age = 77.25;
    ASSERT_EQ(post(again).status, 200);

    model::VisitOutput doc = service().StoredVisit(visit);
    std::vector<std::string> ids;
    std::vector<double> ages;
    for (const auto& m : doc.Measurements) {
      ids.push_back(m.ID);
      ages.push_back(m.Patient.Age);
    }
    EXPECT_EQ(ids, c.stored);
    EXPECT_EQ(ages, c.ages_after);
    // Each request adds an execution, even one that matched no measurement: the unknown id row
    // ends with 2 + 1 = 3 executions beside its two measurements.
    EXPECT_EQ(doc.Executions.size(), c.posted.size() + 1);
    EXPECT_TRUE(doc.IsReprocess);
  }
}

// A client that retries an upload sends the same item again: the visit keeps it once, the
// copy last received, at the end of the list, and that copy is the one analysed.
TEST_F(VisitPostTest, AnItemSentAgainReplacesItsStoredCopy) {
  constexpr char kM3[] = "a1c4a0c2-3333-4a5b-8c6d-7e8f9a0b1c2d";
  constexpr char kV2[] = "b7e0f1a2-4444-4c5d-9e6f-a0b1c2d3e4f5";
  struct Case {
    const char* name;
    std::vector<std::string> posted;  // the last one carries the age 77.25
    bool verifications;
    std::vector<std::string> held;
  };
  // In the second row the list grows to kM1, kM2, kM3; the repeated kM2 then drops its old copy
  // and is added last, which gives kM1, kM3, kM2. Verifications follow the same rule in their own
  // list.
  const Case cases[] = {
      {"one measurement three times", {kM1, kM1, kM1}, false, {kM1}},
      {"the second of three again", {kM1, kM2, kM3, kM2}, false, {kM1, kM3, kM2}},
      {"a verification twice", {kV1, kV1}, true, {kV1}},
      {"a verification again after another", {kV1, kV2, kV1}, true, {kV2, kV1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string visit = NewUuid();
    for (size_t i = 0; i < c.posted.size(); ++i) {
      model::VisitInput input = MakeVisit(visit, {c.posted[i], c.verifications});
      // The age marks the last copy sent, so a stored 77.25 proves that the newer copy replaced
      // the older. Verification inputs carry no measurement, hence the check before it is
      // dereferenced.
      if (i + 1 == c.posted.size() && input.Measurement) input.Measurement->Patient.Age = 77.25;
      ASSERT_EQ(post(input).status, 200);
    }
    const model::VisitOutput doc = service().StoredVisit(visit);
    std::vector<std::string> held;
    if (c.verifications) {
      for (const auto& v : doc.Verifications) held.push_back(v.ID);
      EXPECT_TRUE(doc.Measurements.empty());
    } else {
      for (const auto& m : doc.Measurements) held.push_back(m.ID);
      EXPECT_TRUE(doc.Verifications.empty());
      ASSERT_FALSE(doc.Measurements.empty());
      EXPECT_EQ(doc.Measurements.back().Patient.Age, 77.25);
      // The references of this run were made for the copy just received.
      ASSERT_EQ(doc.Measurements.back().Parameters.Fot.References.Models.size(), 1u);
      EXPECT_EQ(doc.Measurements.back().Parameters.Fot.References.Models[0].Id, c.posted.back());
    }
    EXPECT_EQ(held, c.held);
    // Repeats are dropped from the items but not from the history: four posts that leave three
    // measurements still leave four executions.
    EXPECT_EQ(doc.Executions.size(), c.posted.size());
  }
}

TEST_F(VisitPostTest,
       VerificationOntoAVisitWithMeasurementsIsAppendedAndAsksForTheMeasurementReport) {
  ASSERT_EQ(post(MakeVisit(kVisit, {kM1})).status, 200);
  model::VisitInput verification = MakeVisit(kVisit, {kV1, /*verification=*/true, /*fot=*/false});
  // The reprocess flag doesn't hold back a verification the visit has not seen: it is still
  // appended, whereas an unknown measurement sent with the flag is not.
  verification.IsReprocess = true;
  Reply r = post(verification);
  ASSERT_EQ(r.status, 200) << r.body;

  model::VisitOutput doc = service().StoredVisit(kVisit);
  ASSERT_EQ(doc.Verifications.size(), 1u);
  EXPECT_EQ(doc.Verifications[0].ID, kV1);
  ASSERT_EQ(doc.Measurements.size(), 1u);
  EXPECT_EQ(doc.Measurements[0].ID, kM1);
  // The verification's mode picks the pipeline; the last measurement's references are made
  // again; the document holds measurements, so the measurement report is asked for.
  std::vector<std::string> calls = stubs_.calls();
  // The first post made four calls: transform, references, values and report. Skipping them leaves
  // the calls of the verification request alone.
  std::vector<std::string> second(calls.begin() + 4, calls.end());
  EXPECT_EQ(second, (std::vector<std::string>{"transform", std::string("spiro-references:") + kM1,
                                              "spiro-values", "measurement-report:-"}));
  EXPECT_EQ(doc.Measurements[0].Parameters.Spiro.References.Models[0].Id, kM1);
}

TEST_F(VisitPostTest, AVisitOfVerificationsOnlyAsksForTheVerificationReport) {
  Reply r = post(MakeVisit(kVisit, {kV1, /*verification=*/true}));
  ASSERT_EQ(r.status, 200) << r.body;
  // No references step appears, as the document has no measurement to make them for.
  EXPECT_EQ(stubs_.calls(),
            (std::vector<std::string>{"transform", "fot-values", "verification-report:-"}));
}

// The values step is made to return a diagnostic page, and the test then lists every file under
// the base folder to show that neither the page nor the report was written there.
TEST_F(VisitPostTest, TheLocalProviderKeepsNoDiagnosticPagesNorReport) {
  StubSteps stubs;
  Steps steps = stubs.steps();
  // A name that an object store would refuse: the local provider never stores it.
  steps.CalculateFotValues = [](model::VisitOutput&) {
    return Result<std::vector<model::VerificationReport>>(
        std::vector<model::VerificationReport>{{"short", "<html></html>"}});
  };
  restart(steps);
  ASSERT_EQ(post(MakeVisit(kVisit, {kV1, /*verification=*/true})).status, 200);
  std::vector<std::string> everything;
  for (const auto& e : std::filesystem::recursive_directory_iterator(service().base())) {
    // Log files are left out, so the list holds only what the request itself stored.
    if (e.is_regular_file() && e.path().parent_path().filename() != "logging") {
      everything.push_back(std::filesystem::relative(e.path(), service().base()).string());
    }
  }
  // Directory iteration has no fixed order, so the paths are sorted before they are compared.
  std::sort(everything.begin(), everything.end());
  // The two files are the upload, directly in the base folder, and the document under visits; both
  // are named by the visit id.
  EXPECT_EQ(everything, (std::vector<std::string>{kVisit, std::string("visits/") + kVisit}));
}

TEST_F(VisitPostTest, AnIdThatIsNotAUuidIsRefusedBeforeAnythingIsStored) {
  // The second id is one digit short in its last group. The fourth has the right length but a
  // backslash where the first hyphen belongs, and the last is empty.
  const std::string ids[] = {"not-a-uuid", "3b0e5a6c-2f4d-4e8a-9c1b-7d6e5f4a3b2", "..",
                             "3b0e5a6c\\2f4d-4e8a-9c1b-7d6e5f4a3b2c", ""};
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    Reply r = post(MakeVisit(id, {kM1}));
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find("invalid visit id"), std::string::npos) << r.body;
    if (!id.empty()) {
      // The message must quote the refused id. Eight characters are enough to recognise it, and
      // they end just before the backslash of the fourth id, so its spelling in the answer doesn't
      // matter.
      EXPECT_NE(r.body.find(id.substr(0, 8)), std::string::npos) << r.body;
    }
  }
  EXPECT_TRUE(service().Files("").empty());
  EXPECT_TRUE(service().Files("visits").empty());
  EXPECT_TRUE(service().Files("issues").empty());
  EXPECT_TRUE(stubs_.calls().empty());
}

TEST_F(VisitPostTest, TheBodyIsBoundByItsContentType) {
  struct Case {
    const char* content_type;
    long status;
  };
  // The media type alone decides: letter case and parameters are ignored, and a +json suffix
  // counts as JSON. A type that merely begins with the same letters, such as json-seq, is refused,
  // and so is text/plain with json in a parameter.
  const Case cases[] = {
      {"application/json", 200},
      {"Application/JSON; charset=utf-8", 200},
      {"application/vnd.zuno.visit+json", 200},
      {"text/plain", 422},
      {"application/x-www-form-urlencoded", 422},
      {"application/json-seq", 422},
      {"text/plain; format=json", 422},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    std::string visit = NewUuid();
    Reply r = service().Post("/api/v1/visit", ToJson(MakeVisit(visit, {kM1})), c.content_type);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 422) {
      EXPECT_EQ(r.body, "Unprocessable Entity");
      // A refused body must not leave an upload, which would lie in the base folder under the
      // visit id.
      EXPECT_FALSE(std::filesystem::exists(service().base() / visit));
    }
  }
  // The type is accepted here but the text is cut short, so this fails in parsing: 500 rather than
  // 422, with the parser's message both answered and logged.
  Reply broken = service().Post("/api/v1/visit", "{\"id\": ");
  EXPECT_EQ(broken.status, 500);
  EXPECT_FALSE(broken.body.empty());
  EXPECT_TRUE(logged("visit.Pre", "error", "error parsing the incoming json data: " + broken.body));
}

TEST_F(VisitPostTest, AStoredDocumentThatCannotBeReadFailsTheRequestAndStaysAsItWas) {
  struct Case {
    const char* name;
    std::string stored;
    bool issue_record;  // a text the decryption refuses aborts the request
  };
  // The first two texts decrypt well and fail only when read as a document, which is an ordinary
  // load error. The third can't be decrypted at all, which aborts the request and leaves an issue
  // record.
  const Case cases[] = {
      {"not JSON", encryption::encrypt("{\"id\": \"3b0e", kEncryptionKey).value(), false},
      {"a wrong kind", encryption::encrypt(R"({"measurements": 7})", kEncryptionKey).value(),
       false},
      {"not an envelope", "not base64 at all!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string visit = NewUuid();
    std::filesystem::path file = service().base() / "visits" / visit;
    pyra::testing::WriteAll(file, c.stored);
    // All rows share one service, so issue records add up; each row compares with the count taken
    // before its own post.
    size_t issues = service().Files("issues").size();

    Reply r = post(MakeVisit(visit, {kM1}));
    EXPECT_EQ(r.status, 500);
    EXPECT_FALSE(r.body.empty());
    EXPECT_EQ(pyra::testing::ReadAll(file), c.stored);
    EXPECT_EQ(service().Files("issues").size(), issues + (c.issue_record ? 1 : 0));
    EXPECT_TRUE(logged("visit.Post", "error",
                       c.issue_record
                           ? "recovered from panic with message(" + r.body + ") and stack : "
                           : "error loading visit: " + r.body));
  }
  // Loading comes before the pipeline, so a document that can't be read stops the request before
  // any step runs.
  EXPECT_TRUE(stubs_.calls().empty());
}

TEST_F(VisitPostTest, AFailingStepFailsTheRequestWithItsTextAndLeavesNoIssueRecord) {
  // The FOT values step fails; the two levels above log it with their prefixes.
  StubSteps stubs;
  Steps steps = stubs.steps();
  // The error is returned, not raised as a panic, which is why no issue record is expected below.
  steps.CalculateFotValues = [](model::VisitOutput&) {
    return Result<std::vector<model::VerificationReport>>(
        pyra::Error("segment 2: no breath found"));
  };
  restart(steps);
  Reply r = post(MakeVisit(kVisit, {kM1}));
  EXPECT_EQ(r.status, 500);
  // The client gets the step's text bare; the prefixes of the two levels appear only in the log.
  EXPECT_EQ(r.body, "segment 2: no breath found");
  EXPECT_TRUE(logged("ExecFotStateMachine", "error", "Error calculating values:segment 2"));
  EXPECT_TRUE(logged("visit.Post", "error", "error executing fot state machine: segment 2"));
  EXPECT_TRUE(service().Files("issues").empty());
  // The document is stored only after the pipeline.
  EXPECT_TRUE(service().Files("visits").empty());
}

}  // namespace
}  // namespace pyra::visit::testing
