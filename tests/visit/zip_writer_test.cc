// The zip writer: entries set aside in a spool file and the archive written to a file,
// to the byte the archive an in-memory build of the same entries gives.
#include "archive/zip_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive/in_memory_zip.h"
#include "storage/failing_file_system.h"
#include "storage/test_support.h"
#include "visit/service.h"

namespace pyra::visit::testing {
namespace {

namespace fs = std::filesystem;
using archive::ZipWriter;
using Entries = pyra::testing::ZipEntries;
using pyra::testing::InMemoryArchive;

std::string ReadBack(const ZipWriter& zip, size_t* pieces = nullptr) {
  std::string out;
  Status s = zip.ReadBack([&](std::string_view piece) {
    EXPECT_LE(piece.size(), size_t{1} << 20);
    out.append(piece);
    if (pieces != nullptr) ++*pieces;
    return Status();
  });
  EXPECT_TRUE(s.ok()) << s.message();
  return out;
}

std::string Noise(size_t n) {
  std::string out(n, '\0');
  uint32_t x = 12345;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

TEST(ZipWriterTest, TheArchiveIsByteForByteTheInMemoryOne) {
  const Entries cases[] = {
      {{"a", "x"}},
      {{"2025-07-24", std::string(50000, 'a')},
       {"fileTree.txt", "quenmarot\n  zuno-pyra-local"},
       {"empty", ""},
       {"original.zip", std::string("PK\x03\x04\x00\xff", 6)},
       {"9f000000-0000-4000-8000-000000000000.json", Noise(300000)},
       {"description.md", "# T\n\nD"}},
  };
  pyra::testing::TempDir work;
  for (const Entries& entries : cases) {
    ZipWriter zip(work.str());
    for (const auto& [name, bytes] : entries) {
      ASSERT_TRUE(zip.Create(name).ok());
      ASSERT_TRUE(zip.Write(bytes).ok());
    }
    ASSERT_TRUE(zip.Close().ok());
    std::string expected = InMemoryArchive(entries);
    std::string got = ReadBack(zip);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    for (const auto& [name, bytes] : entries) {
      EXPECT_EQ(Shell("unzip -p '" + zip.path() + "' '" + name + "'"), bytes) << name;
    }
  }
}

// Its files are this user's only while it builds, and gone with it.
TEST(ZipWriterTest, WorkFilesArePrivateAndRemovedAfterwards) {
  pyra::testing::TempDir work;
  {
    ZipWriter zip(work.str());
    ASSERT_TRUE(zip.Create("big").ok());
    ASSERT_TRUE(zip.Write(Noise(3 << 20)).ok());
    std::vector<fs::path> files(fs::directory_iterator(work.path()), fs::directory_iterator());
    EXPECT_EQ(files.size(), 2u);  // the archive and the spool
    for (const fs::path& f : files) {
      struct stat st {};
      ASSERT_EQ(::stat(f.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    ASSERT_TRUE(zip.Close().ok());
    size_t pieces = 0;
    EXPECT_EQ(ReadBack(zip, &pieces).size(), fs::file_size(zip.path()));
    EXPECT_GE(pieces, 3u);
    EXPECT_EQ(Shell("unzip -p '" + zip.path() + "' big"), Noise(3 << 20));
  }
  EXPECT_TRUE(fs::is_empty(work.path()));
}

// A write that fails half-way (a full disk) leaves its entry out; the entries after it are
// read from their own bytes, not from what the failed one left in the spool.
TEST(ZipWriterTest, AFailedWriteLeavesItsEntryOutAndTheRestWhole) {
  const struct {
    const char* name;
    size_t failing;  // the index of the entry whose write fails
  } cases[] = {{"first entry", 0}, {"middle entry", 1}, {"last entry", 3}};
  const Entries entries = {{"a", Noise(70000)},
                           {"b.json", std::string(40000, 'b')},
                           {"c", "tail of the archive"},
                           {"description.md", "# T\n\nD"}};
  pyra::testing::TempDir work;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pyra::testing::FailingFileSystem disk;
    ZipWriter zip(work.str(), disk);
    Entries kept;
    for (size_t i = 0; i < entries.size(); ++i) {
      ASSERT_TRUE(zip.Create(entries[i].first).ok());
      if (i == c.failing) disk.FailNext("Write");
      Status s = zip.Write(entries[i].second);
      EXPECT_EQ(s.ok(), i != c.failing) << s.message();
      if (s.ok()) kept.push_back(entries[i]);
    }
    ASSERT_TRUE(disk.Failed());
    ASSERT_TRUE(zip.Close().ok());
    EXPECT_TRUE(ReadBack(zip) == InMemoryArchive(kept));
    std::string listing;
    for (const auto& [name, bytes] : kept) {
      listing += name + "\n";
      EXPECT_EQ(Shell("unzip -p '" + zip.path() + "' '" + name + "'"), bytes) << name;
    }
    EXPECT_EQ(Shell("unzip -Z1 '" + zip.path() + "'"), listing);
  }
}

// A spool that cannot be cut back cannot be trusted: the package fails as a whole.
TEST(ZipWriterTest, ASpoolThatCannotBeCutBackFailsTheArchive) {
  pyra::testing::TempDir work;
  pyra::testing::FailingFileSystem disk;
  ZipWriter zip(work.str(), disk);
  ASSERT_TRUE(zip.Create("a").ok());
  ASSERT_TRUE(zip.Write("first").ok());
  ASSERT_TRUE(zip.Create("b").ok());
  disk.FailNext("Write");
  disk.FailNext("Truncate");
  EXPECT_FALSE(zip.Write(std::string(1000, 'b')).ok());
  EXPECT_FALSE(zip.Create("c").ok());
  Status closed = zip.Close();
  ASSERT_FALSE(closed.ok());
  EXPECT_NE(closed.message().find("cannot be cut back"), std::string::npos) << closed.message();
  EXPECT_FALSE(zip.ReadBack([](std::string_view) { return Status(); }).ok());
}

// Every entry left out: still the archive without entries.
TEST(ZipWriterTest, OnlyFailedEntriesGiveTheEmptyArchive) {
  pyra::testing::TempDir work;
  pyra::testing::FailingFileSystem disk;
  ZipWriter zip(work.str(), disk);
  ASSERT_TRUE(zip.Create("a").ok());
  disk.FailNext("Write");
  EXPECT_FALSE(zip.Write("lost").ok());
  ASSERT_TRUE(zip.Close().ok());
  EXPECT_EQ(ReadBack(zip), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(ZipWriterTest, EmptyArchiveRefusedNamesAndMisuse) {
  pyra::testing::TempDir work;
  ZipWriter zip(work.str());
  EXPECT_FALSE(zip.Write("no entry").ok());
  EXPECT_FALSE(zip.ReadBack([](std::string_view) { return Status(); }).ok());
  for (const char* name : {"", "a/b", "a\\b"}) EXPECT_FALSE(zip.Create(name).ok()) << name;
  ASSERT_TRUE(zip.Close().ok());
  EXPECT_EQ(ReadBack(zip), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_FALSE(zip.Create("late").ok());
  EXPECT_FALSE(zip.Close().ok());

  ZipWriter nowhere((work.path() / "missing").string());
  EXPECT_FALSE(nowhere.Create("a").ok());
  Status closed = nowhere.Close();
  EXPECT_NE(closed.message().find("missing"), std::string::npos) << closed.message();
}

}  // namespace
}  // namespace pyra::visit::testing
