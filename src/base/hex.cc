/*
 * Turns bytes into hex text and back, two digits a byte with the high half first.
 */
#include "base/hex.h"

namespace pyra {

namespace {

// The value of one digit, with -1 for anything else so that callers need only test the sign.
int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string HexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Without the unsigned type a byte from 0x80 up could be negative and index before kDigits.
    // 0xAF gives 10 and 15, so "af".
    auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 15];
  }
  return out;
}

Result<std::string> HexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return Error("encoding/hex: odd length hex string");
  std::string out(text.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = Nibble(text[2 * i]);
    int lo = Nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      // Names the first bad character of the pair.
      char c = hi < 0 ? text[2 * i] : text[2 * i + 1];
      return Error(std::string("encoding/hex: invalid byte: ") + c);
    }
    out[i] = static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace pyra
