// With an object store, a device's record is its own object in the calibration folder,
// read from the store at every lookup: here a real S3-compatible server on loopback.
#include <gtest/gtest.h>

#include "base/abort.h"
#include "calib/record.h"
#include "calib/route.h"
#include "calib/store.h"
#include "cfg/config.h"
#include "storage/paths.h"
#include "storage/peers.h"
#include "storage/provider.h"
#include "storage/test_support.h"

namespace pyra::calib {
namespace {

TEST(CalibS3Test, LookupsReadTheDeviceObjectFromTheStore) {
  pyra::testing::TempDir dir;
  auto server = pyra::testing::StartS3rver(dir.str(), {"calbucket"});
  ASSERT_NE(server->port(), 0) << "s3rver did not start: " << server->output();
  pyra::testing::ScopedAwsEnv env({{"AWS_ACCESS_KEY_ID", "S3RVER"},  // the one key id s3rver knows
                                   {"AWS_SECRET_ACCESS_KEY", "test-secret"},
                                   {"AWS_ENDPOINT_URL_S3", server->url()}});
  const cfg::Config before = cfg::Get();
  cfg::Config config = before;
  config.App.StorageProvider = "s3";
  config.App.StorageBucket = "calbucket";
  cfg::Set(config);

  auto store = storage::GetStorageProvider();
  ASSERT_TRUE(store.ok()) << store.message();
  const std::string folder = storage::Paths().Calib;
  EXPECT_EQ(folder, "calbucket\\v2\\calib");
  Status put = (*store)->PutObject(folder + "\\ZUNO-VUB-000176.json", testing::kValidRecord);
  ASSERT_TRUE(put.ok()) << put.message();

  EXPECT_EQ(FindCalibrationForDevice("ZUNO-VUB-000176").Serialnumber, "ZUNO-VUB-000176");
  try {
    FindCalibrationForDevice("ZUNO-VUB-000001");
    ADD_FAILURE() << "a device without a record must abort";
  } catch (const Abort& e) {
    EXPECT_STREQ(e.what(), "no calibration data found for device ZUNO-VUB-000001");
  }
  auto missing = LookupCalibration("ZUNO-VUB-000001");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "no calibration data found for device ZUNO-VUB-000001");
  // The route lists only the map of the local provider.
  EXPECT_EQ(Get().body, "[]");
  cfg::Set(before);
}

}  // namespace
}  // namespace pyra::calib
