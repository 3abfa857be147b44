/*
 * Sends a request through a client kept per thread and folds two kinds of failure into one error
 * form.
 */
#include "storage/transport.h"

#include <fmt/format.h>

namespace pyra::storage {

Result<net::Response> Send(const net::Request& request, const net::TimeLimits& limits) {
  // A handshake saved on every storage operation.
  thread_local net::Client client;
  auto response = client.Perform(request, limits);
  if (!response.ok()) {
    return Error(fmt::format("{} {}: {}", request.method, request.url, response.message()));
  }
  // An oversized answer arrives as an ok result with a flag, so it needs its own check.
  if (response->too_large) {
    return Error(fmt::format("{} {}: the answer is larger than {} bytes", request.method,
                             request.url, request.max_body_bytes));
  }
  return response;
}

}  // namespace pyra::storage
