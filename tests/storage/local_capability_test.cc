#include <gtest/gtest.h>

#include <string>

#include "cfg/config.h"
#include "storage/local_storage.h"
#include "storage/provider.h"
#include "storage/test_support.h"

namespace pyra::storage {
namespace {

using pyra::testing::ScopedEnv;
using pyra::testing::TempDir;

// The question asked without a provider and the provider made for the same configuration
// agree for every configured text, the ones that fall back to the local folder included;
// the local provider's folder is the provider itself.
TEST(LocalCapabilityTest, IsLocalAgreesWithTheProviderMade) {
  TempDir tmp;
  ScopedEnv data("ProgramData", tmp.str());
  ScopedEnv region("AWS_REGION", std::nullopt);
  ScopedEnv endpoint("ALIBABA_ENDPOINT", "127.0.0.1:1");
  ScopedEnv id("ALIBABA_ACCESS_ID", "id");
  ScopedEnv key("ALIBABA_ACCESS_KEY", "key");
  const cfg::Config saved = cfg::Get();
  const struct {
    const char* configured;
    bool local;
  } cases[] = {{"local", true}, {"s3", false}, {"oss", false},
               {"S3", true},    {"OSS", true}, {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    cfg::Config config = saved;
    config.App.StorageProvider = c.configured;
    cfg::Set(config);
    EXPECT_EQ(IsLocal(config), c.local);
    EXPECT_EQ(IsLocal(), c.local);
    ::testing::internal::CaptureStdout();
    auto p = GetStorageProvider();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(p.ok()) << p.message();
    LocalStorage* local = (*p)->Local();
    EXPECT_EQ(local != nullptr, c.local);
    if (local != nullptr) {
      EXPECT_EQ(static_cast<Provider*>(local), p->get());
      EXPECT_EQ(local->path(), (tmp.path() / "quenmarot" / "zuno-pyra-local").string());
    }
  }
  cfg::Set(saved);
}

}  // namespace
}  // namespace pyra::storage
