/*
 * Tests how calibration records get into the map and how a device's record is looked up, with the
 * local provider and with an object store held in memory. Loading is expected to start from the
 * embedded records and then apply the archives in the calibration folder; lookups read the map or,
 * given a store, the device's own object. The fixture provides a ProgramData folder, and the tests
 * put archives there before they load. Configuration, paths and the map are process-wide, so tests
 * that set the map empty it again.
 */
#include "calib/store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/abort.h"
#include "base/base64.h"
#include "base/embedded.h"
#include "calib/memory_store.h"
#include "calib/parse.h"
#include "calib/record.h"
#include "cfg/config.h"
#include "storage/paths.h"
#include "storage/provider.h"

namespace pyra::calib {
namespace {

namespace fs = std::filesystem;
using testing::Edited;

// Neither value is checked here, so a test can also build a record that must be refused, as with
// the uuid "ABC". Both replaced texts occur once in kValidRecord.
std::string Record(std::string_view serial, std::string_view uuid) {
  return Edited({{"ZUNO-VUB-000176", serial}, {"6b1f7e4c-2d3a-4f5b-8c9d-0e1f2a3b4c5d", uuid}});
}

// n must be a single digit: it is the twelfth character of the last group, and 10 would make that
// group too long for a UUID.
std::string Uuid(int n) { return "00000000-0000-4000-8000-00000000000" + std::to_string(n); }

// An empty result means that f returned without an Abort; other exceptions pass through and fail
// the test.
std::string AbortText(const std::function<void()>& f) {
  try {
    f();
  } catch (const Abort& e) {
    return e.what();
  }
  return "";
}

// The configuration and the paths are set together, since InitPaths derives the paths from the
// configuration it is given and would otherwise leave those of an earlier provider in place.
void UseProvider(const std::string& name, const std::string& bucket) {
  cfg::Config c;
  c.App.StorageProvider = name;
  c.App.StorageBucket = bucket;
  c.App.EncryptionKey = "0123456789abcdef";
  c.App.Name = "zuno-pyra";
  cfg::Set(c);
  storage::InitPaths(c);
}

// The local provider in a fresh ProgramData folder of its own.
class LocalStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "calib-test-XXXXXX").string();
    // mkdtemp writes the final name over the XXXXXX in the buffer, so root_ can be taken from
    // pattern only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    Fresh();
  }
  void TearDown() override {
    unsetenv("ProgramData");
    fs::remove_all(root_);
  }

  // A new, empty ProgramData folder.
  void Fresh() {
    // SetUp makes data1 and records1. A test that calls Fresh again gets data2 and records2, so
    // archives stored for an earlier case are not loaded.
    fs::path data = root_ / ("data" + std::to_string(++count_));
    fs::create_directories(data);
    // Set before the provider is configured and created, so that the folders made from here on lie
    // below root_, which TearDown removes.
    setenv("ProgramData", data.c_str(), 1);
    UseProvider("local", ".");
    // Start-up makes the log folder before anything logs.
    auto store = storage::GetStorageProvider();
    ASSERT_TRUE(store.ok()) << store.message();
    ASSERT_TRUE((*store)->CreateBucket(storage::Paths().Logging).ok());
    records_ = root_ / ("records" + std::to_string(count_));
    fs::create_directories(records_);
  }

  fs::path WriteRecord(const std::string& name, const std::string& text) {
    fs::path p = records_ / name;
    // The name may contain folders, as "nested/sub/deep.json" does, so these are made first.
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is handed to the script.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  // Runs the documented script and returns the archive text it made.
  std::string MakeOverride(const std::vector<fs::path>& items) {
    fs::path out = records_ / "override.b64";
    // The single quotes let the shell take paths with blanks as one argument; a path must not
    // contain a single quote itself.
    std::string cmd = "'" + std::string(PYRA_SOURCE_DIR) + "/scripts/make-calib-override.sh' '" +
                      out.string() + "'";
    for (const auto& item : items) cmd += " '" + item.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void PutOverride(const std::string& name, const std::string& text) {
    auto store = storage::GetStorageProvider();
    ASSERT_TRUE(store.ok()) << store.message();
    const std::string& folder = storage::Paths().Calib;
    // Runs at each call, so creating a folder that exists already must succeed: the override test
    // stores two archives in the same one.
    ASSERT_TRUE((*store)->CreateBucket(folder).ok());
    // The backslash joins folder and name into the form that the error messages show, as in
    // calib\bad.b64.
    Status put = (*store)->PutObject(folder + "\\" + name, text);
    ASSERT_TRUE(put.ok()) << put.message();
  }

  fs::path root_;
  fs::path records_;
  int count_ = 0;
};

// The record parseCalibData makes of bytes, which must be valid.
CalibData Parsed(std::string_view name, std::string_view bytes) {
  auto record = parseCalibData(name, bytes);
  EXPECT_TRUE(record.ok()) << record.message();
  // After a failed parse the caller gets an empty record, and the failure is already noted.
  return record.ok() ? *record : CalibData{};
}

TEST_F(LocalStoreTest, EmbeddedRecordsAreLoadedUnderTheirSerials) {
  auto loaded = getCalibDataMap();
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  const CalibDataMap& map = *loaded;
  std::vector<std::string_view> files = EmbeddedFiles("calibdata");
  ASSERT_FALSE(files.empty());
  // Together with the lookup of every file's serial below, equal sizes rule out extra entries. Two
  // files with the same serial would leave the map one short.
  ASSERT_EQ(map.size(), files.size());
  for (std::string_view file : files) {
    // Each file is named after the serial it holds.
    std::string serial(file.substr(file.rfind('/') + 1));
    ASSERT_TRUE(serial.size() > 5 && serial.ends_with(".json")) << file;
    // Cuts the five characters of ".json", so ZUNO-VUB-999999.json gives ZUNO-VUB-999999.
    serial.resize(serial.size() - 5);
    ASSERT_EQ(map.count(serial), 1u) << serial;
    EXPECT_EQ(map.at(serial), Parsed(file, *EmbeddedFile(file)));
  }
  // The demo device the simulator produces visits for.
  ASSERT_EQ(map.count("ZUNO-VUB-999999"), 1u);
  const CalibData& demo = map.at("ZUNO-VUB-999999");
  EXPECT_EQ(demo.Impedance.CorrSFOImp.Corrections.size(), 3u);
  EXPECT_EQ(demo.Impedance.RefSFOImp.References.size(), 3u);
  // A bound separates two neighbouring coefficient sets, so n bounds go with n + 1 sets.
  // kValidRecord has the same shape: the bound 0.5 and two pairs.
  EXPECT_EQ(demo.Flow.CalibPara.size(), demo.Flow.Bounds.size() + 1);
  EXPECT_TRUE(std::is_sorted(demo.Flow.Bounds.begin(), demo.Flow.Bounds.end()));
  EXPECT_GE(demo.Pressure.CalibPara.size(), 3u);
}

// Follows three serials through two archives. ZUNO-VUB-123456 gets Uuid(1) from "a", then Uuid(3)
// and Uuid(5) from "b"; the demo device's embedded record is replaced by Uuid(2); ZUNO-VUB-654321
// is new. The line break added to "b" must not spoil its base64 text.
TEST_F(LocalStoreTest, OverrideArchivesApplyInOrderLaterWins) {
  fs::path added = WriteRecord("added.json", Record("ZUNO-VUB-123456", Uuid(1)));
  fs::path replaces_demo = WriteRecord("demo.json", Record("ZUNO-VUB-999999", Uuid(2)));
  fs::path later = WriteRecord("later.json", Record("ZUNO-VUB-123456", Uuid(3)));
  fs::path folder = records_ / "nested";
  WriteRecord("nested/sub/deep.json", Record("ZUNO-VUB-654321", Uuid(4)));
  fs::path latest = WriteRecord("latest.json", Record("ZUNO-VUB-123456", Uuid(5)));

  // "b" sorts after "a"; inside "b" entries apply in archive order, the folder entries of
  // "nested" are skipped and the record inside it is read.
  PutOverride("b.b64", MakeOverride({later, folder, latest}) + "\n");
  // Stored after "b" although it must be applied first: loading in the order of storing would
  // leave Uuid(1) on ZUNO-VUB-123456.
  PutOverride("a.b64", MakeOverride({added, replaces_demo}));

  ::testing::internal::CaptureStdout();
  auto loaded = getCalibDataMap();
  std::string out = ::testing::internal::GetCapturedStdout();
  // Asserted after the capture has ended, because an early return in between would leave stdout
  // captured.
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  const CalibDataMap& map = *loaded;

  EXPECT_EQ(map.at("ZUNO-VUB-123456").ID, Uuid(5));
  EXPECT_EQ(map.at("ZUNO-VUB-999999").ID, Uuid(2));
  EXPECT_EQ(map.at("ZUNO-VUB-654321").ID, Uuid(4));
  // Three serials were overridden, but the demo device is among the embedded records, so the map
  // grows by two.
  EXPECT_EQ(map.size(), EmbeddedFiles("calibdata").size() + 2);

  std::vector<std::string> lines = {
      "calib.getExternalCalibData): loading calib data files from: " + storage::Paths().Calib,
      "loaded overwrite calib data for: ZUNO-VUB-123456",
      "loaded overwrite calib data for: ZUNO-VUB-999999",
      "loaded overwrite calib data for: ZUNO-VUB-123456",
      "loaded overwrite calib data for: ZUNO-VUB-654321",
      "loaded overwrite calib data for: ZUNO-VUB-123456",
      "calib.getExternalCalibData): finished loading calib data files",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    // The search resumes behind the previous match, so the three equal lines for ZUNO-VUB-123456
    // must be three separate lines in the output.
    at = out.find(line, at);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << out;
    at += line.size();
  }
  EXPECT_EQ(out.find("loaded overwrite", at), std::string::npos) << out;
}

TEST_F(LocalStoreTest, BadArchivesEndTheLoadingWithTheirCause) {
  struct Case {
    const char* what;
    // A function, so that the archive is built after Fresh: WriteRecord and MakeOverride work in
    // the records_ folder that Fresh has just made.
    std::function<std::string()> archive;
    std::string expected;  // the start of the message
  } cases[] = {
      {"not base64", [] { return std::string("UEsDB!!!"); },
       "error reading calibration archive calib\\bad.b64: not base64 text"},
      {"not a zip", [] { return Base64Encode("just some text, no archive"); },
       "error reading calibration archive calib\\bad.b64: not a zip archive"},
      {"an invalid record",
       [this] { return MakeOverride({WriteRecord("bad.json", Record("ZUNO-VUB-1", "ABC"))}); },
       "error validating calibration data for bad.json: uuid: must be a UUID"},
      {"a record that is no JSON",
       [this] { return MakeOverride({WriteRecord("x.json", "{\"flow\":")}); },
       "error parsing calibration data for x.json: "},
  };
  for (const Case& c : cases) {
    Fresh();
    PutOverride("bad.b64", c.archive());
    auto loaded = getCalibDataMap();
    ASSERT_FALSE(loaded.ok()) << c.what;
    // rfind from position 0 can match at the start alone, which makes this a prefix test. The rest
    // of the message, such as the JSON parser's own wording, stays open.
    EXPECT_EQ(loaded.message().rfind(c.expected, 0), 0u) << c.what << ": " << loaded.message();
  }
}

TEST_F(LocalStoreTest, LocalLookupsUseTheMap) {
  CalibData record = Parsed("rec", testing::kValidRecord);
  // Filled directly, so this test depends on neither the embedded records nor an archive.
  SetCalibDataMap({{"ZUNO-VUB-000176", record}});
  auto found = LookupCalibration("ZUNO-VUB-000176");
  ASSERT_TRUE(found.ok()) << found.message();
  EXPECT_EQ(*found, record);
  auto missing = LookupCalibration("ZUNO-VUB-000001");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "no calibration data found for device ZUNO-VUB-000001");
  // The analyses' lookup aborts with the same message, which the visit handler recovers.
  EXPECT_EQ(FindCalibrationForDevice("ZUNO-VUB-000176"), record);
  EXPECT_EQ(AbortText([] { FindCalibrationForDevice("ZUNO-VUB-000001"); }),
            "no calibration data found for device ZUNO-VUB-000001");
  SetCalibDataMap({});
}

