// What one request may cost and which visit it reaches: frequency lists the FOT analysis
// refuses, the items one visit may hold, one visit per id whatever its case, and items sent
// again that keep what the visit had.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/transform/frequencies.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "devsim/scenario.h"
#include "encryption/encryption.h"
#include "json/codec.h"
#include "storage/test_support.h"
#include "visit/limits.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

constexpr char kVisit[] = "6e2d4c8a-1b3f-4a5e-9d7c-0f1e2d3c4b5a";
constexpr char kVisitUpper[] = "6E2D4C8A-1B3F-4A5E-9D7C-0F1E2D3C4B5A";
constexpr char kVisitMixed[] = "6e2D4c8A-1b3F-4a5E-9d7C-0f1E2d3C4b5A";

devsim::Simulation fotVerification(const std::string& visit) {
  devsim::Common common;
  common.VisitId = visit;
  common.ItemId = "c3d4e5f6-0000-4a1b-8c2d-3e4f5a6b7c8d";
  devsim::FotVerificationOptions options;
  options.SegmentSeconds = 4;
  auto sim = devsim::SimulateFotVerification(common, options);
  if (!sim.ok()) throw std::runtime_error(sim.message());
  return std::move(*sim);
}

// A breathing patient whose airway has the resistance r (kPa*s/l).
devsim::Simulation fotPatient(const std::string& visit, const std::string& item, double r) {
  devsim::Common common;
  common.VisitId = visit;
  common.ItemId = item;
  devsim::FotPatientOptions options;
  options.Airway.Resistance = r;
  auto sim = devsim::SimulateFotPatient(common, options);
  if (!sim.ok()) throw std::runtime_error(sim.message());
  return std::move(*sim);
}

// The simulated verification with its first segment's stimulus replaced.
std::string withFrequencies(devsim::Simulation sim, const std::vector<int64_t>& frequencies) {
  model::MoqMedical& moq = sim.Visit.Verification->Moq.Medical;
  moq.Frequencies[0] = json::List<int64_t>(frequencies);
  moq.Amplitudes[0] = json::List<int64_t>(std::vector<int64_t>(frequencies.size(), 100));
  return ToJson(sim.Visit);
}

// A verification whose stimulus lists one frequency many times would be analysed once per
// copy; the request is refused at once, and the stored visit stays as it was.
TEST(BoundedVisitTest, FrequencyListsBeyondTheAnalysisAreRefused) {
  Service service(DefaultSteps());
  const devsim::Simulation sim = fotVerification(kVisit);
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(sim.Visit)).status, 200);
  const std::string stored = service.StoredVisitText(kVisit);
  ASSERT_FALSE(stored.empty());

  std::vector<int64_t> distinct;
  for (int64_t f = 2; distinct.size() <= transform::kMaxFrequenciesPerSegment; ++f)
    distinct.push_back(f);
  const struct {
    const char* name;
    std::vector<int64_t> frequencies;
    std::string want;
  } cases[] = {
      {"5 Hz twice",
       {5, 5},
       "ERROR: Segment 0 of the FOT item lists the frequency 5 Hz more than once"},
      {"5 Hz a thousand times", std::vector<int64_t>(1000, 5),
       "ERROR: Segment 0 of the FOT item lists the frequency 5 Hz more than once"},
      {"one frequency too many", distinct,
       "ERROR: Segment 0 of the FOT item has 33 frequencies, more than the 32 it may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = service.Post("/api/v1/visit", withFrequencies(sim, c.frequencies));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, c.want);
    EXPECT_EQ(service.StoredVisitText(kVisit), stored);
  }
  EXPECT_TRUE(service.Files("issues").empty());
}

