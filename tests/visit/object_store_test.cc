// With an object store (s3rver): what a visit and a support request store, plain.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "base/base64.h"
#include "base/uuid.h"
#include "json/codec.h"
#include "storage/peers.h"
#include "storage/provider.h"
#include "storage/test_support.h"
#include "visit/limits.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

constexpr char kBucket[] = "mybucket";

// An s3rver on a scratch folder of its own with kBucket, and the environment that points the
// service at it, for as long as it lives.
struct S3rverBucket {
  pyra::testing::TempDir dir;
  std::unique_ptr<pyra::testing::PeerProcess> s3 = pyra::testing::StartS3rver(dir.str(), {kBucket});
  pyra::testing::ScopedAwsEnv env{{{"AWS_ACCESS_KEY_ID", "S3RVER"},
                                   {"AWS_SECRET_ACCESS_KEY", "S3RVER"},
                                   {"AWS_ENDPOINT_URL_S3", s3->url()}}};
};

TEST(VisitObjectStoreTest, AVerificationStoresItsPagesDocumentReportAndResearchCopiesPlain) {
  const S3rverBucket store;
  ASSERT_NE(store.s3->port(), 0) << "s3rver did not start: " << store.s3->output();
  const pyra::testing::TempDir& dir = store.dir;
  const std::string visit = NewUuid();
  const std::string item = NewUuid();
  const std::string page = "ZUNO-VUB-999999_fot_" + visit + "_" + item + "_I_seg0_summary";
  StubSteps stubs;
  Steps steps = stubs.steps();
  steps.CalculateFotValues = [&](model::VisitOutput&) {
    return Result<std::vector<model::VerificationReport>>(
        std::vector<model::VerificationReport>{{page, "<html>summary</html>"}});
  };
  Service service(steps, "s3", kBucket);

  model::VisitInput input = MakeVisit(visit, {item, /*verification=*/true});
  input.Customer.IsClinicalResearch = true;
  input.Customer.Email = "lab@sub.klinik.example";
  Reply r = service.Post("/api/v1/visit", ToJson(input));
  ASSERT_EQ(r.status, 200) << r.body;

  auto object = [&](const std::string& key) {
    return pyra::testing::ReadAll(std::filesystem::path(dir.str()) / kBucket /
                                  (key + "._S3rver_object"));
  };
  std::set<std::string> keys = pyra::testing::S3rverKeys(dir.str(), kBucket);
  // Object names keep the backslashes of their paths.
  const std::string research = R"(v2\research\klinik\example\sub\)";
  const std::string page_key = R"(v2\verifications\ZUNO-VUB-999999\)" + page + ".html";
  for (const std::string& key :
       {R"(v2\uploads\)" + visit + ".json", R"(v2\visits\)" + visit + ".json",
        R"(v2\reports\)" + visit + ".pdf", page_key, research + visit + ".json",
        research + R"(reports\)" + visit + ".pdf"}) {
    EXPECT_TRUE(keys.count(key)) << key;
  }
  size_t audit = 0;
  for (const std::string& key : keys) audit += key.rfind(R"(v2\research\audittrail\)", 0) == 0;
  EXPECT_EQ(audit, 1u);
  EXPECT_EQ(object(page_key), "<html>summary</html>");
  EXPECT_TRUE(object(R"(v2\reports\)" + visit + ".pdf") == FallbackPdfFile());

  // The document is stored after the report, plain.
  auto doc = json::Read<model::VisitOutput>(object(R"(v2\visits\)" + visit + ".json"));
  ASSERT_TRUE(doc.ok()) << doc.message();
  ASSERT_EQ(doc->Verifications.size(), 1u);
  EXPECT_EQ(doc->Verifications[0].ID, item);
  EXPECT_TRUE(*Base64Decode(doc->Results.Report) == FallbackPdfFile());

  // A support package: no logs and no tree, stored as a plain zip.
  std::string body = R"({"visitId":")" + visit + R"(","zip":")" + Base64Encode("inner") +
                     R"(","title":"T","description":"D"})";
  Reply s = service.Post("/api/v1/support", body);
  ASSERT_EQ(s.status, 200) << s.body;
  EXPECT_EQ(s.body, "\"ok\"");
  std::string package;
  for (const std::string& key : pyra::testing::S3rverKeys(dir.str(), kBucket)) {
    if (key.rfind(R"(v2\support\)", 0) == 0) package = key;
  }
  ASSERT_TRUE(package.size() > 4 && package.substr(package.size() - 4) == ".zip") << package;
  std::string zip =
      (std::filesystem::path(dir.str()) / kBucket / (package + "._S3rver_object")).string();
  EXPECT_EQ(Shell("zipinfo -1 '" + zip + "'"), "original.zip\n" + visit + "\ndescription.md\n");
  EXPECT_EQ(Shell("unzip -p '" + zip + "' " + visit), object(R"(v2\visits\)" + visit + ".json"));
}

