#include "base/embedded.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace pyra {
namespace {

TEST(EmbeddedTest, FilesMatchTheDataFolder) {
  auto names = EmbeddedFiles("gli2012");
  ASSERT_EQ(names.size(), 10u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (auto name : names) {
    auto data = EmbeddedFile(name);
    ASSERT_TRUE(data.has_value()) << name;
    std::ifstream in(std::string(PYRA_SOURCE_DIR) + "/data/" + std::string(name), std::ios::binary);
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(*data, want.str()) << name;
    EXPECT_EQ(data->data()[data->size()], '\0');  // usable as a C string
  }
}

TEST(EmbeddedTest, UnknownNamesAreAbsent) {
  EXPECT_FALSE(EmbeddedFile("gli2012/nothing.json").has_value());
  EXPECT_FALSE(EmbeddedFile("gli2012").has_value());
  EXPECT_TRUE(EmbeddedFiles("nothing").empty());
  // A folder name is matched whole, not as a prefix of another folder.
  EXPECT_TRUE(EmbeddedFiles("gli").empty());
}

}  // namespace
}  // namespace pyra