TEST(BoundedVisitTest, AVisitTakesItsLimitOfItemsAndRefusesTheNextOne) {
  StubSteps stubs;
  Service service(stubs.steps());
  std::vector<std::string> ids;
  for (size_t i = 0; i < kMaxItemsPerVisit; ++i) {
    ids.push_back(NewUuid());
    const bool verification = i % 8 == 7;
    ASSERT_EQ(
        service.Post("/api/v1/visit", ToJson(MakeVisit(kVisit, {ids.back(), verification}))).status,
        200)
        << i;
  }
  const std::string full = service.StoredVisitText(kVisit);
  const std::string upload = service.StoredUploadText(kVisit);
  const std::string refusal = std::string("the visit ") + kVisit + " already holds " +
                              std::to_string(kMaxItemsPerVisit) +
                              " items and may hold no more than " +
                              std::to_string(kMaxItemsPerVisit) + ": the item is not added";
  {
    Reply r = service.Post("/api/v1/visit", ToJson(MakeVisit(kVisit, {NewUuid(), true})));
    EXPECT_EQ(r.status, kFullVisitStatus);
    EXPECT_EQ(r.body, refusal);
    EXPECT_EQ(service.StoredVisitText(kVisit), full);
    EXPECT_EQ(service.StoredUploadText(kVisit), upload);
  }
  bool logged = false;
  for (const logging::LogStruct& e : service.Logs()) {
    logged |= e.FunctionName == "visit.Post" && e.Level == "error" && e.Message == refusal;
  }
  EXPECT_TRUE(logged);

  // An item sent again replaces its copy: the visit does not grow, so it is taken.
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(MakeVisit(kVisit, {ids[2]}))).status, 200);
  const model::VisitOutput doc = service.StoredVisit(kVisit);
  EXPECT_EQ(doc.Measurements.size() + doc.Verifications.size(), kMaxItemsPerVisit);
  EXPECT_EQ(doc.Measurements.back().ID, ids[2]);
}

// The same UUID in lower, upper and mixed case is one visit: one document, one upload, one
// entry of the export; item ids in either case are one item.
TEST(BoundedVisitTest, OneVisitPerIdWhateverItsCase) {
  StubSteps stubs;
  Service service(stubs.steps());
  const std::string m1 = "a1b2c3d4-0000-4e5f-8a9b-0c1d2e3f4a5b";
  const std::string m2 = "a1b2c3d4-1111-4e5f-8a9b-0c1d2e3f4a5b";
  const struct {
    const char* visit;
    std::string item;
  } posts[] = {{kVisitUpper, ToLower(m1)},
               {kVisit, m2},
               {kVisitMixed, "A1B2C3D4-0000-4E5F-8A9B-0C1D2E3F4A5B"}};
  for (const auto& p : posts) {
    SCOPED_TRACE(p.visit);
    Reply r = service.Post("/api/v1/visit", ToJson(MakeVisit(p.visit, {p.item})));
    ASSERT_EQ(r.status, 200) << r.body;
  }

  EXPECT_EQ(service.Files("visits"), std::vector<std::string>{kVisit});
  EXPECT_FALSE(service.StoredUploadText(kVisit).empty());
  EXPECT_TRUE(service.StoredUploadText(kVisitUpper).empty());
  const model::VisitOutput doc = service.StoredVisit(kVisit);
  EXPECT_EQ(doc.Id, kVisit);
  // The first item sent again, in upper case: the copy last received, at the end.
  ASSERT_EQ(doc.Measurements.size(), 2u);
  EXPECT_EQ(doc.Measurements[0].ID, m2);
  EXPECT_EQ(doc.Measurements[1].ID, "A1B2C3D4-0000-4E5F-8A9B-0C1D2E3F4A5B");
  EXPECT_EQ(doc.Executions.size(), 3u);
  for (const logging::LogStruct& e : service.Logs()) {
    EXPECT_EQ(e.Message.find(kVisitUpper), std::string::npos) << e.Message;
    EXPECT_EQ(e.Message.find(kVisitMixed), std::string::npos) << e.Message;
  }

  Reply r = service.Get("/api/v1/export");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::vector<std::string> archives = service.Files("export");
  ASSERT_EQ(archives.size(), 1u);
  const std::string path = (service.base() / "export" / archives[0]).string();
  int status = 0;
  EXPECT_EQ(Shell("zipinfo -1 '" + path + "'", &status), std::string(kVisit) + ".json\n");
  EXPECT_EQ(status, 0);
}

