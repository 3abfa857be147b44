#include "logging/zip_logs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <fstream>
#include <utility>

#include "archive/in_memory_zip.h"
#include "logging/log_fixture.h"

namespace pyra::logging {
namespace {

namespace fs = std::filesystem;
using pyra::testing::WriteAll;

struct Zipped {
  Status status;
  std::string bytes;
};

// AddLogsToZipFile on a fresh archive in `folder`, closed, and its bytes.
Zipped ZipLogs(const fs::path& folder, std::vector<std::string>* omitted = nullptr,
               uint64_t max_bytes = kSupportLogBytes,
               const std::function<void()>& before_close = {}) {
  archive::ZipWriter archive(folder.string());
  Zipped z;
  z.status = AddLogsToZipFile(archive, omitted, max_bytes);
  if (before_close) before_close();
  Status closed = archive.Close();
  EXPECT_TRUE(closed.ok()) << closed.message();
  Status read = archive.ReadBack([&z](std::string_view piece) {
    z.bytes.append(piece);
    return Status();
  });
  EXPECT_TRUE(read.ok()) << read.message();
  return z;
}

uint32_t Le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
  return v;
}

struct CentralEntry {
  std::string name;
  uint32_t method, time, date, extra;
};

// The central directory, read by hand: what every unzip tool shows.
std::vector<CentralEntry> Central(const std::string& b) {
  size_t end = b.size() - 22;
  EXPECT_EQ(Le(b, end, 4), 0x06054b50u);
  size_t at = Le(b, end + 16, 4);
  std::vector<CentralEntry> out;
  for (uint32_t i = 0, n = Le(b, end + 10, 2); i < n; ++i) {
    EXPECT_EQ(Le(b, at, 4), 0x02014b50u);
    uint32_t name_len = Le(b, at + 28, 2), extra = Le(b, at + 30, 2), comment = Le(b, at + 32, 2);
    out.push_back({b.substr(at + 46, name_len), Le(b, at + 10, 2), Le(b, at + 12, 2),
                   Le(b, at + 14, 2), extra});
    // The local header must agree: no time, no extra fields there either.
    size_t local = Le(b, at + 42, 4);
    EXPECT_EQ(Le(b, local + 10, 2), 0u);
    EXPECT_EQ(Le(b, local + 12, 2), 0x21u);
    EXPECT_EQ(Le(b, local + 28, 2), 0u);
    at += 46 + name_len + extra + comment;
  }
  return out;
}

std::string EntryBytes(const std::string& archive_bytes, const char* name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  EXPECT_NE(archive, nullptr);
  zip_stat_t st;
  std::string out;
  if (zip_stat(archive, name, 0, &st) == 0) {
    out.resize(st.size);
    zip_file_t* f = zip_fopen(archive, name, 0);
    zip_fread(f, out.data(), st.size);
    zip_fclose(f);
  }
  zip_discard(archive);
  zip_error_fini(&error);
  return out;
}

using ZipLogsTest = LocalLogTest;

TEST_F(ZipLogsTest, EveryLogFileByBareNameDeflatedWithoutTime) {
  std::string big(50000, 'a');
  WriteAll(Folder() / "2025-07-25", "second");
  WriteAll(Folder() / "2025-07-24", big);
  fs::create_directories(Folder() / "sub");  // not a log file

  Zipped z = ZipLogs(tmp_.path());
  ASSERT_TRUE(z.status.ok()) << z.status.message();
  std::vector<CentralEntry> entries = Central(z.bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "2025-07-24");
  EXPECT_EQ(entries[1].name, "2025-07-25");
  for (const CentralEntry& e : entries) {
    EXPECT_EQ(e.method, 8u) << e.name;  // Deflate
    EXPECT_EQ(e.time, 0u) << e.name;    // 1980-01-01 00:00:00, the earliest a zip can say
    EXPECT_EQ(e.date, 0x21u) << e.name;
    EXPECT_EQ(e.extra, 0u) << e.name;  // no extended timestamps
  }
  EXPECT_LT(z.bytes.size(), big.size());
  EXPECT_EQ(EntryBytes(z.bytes, "2025-07-24"), big);
  EXPECT_EQ(EntryBytes(z.bytes, "2025-07-25"), "second");
}

// The entries read from the files when the archive is written are the bytes an in-memory
// buffer of each file would have given, and the archive the same to the byte.
TEST_F(ZipLogsTest, TheArchiveIsTheOneBuffersOfTheFilesGive) {
  std::string noise(70000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919) >> 3);
  const pyra::testing::ZipEntries files = {
      {"2025-07-24", noise}, {"2025-07-25", ""}, {"2025-07-25.000001", "line\n"}};
  for (const auto& [name, bytes] : files) WriteAll(Folder() / name, bytes);

  Zipped z = ZipLogs(tmp_.path());
  ASSERT_TRUE(z.status.ok()) << z.status.message();

