// The export and support handlers catch an abort of their own work: the entry names the
// abort with its stack, the request fails with the abort's text, and the service serves on.
// The abort here is a real one: OSS without its variables aborts the making of a provider.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "visit/export.h"
#include "visit/service.h"
#include "visit/support.h"

namespace pyra::visit::testing {
namespace {

constexpr char kAbortText[] = "Environment variable `ALIBABA_ENDPOINT` missing";

class AbortRecoveryTest : public ::testing::Test {
 protected:
  pyra::testing::ScopedEnv endpoint_{"ALIBABA_ENDPOINT", std::nullopt};
  pyra::testing::ScopedEnv id_{"ALIBABA_ACCESS_ID", std::nullopt};
  pyra::testing::ScopedEnv key_{"ALIBABA_ACCESS_KEY", std::nullopt};
  StubSteps stubs_;
  Service service_{stubs_.steps(), "oss", "mybucket"};
};

TEST_F(AbortRecoveryTest, EachHandlerAnswersTheAbortsTextAfterLoggingItsStack) {
  struct Case {
    const char* name;
    std::function<Answer()> call;
  };
  const Case cases[] = {
      // With an object store the export has no route; its handler recovers all the same.
      {"export.Post", [] { return export_::Get(); }},
      {"support.Post",
       [] {
         return support::Post({"application/json", R"({"title":"T","description":"D"})"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStdout();
    Answer a;
    EXPECT_NO_THROW(a = c.call());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.status, 500);
    EXPECT_FALSE(a.json);
    EXPECT_EQ(a.body, kAbortText);
    std::string entry = std::string("(error, ") + c.name + "): recovered from panic with message(" +
                        kAbortText + ") and stack : ";
    size_t at = out.find(entry);
    ASSERT_NE(at, std::string::npos) << out;
    // The stack of the throw, with the function that aborted.
    EXPECT_NE(out.find("NewOssStorageProvider", at), std::string::npos) << out.substr(at);
  }
}

TEST_F(AbortRecoveryTest, TheServiceAnswersTheAbortAndServesOn) {
  ::testing::internal::CaptureStdout();
  Reply r = service_.Post("/api/v1/support", R"({"title":"T","description":"D"})");
  Reply health = service_.Get("/api/health");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, kAbortText);
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "OK");
}

}  // namespace
}  // namespace pyra::visit::testing