TEST(VisitObjectStoreTest, APageThatCannotBeStoredEndsTheRequestBeforeTheDocumentIsStored) {
  const S3rverBucket store;
  ASSERT_NE(store.s3->port(), 0) << "s3rver did not start: " << store.s3->output();
  const pyra::testing::TempDir& dir = store.dir;
  const std::string visit = NewUuid();
  StubSteps stubs;
  Steps steps = stubs.steps();
  // The second page's name is too short to begin with a device serial.
  steps.CalculateFotValues = [](model::VisitOutput&) {
    return Result<std::vector<model::VerificationReport>>(std::vector<model::VerificationReport>{
        {"ZUNO-VUB-999999_fot_summary", "<html>1</html>"}, {"short", "<html>2</html>"}});
  };
  Service service(steps, "s3", kBucket);
  ::testing::internal::CaptureStdout();  // the log of an object store goes there
  Reply r = service.Post("/api/v1/visit", ToJson(MakeVisit(visit, {NewUuid(), true})));
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(log.find("(error, visit.Post): error storing verification report: " + r.body),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("completed generate report"), std::string::npos) << log;
  // The upload and the first page; no document, no report.
  EXPECT_EQ(pyra::testing::S3rverKeys(dir.str(), kBucket),
            (std::set<std::string>{R"(v2\uploads\)" + visit + ".json",
                                   R"(v2\verifications\ZUNO-VUB-999999\)"
                                   R"(ZUNO-VUB-999999_fot_summary.html)"}));
}

// A document that the report would take past its limit of stored bytes: the item is refused
// before anything of it is stored, so no page, no document and the upload as it was.
TEST(VisitObjectStoreTest, AnItemTheReportTakesPastTheLimitStoresNothing) {
  const S3rverBucket store;
  ASSERT_NE(store.s3->port(), 0) << "s3rver did not start: " << store.s3->output();
  const pyra::testing::TempDir& dir = store.dir;
  const std::string visit = NewUuid();
  StubSteps stubs;
  Steps steps = stubs.steps();
  // Each verification analysed brings a page named after it.
  steps.CalculateFotValues = [](model::VisitOutput& v) {
    const std::string page = "ZUNO-VUB-999999_fot_" + v.Verifications.back().ID + "_summary";
    return Result<std::vector<model::VerificationReport>>(
        std::vector<model::VerificationReport>{{page, "<html>summary</html>"}});
  };
  Service service(steps, "s3", kBucket);
  auto object = [&](const std::string& key) {
    return pyra::testing::ReadAll(std::filesystem::path(dir.str()) / kBucket /
                                  (key + "._S3rver_object"));
  };
  const std::string upload_key = R"(v2\uploads\)" + visit + ".json";
  const std::string visit_key = R"(v2\visits\)" + visit + ".json";
  ::testing::internal::CaptureStdout();  // the log of an object store goes there
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(MakeVisit(visit, {NewUuid(), true}))).status, 200);
  const std::string upload = object(upload_key);

  // Grown as an earlier version could have grown it, without a report: some 40 kB below the
  // limit, which the item itself does not reach but the report's 80 kB do.
  model::VisitOutput doc = *json::Read<model::VisitOutput>(object(visit_key));
  doc.Results = model::Results();
  const size_t now = json::Write(doc)->size();
  doc.Verifications[0].Tev.Settings.append(kMaxStoredVisitBytes - 40000 - now, 'x');
  const std::string near = *json::Write(doc);
  doc = model::VisitOutput();
  ASSERT_TRUE(storage::GetStorageProvider()
                  .value()
                  ->PutObject(std::string(kBucket) + "\\" + visit_key, near)
                  .ok());
  const std::set<std::string> keys = pyra::testing::S3rverKeys(dir.str(), kBucket);

  Reply r = service.Post("/api/v1/visit", ToJson(MakeVisit(visit, {NewUuid(), true})));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.status, kFullVisitStatus) << r.body.substr(0, 300);
  EXPECT_NE(r.body.find("bytes stored with the item, more than the " +
                        std::to_string(kMaxStoredVisitBytes) + " it may take"),
            std::string::npos)
      << r.body.substr(0, 300);
  EXPECT_EQ(pyra::testing::S3rverKeys(dir.str(), kBucket), keys);
  EXPECT_EQ(object(upload_key), upload);
  EXPECT_TRUE(object(visit_key) == near);
}

}  // namespace
}  // namespace pyra::visit::testing