// A visit an earlier version stored under its id as it was sent, in upper case, goes on in
// that document when the id is sent so again: one document, holding both items. A lower-case
// name that cannot be read is no missing visit: the request fails and nothing is changed.
TEST(BoundedVisitTest, AVisitStoredUnderItsIdAsSentGoesOnInItsDocument) {
  StubSteps stubs;
  Service service(stubs.steps());
  const std::string m1 = "b2c3d4e5-0000-4f5a-8b9c-0d1e2f3a4b5c";
  const std::string m2 = "b2c3d4e5-1111-4f5a-8b9c-0d1e2f3a4b5c";
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(MakeVisit(kVisit, {m1}))).status, 200);
  // As an earlier version stored it: named by the id as sent, holding that id.
  model::VisitOutput earlier = service.StoredVisit(kVisit);
  earlier.Id = kVisitUpper;
  const std::filesystem::path visits = service.base() / "visits";
  pyra::testing::WriteAll(
      visits / kVisitUpper,
      encryption::encrypt(json::Write(earlier).value(), kEncryptionKey).value());
  std::filesystem::rename(service.base() / kVisit, service.base() / kVisitUpper);
  std::filesystem::remove(visits / kVisit);

  Reply r = service.Post("/api/v1/visit", ToJson(MakeVisit(kVisitUpper, {m2})));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(service.Files("visits"), std::vector<std::string>{kVisitUpper});
  const model::VisitOutput doc = service.StoredVisit(kVisitUpper);
  EXPECT_EQ(doc.Id, kVisitUpper);
  ASSERT_EQ(doc.Measurements.size(), 2u);
  EXPECT_EQ(doc.Measurements[0].ID, m1);
  EXPECT_EQ(doc.Measurements[1].ID, m2);
  EXPECT_EQ(doc.Executions.size(), 2u);
  EXPECT_TRUE(service.StoredUploadText(kVisit).empty());
  EXPECT_NE(service.StoredUploadText(kVisitUpper).find(m2), std::string::npos);

  const std::string stored = service.StoredVisitText(kVisitUpper);
  std::filesystem::create_directory(visits / kVisit);
  r = service.Post("/api/v1/visit", ToJson(MakeVisit(kVisitUpper, {NewUuid()})));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(service.StoredVisitText(kVisitUpper), stored);
}

// Items without an id are no copies of each other: each is kept.
TEST(BoundedVisitTest, ItemsWithoutAnIdAreAllKept) {
  StubSteps stubs;
  Service service(stubs.steps());
  for (double age : {30.5, 60.25, 60.25}) {
    model::VisitInput input = MakeVisit(kVisit, {""});
    input.Measurement->Patient.Age = age;
    ASSERT_EQ(service.Post("/api/v1/visit", ToJson(input)).status, 200);
  }
  model::VisitInput verification = MakeVisit(kVisit, {"", /*verification=*/true});
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(service.Post("/api/v1/visit", ToJson(verification)).status, 200);
  }
  const model::VisitOutput doc = service.StoredVisit(kVisit);
  std::vector<double> ages;
  for (const auto& m : doc.Measurements) ages.push_back(m.Patient.Age);
  EXPECT_EQ(ages, (std::vector<double>{30.5, 60.25, 60.25}));
  EXPECT_EQ(doc.Verifications.size(), 2u);
}

