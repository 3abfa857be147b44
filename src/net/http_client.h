#pragma once

// The service's HTTP client: one curl handle per Client, curl's global set-up done once
// per process before the first handle.
//
//   net::Client client;
//   net::Request request;
//   request.url = base + "/weather?zip=" + net::PercentEncode(postcode);
//   request.max_body_bytes = 1 << 20;
//   Result<net::Response> answer = client.Perform(request, {5'000, 10'000});
//
// A Client keeps its connections and TLS sessions between its requests. It is not
// thread-safe: give each thread its own, or make one for a single call.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pyra::net {

// curl's global set-up, done once per process whoever asks first; thread-safe. A Client
// asks for it; code driving curl handles of its own (test clients) calls it before them.
void InitCurlOnce();

// How long a request may take before it fails. Callers name their own; the defaults are
// the most the service grants any request (a large visit on a slow link).
struct TimeLimits {
  long connect_ms = 10'000;
  long total_ms = 300'000;
};

struct Request {
  std::string_view method = "GET";  // "GET", "PUT", "POST" or "DELETE"
  // Sent exactly as built, "." and ".." parts included: signed object names may hold them.
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string_view body;             // sent with PUT and POST
  // When set, the request is signed with AWS Signature Version 4 ("aws:amz:<region>:<service>")
  // from the key pair.
  std::string aws_sigv4;
  std::string user;
  std::string password;
  size_t max_body_bytes = 0;  // a longer answer is not kept (Response::too_large)
  bool no_proxy = false;      // never through a proxy (the machine's own metadata services)
};

struct Response {
  long status = 0;
  std::string body;
  // The answer outgrew max_body_bytes: the transfer stopped there, and neither status nor
  // body are the answer's.
  bool too_large = false;
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // False when curl could not make a handle (out of memory); every request then fails.
  bool ok() const { return handle_ != nullptr; }

  // One request (http or https only). Any answer the server gives is a response, whatever
  // its status. A request that gets no answer fails with its cause alone (curl's text,
  // "out of memory", "no HTTP client"): the caller says what it asked, as only it knows
  // which parts of the URL may be shown.
  Result<Response> Perform(const Request& request, const TimeLimits& limits);

 private:
  void* handle_ = nullptr;  // the CURL handle, kept out of this header
};

}  // namespace pyra::net
