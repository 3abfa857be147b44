#pragma once

#include <string>
#include <string_view>

namespace pyra::storage {

// Digests for request signing.
std::string Sha256Hex(std::string_view bytes);
std::string Md5(std::string_view bytes);                            // raw 16 bytes
std::string HmacSha1(std::string_view key, std::string_view data);  // raw 20 bytes

}  // namespace pyra::storage
