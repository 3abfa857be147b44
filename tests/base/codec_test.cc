/*
 * Checks the Base64 and hex codecs with fixed pairs, malformed text and round trips, testing ok()
 * on a decoded result before its value is read.
 */
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/hex.h"

namespace pyra {
namespace {

TEST(Base64Test, EncodesWithPadding) {
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    auto d = Base64Decode(c.encoded);
    ASSERT_TRUE(d.ok()) << c.encoded;
    EXPECT_EQ(*d, c.plain);
  }
}

// Bits left over after the last whole byte must be zero: Zg== is f, but Zh== leaves the spare bits
// 0001 and Zm9= leaves 01, so both are refused.
TEST(Base64Test, DecodeIsStrict) {
  const char* bad[] = {"Zg",   "Zg=",  "Zg===", "Z===", "Zm9v\n",   "Zm 9v",
                       "Zm-_", "Zh==", "Zm9=",  "=Zm9", "Zg==Zg==", "Zm9vYmFy!"};
  for (const char* s : bad) EXPECT_FALSE(Base64Decode(s).ok()) << s;
}

TEST(Base64Test, AllByteValuesRoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Since 37 leaves 1 when divided by 3, the lengths 0, 37, 74 up to 222 pass through all three
  // padding forms.
  for (size_t n = 0; n <= all.size(); n += 37) {
    std::string part = all.substr(0, n);
    auto d = Base64Decode(Base64Encode(part));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(*d, part);
  }
}

TEST(HexTest, EncodesAndDecodes) {
  EXPECT_EQ(HexEncode(std::string("\x10\x01\x2c\xff\x38", 5)), "10012cff38");
  auto d = HexDecode("10012CfF38");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, std::string("\x10\x01\x2c\xff\x38", 5));
  // An odd length fails, and so does a pair with only its second digit bad.
  EXPECT_FALSE(HexDecode("abc").ok());
  EXPECT_FALSE(HexDecode("zz").ok());
  EXPECT_FALSE(HexDecode("0g").ok());
}

}  // namespace
}  // namespace pyra
