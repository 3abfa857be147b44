#include "encryption/encryption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/abort.h"
#include "base/base64.h"
#include "base/hex.h"
#include "storage/test_support.h"

namespace pyra::encryption {
namespace {

using pyra::testing::ReadAll;
using pyra::testing::TempDir;
using pyra::testing::WriteAll;

constexpr char kKey[] = "0123456789abcdef";

std::string Unhex(std::string_view hex) { return HexDecode(hex).value(); }

std::string AbortMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const Abort& a) {
    return a.what();
  }
  return "(no abort)";
}

TEST(EncryptTest, RoundTripsWithFreshVectorAndExactLength) {
  const std::string texts[] = {"",
                               "a",
                               std::string(15, 'x'),
                               std::string(16, 'y'),
                               std::string(17, 'z'),
                               std::string("\0\xff\n\x80", 4),
                               std::string(100000, 'q')};
  for (const std::string& plain : texts) {
    SCOPED_TRACE(plain.size());
    std::string a = encrypt(plain, kKey);
    std::string b = encrypt(plain, kKey);
    EXPECT_NE(a, b);
    EXPECT_EQ(decrypt(a, kKey), plain);
    EXPECT_EQ(decrypt(b, kKey), plain);
    auto raw = Base64Decode(a);
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(raw->size(), 16 + plain.size());
  }
  EXPECT_EQ(encrypt("", kKey).size(), 24u);
}

// In pieces of every size the envelope is encrypt's: base64 of the vector and the
// ciphertext, continuing across pieces, padded once at the end.
TEST(EncryptorTest, PiecesJoinToTheEnvelopeOfTheWhole) {
  std::string plain(100003, '\0');
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 131 + (i >> 7));
  const std::vector<size_t> cuts[] = {{}, {1}, {2, 2, 2}, {3}, {5, 16, 17}, {65536}, {99999}};
  for (const std::vector<size_t>& cut : cuts) {
    SCOPED_TRACE(cut.empty() ? 0 : cut.front());
    Encryptor sealer(kKey);
    std::string text;
    size_t at = 0, i = 0;
    while (at < plain.size()) {
      size_t n = cut.empty() ? plain.size() : std::min(cut[i++ % cut.size()], plain.size() - at);
      text += sealer.Update(std::string_view(plain).substr(at, n));
      at += n;
    }
    text += sealer.Update("");
    text += sealer.Finish();
    EXPECT_EQ(text.size(), encrypt(plain, kKey).size());
    EXPECT_EQ(decrypt(text, kKey), plain);
    EXPECT_THROW(sealer.Update("x"), Abort);
    EXPECT_THROW(sealer.Finish(), Abort);
  }
  Encryptor empty(kKey);
  std::string text = empty.Finish();
  EXPECT_EQ(text.size(), 24u);
  EXPECT_EQ(decrypt(text, kKey), "");
  EXPECT_THROW(Encryptor("short"), Abort);
}

// NIST SP 800-38A, F.3.13 (CFB128-AES128.Encrypt), first two blocks.
TEST(EncryptTest, PublishedVector) {
  std::string key = Unhex("2b7e151628aed2a6abf7158809cf4f3c");
  std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
  std::string plain = Unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  std::string cipher = Unhex("3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b");
  EXPECT_EQ(decrypt(Base64Encode(iv + cipher), key), plain);
  // And a cut one: CFB needs no whole block.
  EXPECT_EQ(decrypt(Base64Encode(iv + cipher.substr(0, 5)), key), plain.substr(0, 5));
}

TEST(DecryptTest, ShortAndBadTexts) {
  EXPECT_EQ(decrypt(Base64Encode(std::string(16, '\x07')), kKey), "");
  EXPECT_EQ(AbortMessage([] { decrypt(Base64Encode(std::string(15, '\x07')), kKey); }),
            "Text is too short");
  EXPECT_EQ(AbortMessage([] { decrypt("", kKey); }), "Text is too short");
  EXPECT_NE(AbortMessage([] { decrypt("not base64!", kKey); }), "(no abort)");
  EXPECT_NE(AbortMessage([] { decrypt(encrypt("x", kKey) + "\n", kKey); }), "(no abort)");
}

TEST(EncryptTest, KeyOfWrongLengthAborts) {
  for (std::string_view key :
       {std::string_view(""), std::string_view("short"), std::string_view("0123456789abcde"),
        std::string_view("0123456789abcdef0")}) {
    EXPECT_THROW(encrypt("x", key), Abort) << key;
    EXPECT_THROW(decrypt(encrypt("x", kKey), key), Abort) << key;
  }
}

// The stored format is what the standard command line writes and reads.
class CommandLineTest : public ::testing::Test {
 protected:
  // Runs the openssl command line on in → out; true on success.
  bool Openssl(bool decrypting, const std::string& iv, const std::string& in, std::string& out) {
    WriteAll(dir_.path() / "in", in);
    std::string cmd = "openssl enc " + std::string(decrypting ? "-d " : "") + "-aes-128-cfb -K " +
                      HexEncode(kKey) + " -iv " + HexEncode(iv) + " -in '" +
                      (dir_.path() / "in").string() + "' -out '" + (dir_.path() / "out").string() +
                      "'";
    if (std::system(cmd.c_str()) != 0) return false;
    out = ReadAll(dir_.path() / "out");
    return true;
  }
  TempDir dir_;
};

TEST_F(CommandLineTest, BothWays) {
  const std::string plain =
      "{\"Date\":\"2025-07-25T14:31:37.5+02:00\",\"Message\":\"\xc3\xa4 17 bytes+\"}";

  std::string ours = Base64Decode(encrypt(plain, kKey)).value();
  std::string theirs_plain;
  ASSERT_TRUE(Openssl(true, ours.substr(0, 16), ours.substr(16), theirs_plain));
  EXPECT_EQ(theirs_plain, plain);

  std::string iv = Unhex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  std::string theirs;
  ASSERT_TRUE(Openssl(false, iv, plain, theirs));
  EXPECT_EQ(theirs.size(), plain.size());
  EXPECT_EQ(decrypt(Base64Encode(iv + theirs), kKey), plain);
}

}  // namespace
}  // namespace pyra::encryption
