/*
 * Builds the encoded text byte by byte in one shared loop; the two public functions differ only in
 * whether "/" passes through.
 */
#include "net/percent_encoding.h"

namespace pyra::net {

namespace {

std::string encode(std::string_view text, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  // Unsigned, so a byte from 0x80 up cannot turn into a negative index into kHex.
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || (keep_slash && c == '/');
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // High half first: 0xC3 gives 12 and 3, so "%C3".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string PercentEncode(std::string_view text) { return encode(text, false); }

std::string PercentEncodePath(std::string_view text) { return encode(text, true); }

}  // namespace pyra::net
