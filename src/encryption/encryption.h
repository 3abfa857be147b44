#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pyra::encryption {

// The envelope of everything stored encrypted: base64 (standard alphabet, padded) of a
// fresh 16-byte initialisation vector followed by the AES-CFB128 ciphertext, which is as
// long as the plaintext. The key's bytes are the AES key (16 bytes: AES-128).

// A key of an invalid AES length, a failing random source or a failing cipher is the error.
Result<std::string> encrypt(std::string_view plaintext, std::string_view key);
// Text that is not base64 is the error of its decoding, decoded data under 16 bytes the
// error "Text is too short"; the key and the cipher fail as for encrypt. A wrong key is not
// detected: the bytes are then noise.
Result<std::string> decrypt(std::string_view text, std::string_view key);

// encrypt in pieces, for data too large to hold at once: the texts of the Update calls and
// of Finish, joined in order, are the envelope that encrypt gives for the pieces joined.
// New fails as encrypt does for the key and the random source. An Update or a Finish after
// Finish is a fault of the caller and throws pyra::Abort.
class Encryptor {
 public:
  static Result<Encryptor> New(std::string_view key);
  ~Encryptor();
  Encryptor(Encryptor&&) noexcept;
  Encryptor& operator=(Encryptor&&) noexcept;

  // The envelope text of the next piece (a few bytes of it may come with a later call).
  Result<std::string> Update(std::string_view plaintext);
  // The rest of the envelope text, with the base64 padding.
  std::string Finish();

 private:
  struct State;
  explicit Encryptor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace pyra::encryption
