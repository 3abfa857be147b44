// GET /api/v1/export: the stored visits, as stored, in one archive of the export folder,
// read back with the standard zip tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid.h"
#include "storage/test_support.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

// The tests fill the visits folder, by posts or by writing files straight into it, call the export
// route, and inspect the resulting archive with the unzip and zipinfo commands, not with the
// program's own code. Expected contents are read from the visits folder itself, so an entry has to
// match the bytes on disk, still encrypted. The log serves as a second witness: it shows which
// names were left out and in which order concurrent exports ran. Each test has a fixture, and so a
// Service, of its own, and archive() gives a path only while the export folder holds exactly one
// file.
class ExportTest : public ::testing::Test {
 protected:
  // The only archive of the export folder.
  std::string archive() {
    std::vector<std::string> files = service_.Files("export");
    // An empty path stands for none or several archives; the callers assert that it is not empty
    // before they use it.
    if (files.size() != 1) return "";
    return (service_.base() / "export" / files[0]).string();
  }

  // Declared before service_, whose initializer calls stubs_.steps(); members are initialized in
  // the order of declaration.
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
  // A zip file without entries is just its end-of-central-directory record, which takes 22 bytes
  // when there is no archive comment.
  EXPECT_EQ(std::filesystem::file_size(path), 22u);
}

TEST_F(ExportTest, EachStoredVisitIsAnEntryHoldingItsStoredTextByteForByte) {
  // Listing order is by name: the second visit sorts first.
  const std::string first = "9f000000-0000-4000-8000-000000000000";
  const std::string second = "1a000000-0000-4000-8000-000000000000";
  // Posted in the opposite order of their names, so the listing expected below cannot come from
  // the order of posting.
  for (const std::string& id : {first, second}) {
    ASSERT_EQ(service_.Post("/api/v1/visit", ToJson(MakeVisit(id, {NewUuid()}))).status, 200);
  }
  Reply r = service_.Get("/api/v1/export");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "\"hi\"");

  std::string path = archive();
  ASSERT_FALSE(path.empty());
  std::string name = std::filesystem::path(path).filename().string();
  // Hyphens stand where a time and its offset would have colons. The fraction is optional, and the
  // zone is either Z or an offset such as +01-00.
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
    // The entry equals the stored bytes, and those still decrypt to a text, so the export has not
    // deciphered them.
    EXPECT_FALSE(Decrypt(stored).empty());
  }
  // Deflate, the DOS epoch for a time, no extra fields, no folders.
  std::string details = Shell("zipinfo -v '" + path + "'");
  // grep -c prints the number of matching lines, so 2 means one match for each of the two entries.
  EXPECT_EQ(Shell("zipinfo -v '" + path + "' | grep -c 'compression method:.*deflated'"), "2\n");
  EXPECT_EQ(Shell("zipinfo -v '" + path +
                  "' | grep -c 'file last modified on (DOS date/time):"
                  " *1980 Jan 1 00:00:00'"),
            "2\n")
      << details;
  EXPECT_EQ(Shell("zipinfo -v '" + path + "' | grep -c 'length of extra field: *0 bytes'"), "2\n")
      << details;
}

TEST_F(ExportTest, StrayFilesGoInAsStoredAndNamesThatCannotBeEntriesAreLeftOut) {
  namespace fs = std::filesystem;
  const std::string visit = "2b000000-0000-4000-8000-000000000000";
  ASSERT_EQ(service_.Post("/api/v1/visit", ToJson(MakeVisit(visit, {NewUuid()}))).status, 200);
  const fs::path folder = service_.base() / "visits";
  struct Stray {
    std::string name;
    std::string bytes;
    bool exported;
  };
  // The binary content needs its explicit length, 2 + 6 + 1 = 9, because it starts with a zero
  // byte that would end a plain literal. Literals are split after \x01 and \xBC because the
  // letters that follow, b and f, are hex digits and would be taken into the escape.
  const Stray strays[] = {
      {"notes.txt", "not a visit at all", true},
      {".hidden",
       std::string("\x00\x01"
                   "binary\xff",
                   9),
       true},
      {"copy of visit (2)", "{}", true},
      {"Pr\xC3\xBC"
       "fung",
       "UTF-8", true},
      {"back\\slash", "would name a sub-folder", false},
      {"line\nbreak", "a control character", false},
      {"tab\there", "a control character", false},
  };
  for (const Stray& s : strays) pyra::testing::WriteAll(folder / s.name, s.bytes);
  // A folder inside is no object.
  fs::create_directories(folder / "sub");

  Reply r = service_.Get("/api/v1/export");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "\"hi\"");
  std::string path = archive();
  ASSERT_FALSE(path.empty());

  std::string expected;
  std::vector<std::string> names = {visit};
  for (const Stray& s : strays) {
    if (s.exported) names.push_back(s.name);
  }
  // Sorting compares bytes, so .hidden comes first, then the visit that starts with 2b, then the
  // capital P, and the lower-case names last.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) expected += n + ".json\n";
  EXPECT_EQ(Shell("zipinfo -1 '" + path + "'"), expected);
  for (const Stray& s : strays) {
    if (!s.exported) continue;
    EXPECT_EQ(Shell("unzip -p '" + path + "' '" + s.name + ".json'"), s.bytes) << s.name;
  }
  EXPECT_EQ(Shell("unzip -p '" + path + "' '" + visit + ".json'"),
            pyra::testing::ReadAll(folder / visit));

  int warnings = 0;
  for (const logging::LogStruct& e : service_.Logs()) {
    if (e.FunctionName == "export.Post" && e.Level == "warning") {
      ++warnings;
      // rfind with position 0 tests for a prefix: it can only match at the start of the message.
      EXPECT_EQ(e.Message.rfind("left out of the archive: the visit file name \"", 0), 0u)
          << e.Message;
    }
  }
  // One warning for each stray marked as not exported: the backslash, the line break and the tab.
  EXPECT_EQ(warnings, 3);
  bool shown = false;
  // The log has to show the line break as the four characters \x0a, not as a raw newline.
  for (const logging::LogStruct& e : service_.Logs())
    shown |= e.Message.find("line\\x0abreak") != std::string::npos;
  EXPECT_TRUE(shown);
}

