#pragma once

#include <memory>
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

// encrypt in pieces, for data too large to hold at once: the texts of the Update calls and
// of Finish, joined in order, are the envelope that encrypt gives for the pieces joined.
// The constructor throws as encrypt does for the key and the random source; an Update or a
// Finish after Finish throws pyra::Abort.
class Encryptor {
 public:
  explicit Encryptor(std::string_view key);
  ~Encryptor();
  Encryptor(const Encryptor&) = delete;
  Encryptor& operator=(const Encryptor&) = delete;

  // The envelope text of the next piece (a few bytes of it may come with a later call).
  std::string Update(std::string_view plaintext);
  // The rest of the envelope text, with the base64 padding.
  std::string Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pyra::encryption
