#pragma once

#include <string>
#include <string_view>

namespace pyra::encryption {

// The envelope of everything stored encrypted: base64 (standard alphabet, padded) of a
// fresh 16-byte initialisation vector followed by the AES-CFB128 ciphertext, which is as
// long as the plaintext. The key's bytes are the AES key (16 bytes: AES-128).

// A key of an invalid AES length or a failing random source throws pyra::Abort.
std::string encrypt(std::string_view plaintext, std::string_view key);
// Text that is not base64 throws pyra::Abort, decoded data under 16 bytes throws
// pyra::Abort("Text is too short"). A wrong key is not detected: the bytes are then noise.
std::string decrypt(std::string_view text, std::string_view key);

}  // namespace pyra::encryption
