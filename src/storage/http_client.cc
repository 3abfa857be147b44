/*
 * Runs one blocking HTTP request at a time on a curl handle that belongs to the calling thread, so
 * threads share no handle and need no lock. Perform clears the handle's options, sets those of
 * this request, and lets curl pass the answer piece by piece to collect, which fills the response
 * body up to the request's limit. Redirects are not followed: a 3xx status is returned like any
 * other.
 */
#include "storage/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <mutex>

#include "base/hex.h"

namespace pyra::storage {

namespace {

// One handle per thread: curl keeps its connections (and TLS sessions) between requests of
// the same handle, which saves a handshake on every storage operation.
class ThreadHandle {
 public:
  // curl's global set-up must run once before any handle is made, and the first requests of
  // several threads may coincide. A failed curl_easy_init leaves a null handle, which Perform
  // checks.
  ThreadHandle() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_ = curl_easy_init();
  }
  ~ThreadHandle() {
    if (handle_) curl_easy_cleanup(handle_);
  }
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;
  CURL* get() const { return handle_; }

 private:
  CURL* handle_ = nullptr;
};

struct Sink {
  CURL* handle;
  std::string* body;
  size_t max;
  bool too_large = false;
  bool sized = false;
};

// curl takes any return value other than the number of bytes offered as a failure and ends the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // The length is known once the body starts, so it is asked for at the first piece only. It is -1
  // when the server sent none, and a length beyond the limit reserves nothing.
  if (!sink->sized) {
    sink->sized = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0 && static_cast<uint64_t>(length) <= sink->max) {
      sink->body->reserve(static_cast<size_t>(length));
    }
  }
  // Checked before appending, so the body never exceeds max: with max 100 and 90 bytes held, a
  // piece of 20 is refused while one of 10 still fits. With max 0 any non-empty body fails.
  if (sink->body->size() + n > sink->max) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->body->append(data, n);
  return n;
}

// curl does not copy the list, so it must live until the transfer ends; the destructor frees it on
// every return path, also when it is null.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
};

}  // namespace

Result<HttpResponse> Perform(const HttpRequest& request, const TimeLimits& limits) {
  thread_local ThreadHandle thread_handle;
  CURL* h = thread_handle.get();
  if (h == nullptr) return Error(fmt::format("{} {}: no HTTP client", request.method, request.url));
  // Drops the options of the thread's previous request, such as its method and credentials, but
  // keeps the open connections.
  curl_easy_reset(h);

  HttpResponse response;
  Sink sink{h, &response.body, request.max_body_bytes};
  HeaderList headers;
  for (const std::string& line : request.headers) {
    // On failure the old list stays valid and is still held by headers, which frees it.
    curl_slist* next = curl_slist_append(headers.list, line.c_str());
    if (next == nullptr)
      return Error(fmt::format("{} {}: out of memory", request.method, request.url));
    headers.list = next;
  }
  // Zeroed so that an empty first byte later means curl wrote no text of its own.
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Object names may hold "." parts: the path goes out, and is signed, exactly as built.
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  // Keeps curl from using signals for timeouts, which is unsafe with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.total_ms);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // "*" matches every host and so also overrides proxies set in the environment.
  if (request.no_proxy) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (request.method == "PUT" || request.method == "POST") {
    // The body as post fields: curl then hashes exactly these bytes when it signs.
    if (request.method == "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
    // Never a null pointer: curl would then read the body from a callback.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
    // The size is given because the body may hold zero bytes and need not end in one. curl reads
    // the caller's bytes in place, so they must stay valid until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    // DELETE changes only the verb of a GET without a body; any other method name goes out as GET.
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (request.method == "DELETE") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  if (!request.aws_sigv4.empty()) {
    curl_easy_setopt(h, CURLOPT_AWS_SIGV4, request.aws_sigv4.c_str());
    // With signing on, curl uses this pair as the access key and secret to compute the signature.
    curl_easy_setopt(h, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  // Nothing of this request may linger in the handle: the headers are freed below.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  // Tested before rc, since the stop made by collect also shows up there, as a mere write error.
  if (sink.too_large) {
    return Error(fmt::format("{} {}: the answer is larger than {} bytes", request.method,
                             request.url, request.max_body_bytes));
  }
  if (rc != CURLE_OK) {
    return Error(fmt::format("{} {}: {}", request.method, request.url,
                             error_text[0] ? error_text : curl_easy_strerror(rc)));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), n));
}

std::string Md5(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), n);
}

std::string HmacSha1(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &n);
  return std::string(reinterpret_cast<const char*>(mac), n);
}

}  // namespace pyra::storage
