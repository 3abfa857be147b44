/*
 * Converts visit documents between their JSON and the form they are stored in. One switch,
 * encrypted(), is asked anew by each function, so writing, size calculation, reading and error
 * texts agree only while the storage provider's kind stays the same. PutAtRest writes through
 * AtRest, or seals piece by piece when the provider is a local one; FromRest reverses both.
 */
#include "visit/at_rest.h"

#include <fmt/format.h>

#include <utility>

#include "cfg/config.h"
#include "encryption/encryption.h"
#include "storage/local_storage.h"

namespace pyra::visit {

namespace {

// The initialisation vector before the ciphertext of an encrypted object.
constexpr size_t kIvBytes = 16;
// How much of the JSON is encrypted at a time on its way into the local folder.
constexpr size_t kPiece = size_t{1} << 20;

bool encrypted() { return storage::IsLocal(); }

}  // namespace

Result<std::string> AtRest(std::string json) {
  if (!encrypted()) return json;
  return encryption::encrypt(json, cfg::Get().App.EncryptionKey);
}

// Adding 2 before dividing rounds up to whole base64 groups: 100 bytes of JSON give 118 / 3 = 39
// groups, so 156 bytes.
size_t StoredVisitBytes(size_t json_bytes) {
  if (!encrypted()) return json_bytes;
  // The envelope: base64 of the 16-byte initialisation vector and the ciphertext.
  return (kIvBytes + json_bytes + 2) / 3 * 4;
}

Status PutAtRest(storage::Provider& p, const std::string& path, std::string json) {
  storage::LocalStorage* local = encrypted() ? p.Local() : nullptr;
  if (local == nullptr) {
    auto bytes = AtRest(std::move(json));
    if (!bytes.ok()) return bytes.error();
    return p.PutObject(path, *bytes);
  }
  auto sealer = encryption::Encryptor::New(cfg::Get().App.EncryptionKey);
  if (!sealer.ok()) return sealer.error();
  const std::string_view text = json;
  // Borrows the sealer and the text by reference, so it may run only during this call. The sealer
  // carries its state from piece to piece, which makes their order matter.
  auto seal = [&](const storage::LocalStorage::PieceWriter& write) -> Status {
    for (size_t done = 0; done < text.size(); done += kPiece) {
      auto piece = sealer->Update(text.substr(done, kPiece));
      if (!piece.ok()) return piece.error();
      PYRA_RETURN_IF_ERROR(write(*piece));
    }
    // Finish gives the end of the envelope, and is written even when the JSON is empty and the
    // loop never ran.
    return write(sealer->Finish());
  };
  return local->PutObjectInPieces(path, seal);
}

Result<std::string> FromRest(std::string& bytes, std::string_view path, bool* undecipherable) {
  if (!encrypted()) return std::exchange(bytes, std::string());
  auto text = encryption::decrypt(bytes, cfg::Get().App.EncryptionKey);
  // Swapping with a temporary gives the memory back, which clear() need not do. It comes before
  // the check, so the caller's bytes are gone on failure too.
  std::string().swap(bytes);
  if (text.ok()) return text;
  // Only ever set to true, so the caller must start it at false.
  if (undecipherable != nullptr) *undecipherable = true;
  return Error(
      fmt::format("stored visit {} is damaged: it is not a document this service "
                  "enciphered ({})",
                  path, text.message()));
}

Error NotJsonAtRest(std::string_view path, std::string_view detail) {
  if (!encrypted()) return Error(fmt::format("stored visit {} is not JSON: {}", path, detail));
  return Error(
      fmt::format("stored visit {} cannot be deciphered with this service's encryption "
                  "key, or it is damaged ({})",
                  path, detail));
}

}  // namespace pyra::visit
