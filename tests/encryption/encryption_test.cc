#include "encryption/encryption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// The plaintext or, for a failure, the error's text after "error: ".
std::string Decrypted(std::string_view text, std::string_view key = kKey) {
  auto plain = decrypt(text, key);
  return plain.ok() ? *plain : "error: " + plain.message();
}

std::string Encrypted(std::string_view plain) { return encrypt(plain, kKey).value(); }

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
    std::string a = Encrypted(plain);
    std::string b = Encrypted(plain);
    EXPECT_NE(a, b);
    EXPECT_EQ(Decrypted(a), plain);
    EXPECT_EQ(Decrypted(b), plain);
    auto raw = Base64Decode(a);
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(raw->size(), 16 + plain.size());
  }
  EXPECT_EQ(Encrypted("").size(), 24u);
}

// In pieces of every size the envelope is encrypt's: base64 of the vector and the
// ciphertext, continuing across pieces, padded once at the end.
TEST(EncryptorTest, PiecesJoinToTheEnvelopeOfTheWhole) {
  std::string plain(100003, '\0');
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 131 + (i >> 7));
  const std::vector<size_t> cuts[] = {{}, {1}, {2, 2, 2}, {3}, {5, 16, 17}, {65536}, {99999}};
  for (const std::vector<size_t>& cut : cuts) {
    SCOPED_TRACE(cut.empty() ? 0 : cut.front());
    auto made = Encryptor::New(kKey);
    ASSERT_TRUE(made.ok()) << made.message();
    Encryptor& sealer = *made;
    std::string text;
    size_t at = 0, i = 0;
    while (at < plain.size()) {
      size_t n = cut.empty() ? plain.size() : std::min(cut[i++ % cut.size()], plain.size() - at);
      text += sealer.Update(std::string_view(plain).substr(at, n)).value();
      at += n;
    }
    text += sealer.Update("").value();
    text += sealer.Finish();
    EXPECT_EQ(text.size(), Encrypted(plain).size());
    EXPECT_EQ(Decrypted(text), plain);
    // Using a finished encryption is a fault of the caller.
    EXPECT_THROW((void)sealer.Update("x"), Abort);
    EXPECT_THROW(sealer.Finish(), Abort);
  }
  std::string text = Encryptor::New(kKey).value().Finish();
  EXPECT_EQ(text.size(), 24u);
  EXPECT_EQ(Decrypted(text), "");
}

// NIST SP 800-38A, F.3.13 (CFB128-AES128.Encrypt), first two blocks.
TEST(EncryptTest, PublishedVector) {
  std::string key = Unhex("2b7e151628aed2a6abf7158809cf4f3c");
  std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
  std::string plain = Unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  std::string cipher = Unhex("3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b");
  EXPECT_EQ(Decrypted(Base64Encode(iv + cipher), key), plain);
  // And a cut one: CFB needs no whole block.
  EXPECT_EQ(Decrypted(Base64Encode(iv + cipher.substr(0, 5)), key), plain.substr(0, 5));
}

TEST(DecryptTest, ShortAndBadTexts) {
  EXPECT_EQ(Decrypted(Base64Encode(std::string(16, '\x07'))), "");
  EXPECT_EQ(Decrypted(Base64Encode(std::string(15, '\x07'))), "error: Text is too short");
  EXPECT_EQ(Decrypted(""), "error: Text is too short");
  // Not base64: the decoding's own text.
  for (const std::string& text : {std::string("not base64!"), Encrypted("x") + "\n"}) {
    SCOPED_TRACE(text);
    auto decoded = Base64Decode(text);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(Decrypted(text), "error: " + decoded.message());
  }
}

TEST(EncryptTest, KeyOfWrongLengthIsTheError) {
  for (std::string_view key :
       {std::string_view(""), std::string_view("short"), std::string_view("0123456789abcde"),
        std::string_view("0123456789abcdef0")}) {
    SCOPED_TRACE(key);
    const std::string want = "invalid AES key size " + std::to_string(key.size());
    auto sealed = encrypt("x", key);
    ASSERT_FALSE(sealed.ok());
    EXPECT_EQ(sealed.message(), want);
    EXPECT_EQ(Decrypted(Encrypted("x"), key), "error: " + want);
    // Before the text is looked at.
    EXPECT_EQ(Decrypted("not base64!", key), "error: " + want);
    auto sealer = Encryptor::New(key);
    ASSERT_FALSE(sealer.ok());
    EXPECT_EQ(sealer.message(), want);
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

  std::string ours = Base64Decode(Encrypted(plain)).value();
  std::string theirs_plain;
  ASSERT_TRUE(Openssl(true, ours.substr(0, 16), ours.substr(16), theirs_plain));
  EXPECT_EQ(theirs_plain, plain);

  std::string iv = Unhex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  std::string theirs;
  ASSERT_TRUE(Openssl(false, iv, plain, theirs));
  EXPECT_EQ(theirs.size(), plain.size());
  EXPECT_EQ(Decrypted(Base64Encode(iv + theirs)), plain);
}

// Texts longer than the pieces encrypt works in, cut at and beside their ends: the command
// line reads each back whole, and decrypt gives it back.
TEST_F(CommandLineTest, LongTextsEitherWay) {
  constexpr size_t kMiB = size_t{1} << 20;
  for (size_t n : {kMiB - 1, kMiB, kMiB + 1, 2 * kMiB + 17}) {
    SCOPED_TRACE(n);
    std::string plain(n, '\0');
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<char>(i * 167 + (i >> 11));
    const std::string text = Encrypted(plain);
    std::string ours = Base64Decode(text).value();
    ASSERT_EQ(ours.size(), 16 + n);
    std::string theirs_plain;
    ASSERT_TRUE(Openssl(true, ours.substr(0, 16), ours.substr(16), theirs_plain));
    EXPECT_TRUE(theirs_plain == plain);
    EXPECT_TRUE(Decrypted(text) == plain);
  }
}

}  // namespace
}  // namespace pyra::encryption
