#include "net/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace pyra::net {
namespace {

// Expected values worked by hand from RFC 3986 (section 2): unreserved characters stay,
// every other byte is %XX in upper-case hex.
TEST(PercentEncodingTest, EncodesEveryByteButTheUnreservedOnes) {
  struct Case {
    std::string text;
    const char* encoded;
    const char* path;  // PercentEncodePath
  };
  const Case cases[] = {
      {"", "", ""},
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b", "a%20b"},
      {"visits\\abc", "visits%5Cabc", "visits%5Cabc"},
      {"a/b", "a%2Fb", "a/b"},
      {"10115,DE&x=#1", "10115%2CDE%26x%3D%231", "10115%2CDE%26x%3D%231"},
      {"100%", "100%25", "100%25"},
      {"+", "%2B", "%2B"},
      {"\xC3\xA4", "%C3%A4", "%C3%A4"},  // a UTF-8 letter, byte by byte
      {std::string("\0\x1F\x7F\xFF", 4), "%00%1F%7F%FF", "%00%1F%7F%FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PercentEncode(c.text), c.encoded);
    EXPECT_EQ(PercentEncodePath(c.text), c.path);
  }
}

}  // namespace
}  // namespace pyra::net
