/*
 * Checks what Get() answers for the calibration map, once with two records in it and once with an
 * object store configured. The tests set the provider first, then fill or initialise the
 * process-wide map, then call Get(). The answer is read back for equality and its raw JSON is
 * searched too, as a round trip alone would not show how empty fields are written.
 */
#include "calib/route.h"

#include <gtest/gtest.h>

#include <vector>

#include "calib/parse.h"
#include "calib/record.h"
#include "calib/store.h"
#include "cfg/config.h"
#include "json/codec.h"
#include "storage/paths.h"

namespace pyra::calib {
namespace {

void UseProvider(const std::string& name) {
  cfg::Config c;
  c.App.StorageProvider = name;
  c.App.StorageBucket = "bucket";
  cfg::Set(c);
  storage::InitPaths(c);
}

TEST(CalibRouteTest, AnswersEveryRecordOfTheMap) {
  UseProvider("local");
  auto parsed = parseCalibData("a", testing::kValidRecord);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  CalibData plain = *parsed;
  CalibData two_port = plain;
  two_port.Serialnumber = "ZUNO-VUB-000290";
  two_port.Impedance.CorrPRNDes.Corrections = {DesCorrection{0.4, 7, {1, 0.1}, {0, -0.2}}};
  two_port.Impedance.CorrPRNDes.Model.Name = "Desager1995";
  // The answer is expected in serial order, 000176 before 000290.
  SetCalibDataMap({{plain.Serialnumber, plain}, {two_port.Serialnumber, two_port}});

  Answer a = Get();
  ASSERT_EQ(a.status, 200) << a.body;
  auto back = json::Read<std::vector<CalibData>>(a.body);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, (std::vector<CalibData>{plain, two_port}));
  // A record without two-port corrections still shows them, empty.
  EXPECT_NE(a.body.find(R"("corrSFODes":{"corrections":null,"model":{"name":"","type":"",)"
                        R"("low":{"type":"","visit":""},"high":{"type":"","visit":""}},)"
                        R"("createdAt":"0001-01-01T00:00:00Z","uuid":""})"),
            std::string::npos)
      << a.body;
  EXPECT_NE(a.body.find(R"("corrPRNDes":{"corrections":[{"minAbsImp":0.4,"freq":7,)"
                        R"("corrA":{"real":1,"imag":0.1},"corrB":{"real":0,"imag":-0.2}}],)"
                        R"("model":{"name":"Desager1995",)"),
            std::string::npos)
      << a.body;
  // The map outlives this test, so it is emptied for the ones that run later in the same process.
  SetCalibDataMap({});
}

TEST(CalibRouteTest, AnObjectStoreHasNoMap) {
  UseProvider("s3");
  ASSERT_TRUE(InitCalibDataMap().ok());
  EXPECT_TRUE(calibDataMap().empty());
  Answer a = Get();
  EXPECT_EQ(a.status, 200);
  // An empty map must give an empty array, unlike the empty corrections above, which are written
  // as null.
  EXPECT_EQ(a.body, "[]");
}

}  // namespace
}  // namespace pyra::calib