  const std::string expected = pyra::testing::InMemoryArchive(files);
  EXPECT_EQ(z.bytes.size(), expected.size());
  EXPECT_TRUE(z.bytes == expected);
}

// Known log files against the archive the service gave for them when it was kept (and
// extracted with unzip): a change that moves a byte of the support packages shows here.
TEST_F(ZipLogsTest, TheArchiveOfKnownFilesIsTheKnownOneToTheByte) {
  std::string lines;
  for (int i = 0; i < 30; ++i) {
    lines += "2025-07-24T10:00:0" + std::to_string(i % 10) +
             "Z INFO visit.Post: starting processing of request\n";
  }
  WriteAll(Folder() / "2025-07-24", lines);
  WriteAll(Folder() / "2025-07-25", "");
  WriteAll(Folder() / "2025-07-25.000001", "line\n");

  Zipped z = ZipLogs(tmp_.path());
  ASSERT_TRUE(z.status.ok()) << z.status.message();
  const std::string known =
      pyra::testing::ReadAll(std::string(PYRA_SOURCE_DIR) + "/tests/logging/golden/three_logs.zip");
  ASSERT_FALSE(known.empty());
  EXPECT_EQ(z.bytes.size(), known.size());
  EXPECT_TRUE(z.bytes == known);
}

// The newest files while they fit the limit, in name order; the file that does not fit
// and every older one are left out and named. A file is carried as long as it was when the
// window was taken: lines logged before the archive is written wait for the next one.
TEST_F(ZipLogsTest, TheNewestFilesUpToTheLimitAreCarriedAndTheOthersNamed) {
  struct Case {
    uint64_t limit;
    std::vector<std::string> carried;
    std::vector<std::string> omitted;
  };
  // Sizes: 2025-07-20 40, 2025-07-21 30, 2025-07-22 20, 2025-07-22.000001 10.
  const Case cases[] = {
      {100, {"2025-07-20", "2025-07-21", "2025-07-22", "2025-07-22.000001"}, {}},
      {99, {"2025-07-21", "2025-07-22", "2025-07-22.000001"}, {"2025-07-20"}},
      {60, {"2025-07-21", "2025-07-22", "2025-07-22.000001"}, {"2025-07-20"}},
      // An older small file behind one that does not fit stays out: the window has no gaps.
      {59, {"2025-07-22", "2025-07-22.000001"}, {"2025-07-20", "2025-07-21"}},
      {10, {"2025-07-22.000001"}, {"2025-07-20", "2025-07-21", "2025-07-22"}},
      {9, {}, {"2025-07-20", "2025-07-21", "2025-07-22", "2025-07-22.000001"}},
  };
  const std::pair<const char*, size_t> files[] = {
      {"2025-07-22", 20}, {"2025-07-20", 40}, {"2025-07-22.000001", 10}, {"2025-07-21", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    for (const auto& [name, size] : files) WriteAll(Folder() / name, std::string(size, name[9]));
    std::vector<std::string> omitted = {"stale"};
    Zipped z = ZipLogs(tmp_.path(), &omitted, c.limit, [this] {
      std::ofstream(Folder() / "2025-07-22.000001", std::ios::app) << "later line";
    });
    ASSERT_TRUE(z.status.ok()) << z.status.message();
    EXPECT_EQ(omitted, c.omitted);
    std::vector<std::string> names;
    if (!c.carried.empty()) {
      for (const CentralEntry& e : Central(z.bytes)) names.push_back(e.name);
    }
    EXPECT_EQ(names, c.carried);
    for (const std::string& name : c.carried) {
      size_t size = 0;
      for (const auto& [n, s] : files) size = n == name ? s : size;
      EXPECT_EQ(EntryBytes(z.bytes, name.c_str()), std::string(size, name[9])) << name;
    }
  }
}

TEST_F(ZipLogsTest, MissingFolderIsReturned) {
  fs::remove_all(Folder());
  EXPECT_FALSE(ZipLogs(tmp_.path()).status.ok());
}

// An archive that takes no entries (its folder is gone, or it is closed) fails at once.
TEST_F(ZipLogsTest, AnArchiveThatIsNotOpenFailsBeforeAnyFileIsRead) {
  WriteAll(Folder() / "2025-07-24", "line\n");
  archive::ZipWriter unopened((tmp_.path() / "gone").string());
  archive::ZipWriter closed(tmp_.path().string());
  ASSERT_TRUE(closed.Close().ok());
  for (archive::ZipWriter* zip : {&unopened, &closed}) {
    std::vector<std::string> omitted = {"stale"};
    EXPECT_EQ(AddLogsToZipFile(*zip, &omitted).message(), "the archive could not be opened");
    EXPECT_EQ(omitted, std::vector<std::string>{"stale"});
  }
}

}  // namespace
}  // namespace pyra::logging
