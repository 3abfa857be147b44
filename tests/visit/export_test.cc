// GET /api/v1/export: the stored visits, as stored, in one archive of the export folder,
// read back with the standard zip tools.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/uuid.h"
#include "storage/test_support.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

class ExportTest : public ::testing::Test {
 protected:
  // The only archive of the export folder.
  std::string archive() {
    std::vector<std::string> files = service_.Files("export");
    if (files.size() != 1) return "";
    return (service_.base() / "export" / files[0]).string();
  }

  StubSteps stubs_;
  Service service_{stubs_.steps()};
};

TEST_F(ExportTest, AnEmptyVisitsFolderGivesAValidArchiveWithoutEntries) {
  Reply r = service_.Get("/api/v1/export");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "\"hi\"");
  std::string path = archive();
  ASSERT_FALSE(path.empty());
  int status = 0;
  std::string listing = Shell("unzip -l '" + path + "' 2>&1", &status);
  // 1 is unzip's warning status for an archive without entries; a broken one gives 9.
  EXPECT_EQ(status, 1) << listing;
  EXPECT_NE(listing.find("zipfile is empty"), std::string::npos) << listing;
  EXPECT_EQ(std::filesystem::file_size(path), 22u);
}

TEST_F(ExportTest, EachStoredVisitIsAnEntryHoldingItsStoredTextByteForByte) {
  // Listing order is by name: the second visit sorts first.
  const std::string first = "9f000000-0000-4000-8000-000000000000";
  const std::string second = "1a000000-0000-4000-8000-000000000000";
  for (const std::string& id : {first, second}) {
    ASSERT_EQ(service_.Post("/api/v1/visit", ToJson(MakeVisit(id, {NewUuid()}))).status, 200);
  }
  Reply r = service_.Get("/api/v1/export");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "\"hi\"");

  std::string path = archive();
  ASSERT_FALSE(path.empty());
  std::string name = std::filesystem::path(path).filename().string();
  EXPECT_TRUE(std::regex_match(
      name, std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d(\.\d{1,9})?(Z|[+-]\d\d-\d\d)\.zip)")))
      << name;

  int status = 0;
  std::string names = Shell("zipinfo -1 '" + path + "'", &status);
  ASSERT_EQ(status, 0) << names;
  EXPECT_EQ(names, second + ".json\n" + first + ".json\n");
  for (const std::string& id : {first, second}) {
    std::string stored = pyra::testing::ReadAll(service_.base() / "visits" / id);
    EXPECT_EQ(Shell("unzip -p '" + path + "' '" + id + ".json'"), stored);
    EXPECT_FALSE(Decrypt(stored).empty());
  }
  // Deflate, the DOS epoch for a time, no extra fields, no folders.
  std::string details = Shell("zipinfo -v '" + path + "'");
  EXPECT_EQ(Shell("zipinfo -v '" + path + "' | grep -c 'compression method:.*deflated'"), "2\n");
  EXPECT_EQ(Shell("zipinfo -v '" + path + "' | grep -c 'file last modified on (DOS date/time):"
                  " *1980 Jan 1 00:00:00'"),
            "2\n")
      << details;
  EXPECT_EQ(Shell("zipinfo -v '" + path + "' | grep -c 'length of extra field: *0 bytes'"), "2\n")
      << details;
}

}  // namespace
}  // namespace pyra::visit::testing