// The object-store lookup on a store in memory; the log entries go to the local folder.
TEST_F(LocalStoreTest, ObjectStoreLookupsReadTheDeviceFile) {
  // The configured provider stays local here; the lookup uses the store passed to it, not the
  // configured one.
  const std::string folder = storage::Paths().Calib;
  testing::MemoryStore store;
  store.objects[folder + "\\ZUNO-VUB-000176.json"] = std::string(testing::kValidRecord);
  store.objects[folder + "\\ZUNO-VUB-000177.json"] = Record("ZUNO-VUB-000177", "not-a-uuid");

  struct Case {
    const char* serial;
    std::string failure;  // empty: found
    // A serial with a slash or backslash must be refused before the store is asked, as it would
    // become part of the object's key and could name something other than a file of the folder.
    bool reads;           // whether the store is asked at all
  } cases[] = {
      {"ZUNO-VUB-000176", "", true},
      {"ZUNO-VUB-000001", "no calibration data found for device ZUNO-VUB-000001", true},
      {"ZUNO-VUB-000177",
       "error validating calibration data for ZUNO-VUB-000177: uuid: must be a UUID in "
       "lower-case hexadecimal",
       true},
      {"../ZUNO-VUB-000176", "no calibration data found for device ../ZUNO-VUB-000176", false},
      {"x\\ZUNO-VUB-000176", "no calibration data found for device x\\ZUNO-VUB-000176", false},
  };
  for (const Case& c : cases) {
    // The store notes its reads across cases, so the list is cleared to hold those of this lookup
    // alone.
    store.reads.clear();
    auto found = LookupCalibration(c.serial, store);
    EXPECT_EQ(found.ok() ? "" : found.message(), c.failure) << c.serial;
    if (found.ok()) {
      EXPECT_EQ(found->Serialnumber, c.serial);
    }
    if (c.reads) {
      // Exactly one read, of the device's own key; a failed lookup is not tried again under
      // another name.
      EXPECT_EQ(store.reads, std::vector<std::string>{folder + "\\" + c.serial + ".json"});
    } else {
      EXPECT_TRUE(store.reads.empty()) << c.serial;
    }
  }
}

}  // namespace
}  // namespace pyra::calib
