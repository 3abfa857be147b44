/*
 * Pins the backslash-separated folder paths that a storage provider name and a bucket lead to. A
 * table feeds a parameterized test that puts each pair into a fresh cfg::Config, calls DerivePaths
 * and compares the result member by member. A separate test installs configurations with cfg::Set
 * and checks that Paths() gives the new folders after each call.
 */
#include <gtest/gtest.h>

#include "storage/paths.h"

namespace pyra::storage {
namespace {

struct PathsCase {
  const char* name;
  const char* provider;
  const char* bucket;
  // Rows fill this by position, so their strings must keep the order of the StoragePaths members;
  // "" expects an empty path.
  StoragePaths want;
  friend void PrintTo(const PathsCase& c, std::ostream* os) { *os << c.name; }
};

// A bucket of "." adds no prefix, and "./data/v1" becomes data\v1. Local leaves five members
// empty; s3 puts v2 between bucket and folder, oss does not.
const PathsCase kCases[] = {
    {"LocalDefaultBucketVanishes",
     "local",
     ".",
     {"logging", "issues", "visits", "", "", "", "", "", "support", "calib"}},
    {"LocalBucket",
     "local",
     "mybucket",
     {"mybucket\\logging", "mybucket\\issues", "mybucket\\visits", "", "", "", "", "",
      "mybucket\\support", "mybucket\\calib"}},
    {"LocalNestedBucket",
     "local",
     "./data/v1",
     {"data\\v1\\logging", "data\\v1\\issues", "data\\v1\\visits", "", "", "", "", "",
      "data\\v1\\support", "data\\v1\\calib"}},
    {"S3",
     "s3",
     "mybucket",
     {"mybucket\\v2\\logging", "mybucket\\v2\\issues", "mybucket\\v2\\visits",
      "mybucket\\v2\\uploads", "mybucket\\v2\\reports", "mybucket\\v2\\research",
      "mybucket\\v2\\research\\audittrail", "mybucket\\v2\\verifications", "mybucket\\v2\\support",
      "mybucket\\v2\\calib"}},
    {"Oss",
     "oss",
     "mybucket",
     {"mybucket\\logging", "mybucket\\issues", "mybucket\\visits", "mybucket\\uploads",
      "mybucket\\reports", "mybucket\\research", "mybucket\\research\\audittrail",
      "mybucket\\verifications", "mybucket\\support", "mybucket\\calib"}},
};

class DerivePathsTest : public ::testing::TestWithParam<PathsCase> {};

TEST_P(DerivePathsTest, AllFolders) {
  const PathsCase& c = GetParam();
  cfg::Config config;
  config.App.StorageProvider = c.provider;
  config.App.StorageBucket = c.bucket;
  StoragePaths got = DerivePaths(config);
  EXPECT_EQ(got.Logging, c.want.Logging);
  EXPECT_EQ(got.Issues, c.want.Issues);
  EXPECT_EQ(got.Visits, c.want.Visits);
  EXPECT_EQ(got.Uploads, c.want.Uploads);
  EXPECT_EQ(got.Reports, c.want.Reports);
  EXPECT_EQ(got.Research, c.want.Research);
  EXPECT_EQ(got.AuditTrail, c.want.AuditTrail);
  EXPECT_EQ(got.Verifications, c.want.Verifications);
  EXPECT_EQ(got.Support, c.want.Support);
  EXPECT_EQ(got.Calib, c.want.Calib);
}

INSTANTIATE_TEST_SUITE_P(Providers, DerivePathsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PathsTest, FollowTheProcessConfiguration) {
  cfg::Config config;
  config.App.StorageProvider = "s3";
  config.App.StorageBucket = "b";
  cfg::Set(config);
  EXPECT_EQ(Paths().Logging, "b\\v2\\logging");
  // The bucket stays "b" and only the provider changes, so the v2 level must disappear.
  config.App.StorageProvider = "local";
  cfg::Set(config);
  EXPECT_EQ(Paths().Logging, "b\\logging");
  // Uploads is empty under local, and joining must then give the bare name, not "\id".
  EXPECT_EQ(JoinPath(Paths().Uploads, "id"), "id");
  EXPECT_EQ(JoinPath(Paths().Visits, "id"), "b\\visits\\id");
}

}  // namespace
}  // namespace pyra::storage
