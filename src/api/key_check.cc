#include "api/key_check.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <string>

namespace pyra::api {

namespace {

using Digest = std::array<uint8_t, 32>;

constexpr std::string_view kScheme = "Bearer";

Result<Digest> sha256(std::string_view text) {
  Digest d{};
  unsigned int n = 0;
  if (EVP_Digest(text.data(), text.size(), d.data(), &n, EVP_sha256(), nullptr) != 1 ||
      n != d.size()) {
    return Error(std::string(kDigestFailed));
  }
  return d;
}

}  // namespace

Result<Guard> APIKeyCheck(std::string_view api_key) {
  Result<Digest> want = sha256(api_key);
  if (!want.ok()) return want.error();
  return Guard([want = *want](Request& req) -> std::optional<Response> {
    std::string_view value = req.Get("Authorization");
    if (value.size() <= kScheme.size() + 1 || value.substr(0, kScheme.size()) != kScheme) {
      return ErrorAnswer(kBadKey, 401);
    }
    // The character after the scheme is skipped whatever it is, not only a blank: front ends
    // in use send "Bearer:" and the key as well.
    std::string_view key = value.substr(kScheme.size() + 1);
    // A digest that cannot be made must never compare equal to the configured one.
    Result<Digest> got = sha256(key);
    if (!got.ok()) return ErrorAnswer(got.message());
    uint8_t diff = 0;
    for (size_t i = 0; i < want.size(); ++i) diff |= want[i] ^ (*got)[i];
    if (diff != 0) return ErrorAnswer(kBadKey, 401);
    req.locals.emplace_back("token", key);
    return std::nullopt;
  });
}

}  // namespace pyra::api
