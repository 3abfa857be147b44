// The zip reader: the file entries of an archive in memory, bounded in size.
#include "archive/zip_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/in_memory_zip.h"

namespace pyra::archive {
namespace {

using pyra::testing::InMemoryArchive;
using pyra::testing::ZipEntries;

ZipEntries Pairs(const std::vector<ZipEntry>& entries) {
  ZipEntries out;
  for (const ZipEntry& e : entries) out.emplace_back(e.name, e.bytes);
  return out;
}

TEST(ZipReaderTest, FileEntriesInArchiveOrderWithoutFolders) {
  std::string big(100000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  const ZipEntries archived = {{"b.json", "{\"serial\":\"VUB-1\"}"},
                               {"sub/", ""},
                               {"sub/a.json", big},
                               {"empty", ""},
                               {"other/", ""}};
  auto read = ReadZipEntries(InMemoryArchive(archived), big.size());
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(Pairs(*read),
            (ZipEntries{{"b.json", "{\"serial\":\"VUB-1\"}"}, {"sub/a.json", big}, {"empty", ""}}));

  auto folders_only = ReadZipEntries(InMemoryArchive({{"only/", ""}}), 10);
  ASSERT_TRUE(folders_only.ok()) << folders_only.message();
  EXPECT_TRUE(folders_only->empty());

  // libzip reads no bytes at all as an archive without entries, as it does an empty file.
  auto nothing = ReadZipEntries("", 10);
  ASSERT_TRUE(nothing.ok()) << nothing.message();
  EXPECT_TRUE(nothing->empty());
}

TEST(ZipReaderTest, WhatIsNoArchiveOrTooLargeFails) {
  const std::string archive = InMemoryArchive({{"a", "0123456789"}, {"b", "01234567890"}});
  const struct {
    const char* name;
    std::string bytes;
    size_t max_entry_bytes;
    const char* error;  // the start of the message
  } cases[] = {
      {"text", "just some text, no archive", 100, "not a zip archive: "},
      {"cut short", archive.substr(0, archive.size() - 10), 100, "not a zip archive: "},
      // The second entry is one byte over; the first, at the limit, is not what fails.
      {"entry over the limit", archive, 10, "zip entry b: larger than 10 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = ReadZipEntries(c.bytes, c.max_entry_bytes);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message().rfind(c.error, 0), 0u) << read.message();
  }
  auto at_limit = ReadZipEntries(archive, 11);
  ASSERT_TRUE(at_limit.ok()) << at_limit.message();
  EXPECT_EQ(at_limit->size(), 2u);
}

}  // namespace
}  // namespace pyra::archive