// Exports at the same time each write their whole archive: they run one after the other.
TEST_F(ExportTest, ConcurrentExportsEachWriteACompleteArchive) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(NewUuid());
    ASSERT_EQ(service_.Post("/api/v1/visit", ToJson(MakeVisit(ids.back(), {NewUuid()}))).status,
              200);
  }
  // Entries are expected in name order, while the random ids were collected in the order of
  // posting.
  std::sort(ids.begin(), ids.end());
  constexpr int kExports = 4;
  std::vector<Reply> replies(kExports);
  std::vector<std::thread> threads;
  for (int i = 0; i < kExports; ++i) {
    threads.emplace_back([this, &replies, i] { replies[i] = service_.Get("/api/v1/export"); });
  }
  for (std::thread& t : threads) t.join();
  for (const Reply& r : replies) {
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "\"hi\"");
  }
  std::vector<std::string> archives = service_.Files("export");
  // As many files as requests: exports started almost together must not take the same archive name
  // and overwrite each other.
  ASSERT_EQ(archives.size(), static_cast<size_t>(kExports));
  std::string names;
  for (const std::string& id : ids) names += id + ".json\n";
  for (const std::string& a : archives) {
    SCOPED_TRACE(a);
    std::string path = (service_.base() / "export" / a).string();
    int status = 0;
    // unzip -t reads every entry and checks its CRC, so a truncated or interleaved archive would
    // fail here.
    EXPECT_EQ(Shell("unzip -tq '" + path + "' 2>&1", &status).rfind("No errors", 0), 0u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Shell("zipinfo -1 '" + path + "'"), names);
    for (const std::string& id : ids) {
      EXPECT_EQ(Shell("unzip -p '" + path + "' '" + id + ".json'"),
                pyra::testing::ReadAll(service_.base() / "visits" / id));
    }
  }
  int starts = 0, ends = 0;
  for (const logging::LogStruct& e : service_.Logs()) {
    if (e.FunctionName != "export.Post") continue;
    // One at a time: each start follows the end of the one before.
    if (e.Message == "starting processing of export") {
      // Before the third start, for example, starts and ends are both 2. If a second export
      // started before the first had ended, this would compare 1 with 0.
      EXPECT_EQ(starts++, ends);
    }
    if (e.Message == "export complete") ++ends;
  }
  EXPECT_EQ(starts, kExports);
  EXPECT_EQ(ends, kExports);
  // No temporary file may remain once all the exports are done.
  EXPECT_TRUE(service_.Files(".tmp").empty());
}

// The file browser is started on the export folder once the archive is there, and the
// answer does not wait for it.
TEST_F(ExportTest, TheFileBrowserIsStartedAfterTheArchiveIsWritten) {
  pyra::testing::TempDir work;
  const std::string record = (work.path() / "record").string();
  const std::string script = (work.path() / "browser.sh").string();
  // The record is written under a .part name and then renamed, so the polling loop below never
  // sees it half written. The exec turns the shell into the sleep, which keeps the browser process
  // alive with its standard streams on /dev/null.
  pyra::testing::WriteAll(script, "#!/bin/sh\n{ echo \"$1\"; ls \"$1\"; } > '" + record +
                                      ".part' && mv '" + record + ".part' '" + record +
                                      "'\nexec sleep 20 < /dev/null > /dev/null 2>&1\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  pyra::testing::ScopedEnv browser("ZUNO_PYRA_FILE_BROWSER", script);

  auto start = std::chrono::steady_clock::now();
  Reply r = service_.Get("/api/v1/export");
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_LT(took, 15);  // the browser keeps running for 20 s

  std::string seen;
  // The answer may arrive before the script has run, so this waits up to 200 times 50 ms, which is
  // 10 seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  seen = pyra::testing::ReadAll(record);
  std::string folder = (service_.base() / "export").lexically_normal().string();
  // Taken while there is a single archive; after the second export below archive() would return an
  // empty path.
  std::string archive_name = std::filesystem::path(archive()).filename().string();
  ASSERT_FALSE(archive_name.empty());
  // The first line of the record is the argument the browser was given. Both sides are normalized,
  // so a different spelling of the same path does not matter.
  EXPECT_EQ(std::filesystem::path(seen.substr(0, seen.find('\n'))).lexically_normal().string(),
            folder)
      << seen;
  // The archive was there when the browser started.
  EXPECT_NE(seen.find("\n" + archive_name + "\n"), std::string::npos) << seen;

  // A browser that cannot be started fails the request, after the archive is kept.
  pyra::testing::ScopedEnv missing("ZUNO_PYRA_FILE_BROWSER", (work.path() / "none").string());
  Reply failed = service_.Get("/api/v1/export");
  EXPECT_EQ(failed.status, 500);
  EXPECT_NE(failed.body.find("executable file not found"), std::string::npos) << failed.body;
  // Named by its file name alone: the answer prints no path of the host.
  EXPECT_NE(failed.body.find("start none: "), std::string::npos) << failed.body;
  EXPECT_EQ(failed.body.find(work.path().string()), std::string::npos) << failed.body;
  // The failed request has left its archive beside the first one.
  EXPECT_EQ(service_.Files("export").size(), 2u);
}

}  // namespace
}  // namespace pyra::visit::testing
