#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "net/http_client.h"

namespace pyra::storage {

// An object path of an object store: the bucket is the text before the first "\", the
// object name the rest, backslashes kept. A path without "\" has an empty object name.
struct ObjectName {
  std::string bucket;
  std::string name;
};
ObjectName SplitObjectPath(std::string_view path);

// The bucket and a non-empty object name of a put or get: an empty name would address the
// bucket itself.
Result<ObjectName> ObjectOf(std::string_view path);

// The folder prefix of a listing: the object name followed by "\", or nothing for the whole
// bucket.
std::string FolderPrefix(std::string_view name);

// The media type an object is stored with, by the ending of its name.
std::string_view ContentTypeOf(std::string_view name);

// The error of an answer that is not a success: the store (such as "S3"), the operation, the
// object, the status and the store's own error code and message. A 404 NoSuchKey is
// Error::NotFound.
Error StoreError(std::string_view store, std::string_view operation, const ObjectName& object,
                 const net::Response& response);
// The error of a request that got no answer.
Error TransportError(std::string_view store, std::string_view operation, const ObjectName& object,
                     const Error& cause);

// An endpoint named by an environment variable: an http or https URL of a host, without a
// path's query or fragment; trailing slashes dropped. The error names the variable.
Result<std::string> CheckedEndpointUrl(std::string_view variable, std::string url);

// Limits of what a store may hand back.
inline constexpr size_t kMaxObjectBytes = size_t{256} << 20;
inline constexpr size_t kMaxListingBytes = size_t{16} << 20;

}  // namespace pyra::storage
