/*
 * Converts between bytes and padded base64 text, three bytes to four characters. Both directions
 * share one alphabet, as the decode table is derived from it at compile time. Each sizes its
 * output up front and fills it by index, and each handles the last, possibly incomplete group
 * apart from the full ones.
 */
#include "base/base64.h"

#include <array>

namespace pyra {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its 6-bit value, or to -1 outside the alphabet. The padding sign also maps to -1,
// which is how padding in a wrong place gets refused.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view in) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.resize((in.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t i = 0, o = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  size_t rest = in.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: the single byte "M" (0x4D) gives 0x4D0000, whose first two
    // sextets are 19 and 16, hence "TQ==".
    uint32_t v = p[i] << 16;
    if (rest == 2) v |= p[i + 1] << 8;
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view in) {
  auto bad = [] { return Error("illegal base64 data"); };
  if (in.size() % 4 != 0) return bad();
  if (in.empty()) return std::string();
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t groups = in.size() / 4;
  // The text has at least 4 characters here, so looking at the last two is within bounds.
  int pad = p[in.size() - 1] == '=' ? (p[in.size() - 2] == '=' ? 2 : 1) : 0;
  std::string out(groups * 3 - static_cast<size_t>(pad), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Every group but the last holds four alphabet characters; any -1 makes the OR negative.
  for (size_t g = 0; g + 1 < groups; ++g, p += 4, o += 3) {
    int a = kDecode[p[0]], b = kDecode[p[1]], c = kDecode[p[2]], d = kDecode[p[3]];
    if ((a | b | c | d) < 0) return bad();
    uint32_t v = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
  }
  // The last group: padding only here, and the bits below the last byte must be zero so
  // that each text has exactly one decoding.
  int a = kDecode[p[0]], b = kDecode[p[1]];
  // Padded places count as zero, so that their -1 does not fail the test below.
  int c = pad == 2 ? 0 : kDecode[p[2]];
  int d = pad >= 1 ? 0 : kDecode[p[3]];
  if ((a | b | c | d) < 0) return bad();
  if (pad == 2 && p[2] != '=') return bad();
  uint32_t v = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
  // "TQ==" gives 0x4D0000 and passes; "TR==" gives 0x4D1000, whose leftover bits would be lost,
  // and is refused.
  if ((pad == 2 && (v & 0xFFFF) != 0) || (pad == 1 && (v & 0xFF) != 0)) return bad();
  o[0] = static_cast<unsigned char>(v >> 16);
  if (pad < 2) o[1] = static_cast<unsigned char>(v >> 8);
  if (pad < 1) o[2] = static_cast<unsigned char>(v);
  return out;
}

}  // namespace pyra
