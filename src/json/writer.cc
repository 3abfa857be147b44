#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace pyra::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t Utf8Length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n = s.size() - i;
  auto cont = [&](size_t k) { return (b(i + k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < s.size();) {
    // Eight plain ASCII bytes at a time: none below 0x20, none of '"' '\\', none >= 0x80.
    while (i + 8 <= s.size()) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
      uint64_t quote = w ^ (kOnes * '"'), slash = w ^ (kOnes * '\\');
      uint64_t special = ((w - kOnes * 0x20) | (quote - kOnes) | (slash - kOnes) | w) & kHigh;
      if (special) break;
      i += 8;
    }
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t n = Utf8Length(s, i);
      if (n != 0) {
        i += n;
        continue;
      }
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out += "\\ufffd";  // a byte that is not valid UTF-8
        }
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendNumber(std::string& out, double v) {
  char buf[48];
  char* p = buf;
  // Whole numbers (sample times, counts) are the common case and print as integers.
  if (v == std::trunc(v) && std::fabs(v) < 9007199254740992.0) {
    if (v == 0 && std::signbit(v)) *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, static_cast<int64_t>(v)).ptr;
    out.append(buf, p);
    return;
  }
  // The shortest digits that read back as v: v = significand * 10^exponent. (The fixed
  // form of to_chars would print every binary digit: 123456789012345683968.)
  auto dec = fmt::detail::dragonbox::to_decimal(v);
  char digits[24];
  const int n =
      static_cast<int>(std::to_chars(digits, digits + sizeof digits, dec.significand).ptr - digits);
  const int lead = dec.exponent + n - 1;  // decimal exponent of the first digit
  if (v < 0) *p++ = '-';
  double a = std::fabs(v);
  if (a < 1e-6 || a >= 1e21) {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      p = std::copy(digits + 1, digits + n, p);
    }
    *p++ = 'e';
    *p++ = lead < 0 ? '-' : '+';
    int e = lead < 0 ? -lead : lead;
    if (e < 10) *p++ = '0';
    p = std::to_chars(p, buf + sizeof buf, e).ptr;
    out.append(buf, p);
    return;
  }
  out.append(buf, p);
  if (dec.exponent >= 0) {  // below 1e21: at most 21 digits
    out.append(digits, static_cast<size_t>(n));
    out.append(static_cast<size_t>(dec.exponent), '0');
  } else if (lead >= 0) {
    out.append(digits, static_cast<size_t>(lead + 1));
    out.push_back('.');
    out.append(digits + lead + 1, static_cast<size_t>(n - lead - 1));
  } else {  // from 1e-6: at most five zeros after the point
    out.append(static_cast<size_t>(1 - lead), '0');
    out[out.size() + lead] = '.';
    out.append(digits, static_cast<size_t>(n));
  }
}

void AppendTime(std::string& out, const Time& t) {
  out.push_back('"');
  out += FormatRfc3339(t);
  out.push_back('"');
}

}  // namespace pyra::json