// A measurement sent again after a verification: the pipeline analyses the verification,
// and the fresh copy of the measurement is analysed by itself, so the visit keeps an
// analysed measurement. The same bytes again give the same analysis; other signals under
// the same id give their own.
TEST(BoundedVisitTest, AMeasurementSentAgainBesideAVerificationKeepsItsAnalysis) {
  Service service(DefaultSteps());
  const std::string item = "d4e5f6a7-0000-4b1c-9d2e-3f4a5b6c7d8e";
  const devsim::Simulation patient = fotPatient(kVisit, item, 0.3);
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(patient.Visit)).status, 200);
  const model::MeasurementOutput first = service.StoredVisit(kVisit).Measurements.at(0);
  ASSERT_FALSE(first.Parameters.Fot.Values.Resistances.empty());
  ASSERT_EQ(first.Parameters.Fot.TransformedData.Time.size(), patient.Expected.size());

  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(fotVerification(kVisit).Visit)).status, 200);
  const model::VisitOutput with_verification = service.StoredVisit(kVisit);
  ASSERT_EQ(with_verification.Verifications.size(), 1u);
  ASSERT_FALSE(with_verification.Verifications[0].Parameters.Fot.Values.Resistances.empty());

  // The same bytes again: the measurement is as analysed before.
  Reply r = service.Post("/api/v1/visit", ToJson(patient.Visit));
  ASSERT_EQ(r.status, 200) << r.body;
  model::VisitOutput doc = service.StoredVisit(kVisit);
  ASSERT_EQ(doc.Measurements.size(), 1u);
  // Compared as JSON text, which the document is stored as (and too long to print).
  EXPECT_TRUE(*json::Write(doc.Measurements[0]) == *json::Write(first));
  EXPECT_TRUE(*json::Write(doc.Verifications[0]) ==
              *json::Write(with_verification.Verifications[0]));

  // Another airway under the same id: analysed as a visit of that item alone would be.
  const devsim::Simulation other = fotPatient(kVisit, item, 0.6);
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(other.Visit)).status, 200);
  doc = service.StoredVisit(kVisit);
  ASSERT_EQ(doc.Measurements.size(), 1u);
  const std::string alone_id = NewUuid();
  devsim::Simulation alone = other;
  alone.Visit.ID = alone_id;
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(alone.Visit)).status, 200);
  const model::MeasurementOutput expected = service.StoredVisit(alone_id).Measurements.at(0);
  const auto r5 = [](const model::MeasurementOutput& m) {
    return m.Parameters.Fot.Values.Resistances.at(5).Mean.value_or(0);
  };
  EXPECT_GT(r5(doc.Measurements[0]), 1.5 * r5(first));
  EXPECT_TRUE(*json::Write(doc.Measurements[0]) == *json::Write(expected));
}

// A visit document near its limit of stored bytes: an item that would take it past the
// limit is refused and nothing stored changes; an item sent again in a smaller copy, which
// shrinks the document, is taken.
TEST(BoundedVisitTest, AnItemThatWouldPassTheStoredSizeLimitIsRefused) {
  StubSteps stubs;
  Service service(stubs.steps());
  const std::string big_item = NewUuid();
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(MakeVisit(kVisit, {big_item}))).status, 200);
  const std::string upload = service.StoredUploadText(kVisit);
  // Grown as an earlier version could have grown it: one item of a very long text, to some
  // 200 bytes below the limit as stored.
  model::VisitOutput doc = service.StoredVisit(kVisit);
  const size_t plain_limit = kMaxStoredVisitBytes / 4 * 3 - 16;
  const size_t now = json::Write(doc)->size();
  doc.Measurements[0].Tev.Settings.append(plain_limit - now - 200, 'x');
  const std::string near = encryption::encrypt(*json::Write(doc), kEncryptionKey).value();
  ASSERT_LE(near.size(), kMaxStoredVisitBytes);
  ASSERT_GT(near.size(), kMaxStoredVisitBytes - 400);
  const std::filesystem::path file = service.base() / "visits" / kVisit;
  pyra::testing::WriteAll(file, near);
  doc = model::VisitOutput();

  {
    Reply r = service.Post("/api/v1/visit", ToJson(MakeVisit(kVisit, {NewUuid(), true})));
    EXPECT_EQ(r.status, kFullVisitStatus);
    const std::string start = std::string("the visit ") + kVisit + " would take ";
    EXPECT_EQ(r.body.rfind(start, 0), 0u) << r.body.substr(0, 300);
    EXPECT_NE(
        r.body.find(" bytes stored with the item, more than the " +
                    std::to_string(kMaxStoredVisitBytes) + " it may take: the item is not added"),
        std::string::npos)
        << r.body.substr(0, 300);
    EXPECT_TRUE(pyra::testing::ReadAll(file) == near);
    EXPECT_EQ(service.StoredUploadText(kVisit), upload);
  }
  EXPECT_TRUE(service.Files("issues").empty());

  Reply r = service.Post("/api/v1/visit", ToJson(MakeVisit(kVisit, {big_item})));
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
  EXPECT_LT(std::filesystem::file_size(file), size_t{1} << 20);
  EXPECT_EQ(service.StoredVisit(kVisit).Measurements.size(), 1u);
}

