#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pyra::storage {

// How long a request to an object store may take before it fails.
struct TimeLimits {
  long connect_ms = 10'000;
  long total_ms = 300'000;  // a large visit on a slow link
};

struct HttpRequest {
  std::string_view method = "GET";  // "GET", "PUT", "POST" or "DELETE"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string_view body;             // sent with PUT and POST
  // When set, the request is signed with AWS Signature Version 4 ("aws:amz:<region>:<service>")
  // from the key pair.
  std::string aws_sigv4;
  std::string user;
  std::string password;
  size_t max_body_bytes = 0;  // larger answers fail
  bool no_proxy = false;      // never through a proxy (the machine's own metadata services)
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// One request over the calling thread's own connection cache. Any answer the server gives
// is a response, whatever its status; transport failures (refused, timed out, an answer
// beyond max_body_bytes) are errors naming the method and the URL.
Result<HttpResponse> Perform(const HttpRequest& request, const TimeLimits& limits);

// Digests for request signing.
std::string Sha256Hex(std::string_view bytes);
std::string Md5(std::string_view bytes);                            // raw 16 bytes
std::string HmacSha1(std::string_view key, std::string_view data);  // raw 20 bytes

}  // namespace pyra::storage
