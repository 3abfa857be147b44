#include "encryption/encryption.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "base/base64.h"
#include "base/check.h"

namespace pyra::encryption {

namespace {

constexpr size_t kIvSize = 16;
constexpr char kRandomFailed[] = "secure random source failed";

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

Result<const EVP_CIPHER*> cipherFor(std::string_view key) {
  switch (key.size()) {
    case 16: return EVP_aes_128_cfb128();
    case 24: return EVP_aes_192_cfb128();
    case 32: return EVP_aes_256_cfb128();
    default: return Error(fmt::format("invalid AES key size {}", key.size()));
  }
}

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

Result<Ctx> newCipher(bool encrypting, std::string_view key, const unsigned char* iv) {
  auto cipher = cipherFor(key);
  if (!cipher.ok()) return cipher.error();
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), *cipher, nullptr,
                                reinterpret_cast<const unsigned char*>(key.data()), iv,
                                encrypting ? 1 : 0) != 1) {
    return Error("cannot set up the AES cipher");
  }
  return ctx;
}

// CFB runs as a stream: the output is exactly as long as the input, with nothing to finish.
Status cryptWith(EVP_CIPHER_CTX* ctx, std::string_view in, char* out) {
  constexpr size_t kChunk = size_t{1} << 30;  // the cipher counts lengths in int
  size_t done = 0;
  while (done < in.size()) {
    size_t n = std::min(kChunk, in.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out + done), &written,
                         reinterpret_cast<const unsigned char*>(in.data() + done),
                         static_cast<int>(n)) != 1 ||
        static_cast<size_t>(written) != n) {
      return Error("AES cipher failed");
    }
    done += n;
  }
  return Status();
}

Status crypt(bool encrypting, std::string_view key, const unsigned char* iv, std::string_view in,
             char* out) {
  auto ctx = newCipher(encrypting, key, iv);
  if (!ctx.ok()) return ctx.error();
  return cryptWith(ctx->get(), in, out);
}

}  // namespace

Result<std::string> encrypt(std::string_view plaintext, std::string_view key) {
  // In pieces straight into the text: the ciphertext of a large plaintext is never held whole
  // beside it.
  constexpr size_t kPiece = size_t{1} << 20;
  auto sealer = Encryptor::New(key);
  if (!sealer.ok()) return sealer.error();
  std::string text;
  text.reserve((kIvSize + plaintext.size() + 2) / 3 * 4);
  for (size_t done = 0; done < plaintext.size(); done += kPiece) {
    auto piece = sealer->Update(plaintext.substr(done, kPiece));
    if (!piece.ok()) return piece.error();
    text += *piece;
  }
  text += sealer->Finish();
  return text;
}

Result<std::string> decrypt(std::string_view text, std::string_view key) {
  PYRA_RETURN_IF_ERROR(cipherFor(key));
  auto data = Base64Decode(text);
  if (!data.ok()) return data.error();
  if (data->size() < kIvSize) return Error("Text is too short");
  // The initialisation vector taken off, the rest deciphered where it lies: a large text is
  // held once as ciphertext and plaintext, not twice.
  unsigned char iv[kIvSize];
  std::memcpy(iv, data->data(), kIvSize);
  std::string& plaintext = *data;
  plaintext.erase(0, kIvSize);
  PYRA_RETURN_IF_ERROR(crypt(false, key, iv, plaintext, plaintext.data()));
  return std::move(plaintext);
}

struct Encryptor::State {
  Ctx ctx;
  std::string carry;  // envelope bytes not yet encoded: base64 takes them three at a time
  bool finished = false;
};

Result<Encryptor> Encryptor::New(std::string_view key) {
  PYRA_RETURN_IF_ERROR(cipherFor(key));
  unsigned char iv[kIvSize];
  if (RAND_bytes(iv, static_cast<int>(kIvSize)) != 1) return Error(kRandomFailed);
  auto ctx = newCipher(true, key, iv);
  if (!ctx.ok()) return ctx.error();
  auto state = std::make_unique<State>();
  state->ctx = std::move(*ctx);
  state->carry.assign(reinterpret_cast<const char*>(iv), kIvSize);
  return Encryptor(std::move(state));
}

Encryptor::Encryptor(std::unique_ptr<State> state) : state_(std::move(state)) {}
Encryptor::~Encryptor() = default;
Encryptor::Encryptor(Encryptor&&) noexcept = default;
Encryptor& Encryptor::operator=(Encryptor&&) noexcept = default;

Result<std::string> Encryptor::Update(std::string_view plaintext) {
  // A broken invariant: callers encrypt nothing after Finish.
  PYRA_CHECK(!state_->finished, "the encryption is finished");
  std::string& carry = state_->carry;
  const size_t kept = carry.size();
  carry.resize(kept + plaintext.size());
  PYRA_RETURN_IF_ERROR(cryptWith(state_->ctx.get(), plaintext, carry.data() + kept));
  const size_t whole = carry.size() - carry.size() % 3;
  std::string text = Base64Encode(std::string_view(carry).substr(0, whole));
  carry.erase(0, whole);
  return text;
}

std::string Encryptor::Finish() {
  // A broken invariant: callers finish an encryption once.
  PYRA_CHECK(!state_->finished, "the encryption is finished");
  state_->finished = true;
  std::string text = Base64Encode(state_->carry);
  state_->carry.clear();
  return text;
}

}  // namespace pyra::encryption
