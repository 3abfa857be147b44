#pragma once

// How a visit document, an upload and an issue record are kept: encrypted with the configured
// key in the local folder, where they are the patient's records on the clinic's disk; the JSON
// itself in an object store, whose own encryption covers it.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/provider.h"

namespace pyra::visit {

// The bytes `json` is kept as. Fails when the key does not encrypt.
Result<std::string> AtRest(std::string json);
// The bytes a document of `json_bytes` bytes of JSON takes as AtRest keeps it.
size_t StoredVisitBytes(size_t json_bytes);
// `json` under `path`, kept as AtRest gives it. Into the local folder it is encrypted piece by
// piece as it is written: a large document is never held encrypted beside its JSON.
Status PutAtRest(storage::Provider& p, const std::string& path, std::string json);

// The JSON of the stored visit at `path` whose bytes as stored are `bytes` (let go as soon as
// they are read). Bytes that do not decipher (no envelope of this service) are an error that
// names the object and sets *undecipherable when given.
Result<std::string> FromRest(std::string& bytes, std::string_view path,
                             bool* undecipherable = nullptr);
// The error of a stored visit at `path` whose text, as FromRest gave it, is not JSON
// (`detail` says where): in the local folder most likely a document enciphered with another
// key, or damaged.
Error NotJsonAtRest(std::string_view path, std::string_view detail);

}  // namespace pyra::visit
