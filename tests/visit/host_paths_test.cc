// No answer prints a path of the host: with the data folder's temporaries folder made a file,
// every route that writes fails, and says what failed by names below the data folder alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/uuid.h"
#include "storage/test_support.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

TEST(HostPathsTest, AFailedWriteIsAnsweredWithoutThePathOfTheDataFolder) {
  StubSteps stubs;
  Service service(stubs.steps());
  ASSERT_EQ(service.Post("/api/v1/visit", ToJson(MakeVisit(NewUuid(), {NewUuid()}))).status, 200);
  std::filesystem::remove_all(service.base() / ".tmp");
  pyra::testing::WriteAll(service.base() / ".tmp", "a file where the folder was");

  const struct {
    const char* what;
    Reply reply;
    const char* begins;
  } cases[] = {
      {"a visit", service.Post("/api/v1/visit", ToJson(MakeVisit(NewUuid(), {NewUuid()}))),
       "mkdir .tmp: "},
      {"an export", service.Get("/api/v1/export"), "creating "},
      {"a support package", service.Post("/api/v1/support", R"({"title":"T","description":"D"})"),
       "creating "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.reply.status, 500);
    EXPECT_EQ(c.reply.body.find(service.programData().string()), std::string::npos) << c.reply.body;
    EXPECT_EQ(c.reply.body.rfind(c.begins, 0), 0u) << c.reply.body;
    // A name below the data folder has no folder part here; any path of the host has one.
    EXPECT_EQ(c.reply.body.find('/'), std::string::npos) << c.reply.body;
  }
}

}  // namespace
}  // namespace pyra::visit::testing