// Items sent again with isReprocess: an item without an id matches none, so the items without
// one stay as they were (a reprocess whose id is not stored adds nothing).
TEST(BoundedVisitTest, AReprocessedItemWithoutAnIdReplacesNone) {
  StubSteps stubs;
  Service service(stubs.steps());
  const struct {
    double age;
    bool reprocess;
  } posts[] = {{45.0, false}, {30.0, false}, {20.0, true}};
  for (const auto& p : posts) {
    model::VisitInput input = MakeVisit(kVisit, {"", false, /*oscillometry=*/false});
    input.Measurement->Patient.Age = p.age;
    input.IsReprocess = p.reprocess;
    Reply r = service.Post("/api/v1/visit", ToJson(input));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  std::vector<double> ages;
  for (const auto& m : service.StoredVisit(kVisit).Measurements) ages.push_back(m.Patient.Age);
  EXPECT_EQ(ages, (std::vector<double>{45.0, 30.0}));
}

// A measurement reprocessed into a visit that holds a verification is analysed as a
// measurement: it keeps its resistances and transformed segments.
TEST(BoundedVisitTest, AMeasurementReprocessedBesideAVerificationKeepsItsAnalysis) {
  Service service(DefaultSteps());
  const std::string item = "e5f6a7b8-0000-4c1d-8e2f-3a4b5c6d7e8f";
  const devsim::Simulation patient = fotPatient(kVisit, item, 0.3);
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(patient.Visit)).status, 200);
  const model::MeasurementOutput first = service.StoredVisit(kVisit).Measurements.at(0);
  ASSERT_FALSE(first.Parameters.Fot.Values.Resistances.empty());
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(fotVerification(kVisit).Visit)).status, 200);

  model::VisitInput again = patient.Visit;
  again.IsReprocess = true;
  Reply r = service.Post("/api/v1/visit", ToJson(again));
  ASSERT_EQ(r.status, 200) << r.body;
  const model::VisitOutput doc = service.StoredVisit(kVisit);
  ASSERT_EQ(doc.Measurements.size(), 1u);
  ASSERT_EQ(doc.Verifications.size(), 1u);
  const model::MeasurementOutput& m = doc.Measurements[0];
  EXPECT_EQ(m.Parameters.Fot.Values.Resistances.size(),
            first.Parameters.Fot.Values.Resistances.size());
  EXPECT_EQ(m.Parameters.Fot.TransformedData.Time.size(), patient.Expected.size());
  EXPECT_TRUE(*json::Write(m.Parameters.Fot.Values) == *json::Write(first.Parameters.Fot.Values));
  EXPECT_FALSE(doc.Verifications[0].Parameters.Fot.Values.Resistances.empty());
}

