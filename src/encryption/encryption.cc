#include "encryption/encryption.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "base/abort.h"
#include "base/base64.h"

namespace pyra::encryption {

namespace {

constexpr size_t kIvSize = 16;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

const EVP_CIPHER* cipherFor(std::string_view key) {
  switch (key.size()) {
    case 16: return EVP_aes_128_cfb128();
    case 24: return EVP_aes_192_cfb128();
    case 32: return EVP_aes_256_cfb128();
    default: throw Abort(fmt::format("invalid AES key size {}", key.size()));
  }
}

// CFB runs as a stream: the output is exactly as long as the input, with nothing to finish.
void crypt(bool encrypting, std::string_view key, const unsigned char* iv, std::string_view in,
           char* out) {
  const EVP_CIPHER* cipher = cipherFor(key);
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr,
                                reinterpret_cast<const unsigned char*>(key.data()), iv,
                                encrypting ? 1 : 0) != 1) {
    throw Abort("cannot set up the AES cipher");
  }
  constexpr size_t kChunk = size_t{1} << 30;  // the cipher counts lengths in int
  size_t done = 0;
  while (done < in.size()) {
    size_t n = std::min(kChunk, in.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out + done), &written,
                         reinterpret_cast<const unsigned char*>(in.data() + done),
                         static_cast<int>(n)) != 1 ||
        static_cast<size_t>(written) != n) {
      throw Abort("AES cipher failed");
    }
    done += n;
  }
}

}  // namespace

std::string encrypt(std::string_view plaintext, std::string_view key) {
  cipherFor(key);
  std::string envelope(kIvSize + plaintext.size(), '\0');
  auto* iv = reinterpret_cast<unsigned char*>(envelope.data());
  if (RAND_bytes(iv, static_cast<int>(kIvSize)) != 1) throw Abort("secure random source failed");
  crypt(true, key, iv, plaintext, envelope.data() + kIvSize);
  return Base64Encode(envelope);
}

std::string decrypt(std::string_view text, std::string_view key) {
  cipherFor(key);
  auto data = Base64Decode(text);
  if (!data.ok()) throw Abort(data.message());
  if (data->size() < kIvSize) throw Abort("Text is too short");
  std::string_view body = std::string_view(*data).substr(kIvSize);
  std::string plaintext(body.size(), '\0');
  crypt(false, key, reinterpret_cast<const unsigned char*>(data->data()), body, plaintext.data());
  return plaintext;
}

}  // namespace pyra::encryption
