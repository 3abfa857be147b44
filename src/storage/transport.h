#pragma once

#include "base/result.h"
#include "net/http_client.h"

namespace pyra::storage {

// One request of the object stores or the credential services, over the calling thread's
// own client, whose connections (and TLS sessions) live on between the storage operations
// of that thread. Any answer the server gives is a response, whatever its status;
// transport failures (refused, timed out, an answer beyond max_body_bytes) are errors
// naming the method and the URL.
Result<net::Response> Send(const net::Request& request, const net::TimeLimits& limits);

}  // namespace pyra::storage
