// An archive of known entries against the bytes the service's writer gave for them when they
// were kept (and extracted with unzip): a change that moves a byte of the archives the service
// hands out shows here.
#include <gtest/gtest.h>

#include <string>

#include "archive/in_memory_zip.h"
#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "storage/test_support.h"

namespace pyra::archive {
namespace {

using pyra::testing::ReadAll;

pyra::testing::ZipEntries KnownEntries() {
  std::string json;
  for (int i = 0; i < 40; ++i) {
    json +=
        "{\"time\":" + std::to_string(i * 125) + ",\"value\":0." + std::to_string(i % 7) + "},\n";
  }
  return {{"fileTree.txt", "quenmarot\n  zuno-pyra-local\n"},
          {"empty", ""},
          {"a.json", json},
          {"description.md", "# T\n\nD"}};
}

const std::string kKnown = std::string(PYRA_SOURCE_DIR) + "/tests/archive/golden/four_entries.zip";

TEST(ZipGoldenTest, TheWriterGivesTheKnownArchiveToTheByte) {
  const std::string known = ReadAll(kKnown);
  ASSERT_EQ(known.size(), 633u);
  pyra::testing::TempDir work;
  ZipWriter zip(work.str());
  for (const auto& [name, bytes] : KnownEntries()) {
    ASSERT_TRUE(zip.Create(name).ok());
    ASSERT_TRUE(zip.Write(bytes).ok());
  }
  ASSERT_TRUE(zip.Close().ok());
  std::string written;
  Status read = zip.ReadBack([&](std::string_view piece) {
    written.append(piece);
    return Status();
  });
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(written.size(), known.size());
  EXPECT_TRUE(written == known);
}

TEST(ZipGoldenTest, TheReaderGivesTheKnownEntries) {
  auto read = ReadZipEntries(ReadAll(kKnown), 1 << 20);
  ASSERT_TRUE(read.ok()) << read.message();
  pyra::testing::ZipEntries got;
  for (const ZipEntry& e : *read) got.emplace_back(e.name, e.bytes);
  EXPECT_EQ(got, KnownEntries());
}

}  // namespace
}  // namespace pyra::archive
