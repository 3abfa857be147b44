/*
 * Makes random UUIDs and checks the form of given ones; both public checks share one scan that
 * differs only in whether capitals pass.
 */
#include "base/uuid.h"

#include <openssl/rand.h>

#include "base/abort.h"
#include "base/hex.h"
#include "base/strings.h"

namespace pyra {

std::string NewUuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) Panic("secure random source failed");
  b[6] = (b[6] & 0x0F) | 0x40;  // version 4
  b[8] = (b[8] & 0x3F) | 0x80;  // RFC 4122 variant
  std::string h = HexEncode(std::string_view(reinterpret_cast<char*>(b), sizeof b));
  // The 32 hex digits are cut at 8, 12, 16 and 20; the version and variant digits open the third
  // and fourth groups.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

namespace {

// Checks only the form: version and variant bits are not looked at, so a UUID of all zeros passes.
bool UuidForm(std::string_view s, bool lower_only) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
      continue;
    }
    bool digit = c >= '0' && c <= '9';
    bool lower = c >= 'a' && c <= 'f';
    bool upper = c >= 'A' && c <= 'F';
    if (!(digit || lower || (upper && !lower_only))) return false;
  }
  return true;
}

}  // namespace

bool IsUuid(std::string_view s) { return UuidForm(s, false); }
bool IsLowerUuid(std::string_view s) { return UuidForm(s, true); }

std::string CanonicalUuid(std::string_view s) { return IsUuid(s) ? ToLower(s) : std::string(s); }

}  // namespace pyra