// A visit an earlier version stored under its id in upper case goes on in that document
// whatever the case the id is sent in; stored under both names, it is read as one visit,
// saved under the lower-case name, and exported as one entry holding every item.
TEST(BoundedVisitTest, AVisitStoredUnderAnEarlierNameIsFoundInAnyCase) {
  StubSteps stubs;
  Service service(stubs.steps());
  const std::filesystem::path visits = service.base() / "visits";
  const std::string m1 = NewUuid(), m2 = NewUuid(), m3 = NewUuid(), m4 = NewUuid();
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(MakeVisit(kVisit, {m1}))).status, 200);
  model::VisitOutput earlier = service.StoredVisit(kVisit);
  earlier.Id = kVisitUpper;
  pyra::testing::WriteAll(
      visits / kVisitUpper,
      encryption::encrypt(json::Write(earlier).value(), kEncryptionKey).value());
  std::filesystem::remove(visits / kVisit);

  for (const auto& [sent, item] : {std::pair{kVisit, m2}, std::pair{kVisitMixed, m3}}) {
    SCOPED_TRACE(sent);
    Reply r = service.Post("/api/v1/visit", ToJson(MakeVisit(sent, {item})));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(service.Files("visits"), std::vector<std::string>{kVisitUpper});
  }
  model::VisitOutput doc = service.StoredVisit(kVisitUpper);
  EXPECT_EQ(doc.Id, kVisitUpper);
  ASSERT_EQ(doc.Measurements.size(), 3u);
  EXPECT_EQ(doc.Measurements[2].ID, m3);

  // A lower-case document beside it, as an earlier version's split left it: one item of its
  // own and a newer copy of m2.
  model::VisitOutput split = doc;
  split.Id = kVisit;
  split.Measurements = json::List<model::MeasurementOutput>::Empty();
  split.Measurements.push_back(doc.Measurements[1]);
  split.Measurements[0].Patient.Age = 77;
  split.Measurements.push_back(doc.Measurements[1]);
  split.Measurements[1].ID = m4;
  split.Executions = json::List<model::Execution>::Empty();
  split.Executions.push_back(doc.Executions.back());
  split.Executions[0].ID = NewUuid();
  pyra::testing::WriteAll(visits / kVisit,
                          encryption::encrypt(json::Write(split).value(), kEncryptionKey).value());

  ASSERT_EQ(service.Get("/api/v1/export").status, 200);
  const std::vector<std::string> archives = service.Files("export");
  ASSERT_EQ(archives.size(), 1u);
  const std::string path = (service.base() / "export" / archives[0]).string();
  EXPECT_EQ(Shell("zipinfo -1 '" + path + "'"), std::string(kVisit) + ".json\n");
  auto exported = json::Read<model::VisitOutput>(
      Decrypt(Shell("unzip -p '" + path + "' '" + kVisit + ".json'")));
  ASSERT_TRUE(exported.ok()) << exported.message();
  auto ids = [](const model::VisitOutput& v) {
    std::vector<std::string> out;
    for (const auto& m : v.Measurements) out.push_back(m.ID);
    return out;
  };
  const std::vector<std::string> merged{m1, m3, m2, m4};
  EXPECT_EQ(ids(*exported), merged);
  EXPECT_EQ(exported->Measurements[2].Patient.Age, 77);
  EXPECT_EQ(exported->Executions.size(), doc.Executions.size() + 1);

  const std::string m5 = NewUuid();
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(MakeVisit(kVisitUpper, {m5}))).status, 200);
  doc = service.StoredVisit(kVisit);
  EXPECT_EQ(doc.Id, kVisit);
  std::vector<std::string> all = merged;
  all.push_back(m5);
  EXPECT_EQ(ids(doc), all);
  // Read as one again, the earlier document adds nothing twice.
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(MakeVisit(kVisitMixed, {m5}))).status, 200);
  EXPECT_EQ(ids(service.StoredVisit(kVisit)), all);
}

}  // namespace
}  // namespace pyra::visit::testing
