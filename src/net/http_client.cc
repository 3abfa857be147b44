#include "net/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace pyra::net {

namespace {

struct Sink {
  CURL* handle;
  std::string* body;
  size_t max;
  bool too_large = false;
  bool sized = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (!sink->sized) {
    sink->sized = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0 && static_cast<uint64_t>(length) <= sink->max) {
      sink->body->reserve(static_cast<size_t>(length));
    }
  }
  if (sink->body->size() + n > sink->max) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->body->append(data, n);
  return n;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
};

// The host and port of a URL, curl's reading of it (a URL without a port: its scheme's, or
// `default_port` when given); false when it has no host.
bool hostAndPort(const std::string& url, std::string* host, std::string* port,
                 const char* default_port = nullptr) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK) {
    return false;
  }
  char* h = nullptr;
  char* p = nullptr;
  bool ok = curl_url_get(u.get(), CURLUPART_HOST, &h, 0) == CURLUE_OK;
  if (ok) {
    *host = h;
    const CURLUcode got =
        curl_url_get(u.get(), CURLUPART_PORT, &p, default_port ? 0 : CURLU_DEFAULT_PORT);
    if (got == CURLUE_OK) {
      *port = p;
    } else if (got == CURLUE_NO_PORT && default_port != nullptr) {
      *port = default_port;
    } else {
      ok = false;
    }
  }
  curl_free(h);
  curl_free(p);
  return ok;
}

// Names curl finds without a lookup of its own: addresses, and localhost.
bool needsNoLookup(const std::string& host) {
  in_addr v4;
  if (host.empty() || host.front() == '[' || inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return true;
  }
  auto ends_with = [&](std::string_view tail) {
    return host.size() >= tail.size() &&
           host.compare(host.size() - tail.size(), tail.size(), tail) == 0;
  };
  return host == "localhost" || ends_with(".localhost");
}

// The proxy curl takes for `url` from the environment, as it reads it (the exclusions of
// no_proxy left to curl): "" for none.
std::string proxyOf(const std::string& url) {
  const bool https = url.rfind("https:", 0) == 0;
  const char* names[] = {https ? "https_proxy" : "http_proxy", https ? "HTTPS_PROXY" : nullptr,
                         "all_proxy", "ALL_PROXY"};
  for (const char* name : names) {
    if (name == nullptr) continue;
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  }
  return "";
}

// The addresses of `host` as curl's CURLOPT_RESOLVE takes them ("a,b,[c]"); "" for none.
std::string lookUp(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return "";
  std::set<std::string> seen;
  std::string addresses;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* addr =
        a->ai_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
        inet_ntop(a->ai_family, addr, text, sizeof text) == nullptr || !seen.insert(text).second) {
      continue;
    }
    if (!addresses.empty()) addresses += ",";
    addresses += a->ai_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
  }
  ::freeaddrinfo(found);
  return addresses;
}

// Lookups kept for as long as curl keeps its own (60 s), for the whole process: an object
// store's requests, many a visit, look their one host up once a minute.
constexpr auto kLookupKept = std::chrono::seconds(60);

std::string cachedLookUp(const std::string& host) {
  struct Kept {
    std::chrono::steady_clock::time_point at;
    std::string addresses;
  };
  static std::mutex mutex;
  static std::map<std::string, Kept>* kept = new std::map<std::string, Kept>();
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = kept->find(host);
    if (it != kept->end() && now - it->second.at < kLookupKept) return it->second.addresses;
  }
  std::string addresses = lookUp(host);  // not under the lock: it may take seconds
  if (!addresses.empty()) {
    std::lock_guard<std::mutex> lock(mutex);
    if (kept->size() > 64) kept->clear();  // a handful of hosts in practice
    (*kept)[host] = Kept{now, addresses};
  }
  return addresses;
}

// Looks `url`'s host up on this thread and adds its addresses to `resolved` for curl, which
// then starts no thread of its own for the lookup: its threaded resolver starts one for every
// lookup by name, and a host at its task limit refuses it, failing the request. The lookup
// takes as long as the system's resolver allows (resolv.conf). False when the name has no
// address.
// `default_port`: the port of a URL that names none, when not its scheme's (a proxy's).
bool resolveHere(const std::string& url, const char* default_port, curl_slist** resolved) {
  std::string host, port;
  if (!hostAndPort(url, &host, &port, default_port)) return true;  // curl says what is wrong
  if (needsNoLookup(host)) return true;
  const std::string addresses = cachedLookUp(host);
  if (addresses.empty()) return false;
  const std::string entry = "+" + host + ":" + port + ":" + addresses;
  curl_slist* next = curl_slist_append(*resolved, entry.c_str());
  if (next != nullptr) *resolved = next;
  return true;
}

}  // namespace

void InitCurlOnce() {
  // Not thread-safe in curl, and needed once per process before the first handle.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Client::Client() {
  InitCurlOnce();
  handle_ = curl_easy_init();
}

Client::~Client() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

Result<Response> Client::Perform(const Request& request, const TimeLimits& limits) {
  CURL* h = static_cast<CURL*>(handle_);
  if (h == nullptr) return Error("no HTTP client");
  curl_easy_reset(h);

  Response response;
  Sink sink{h, &response.body, request.max_body_bytes};
  HeaderList headers;
  for (const std::string& line : request.headers) {
    curl_slist* next = curl_slist_append(headers.list, line.c_str());
    if (next == nullptr) return Error("out of memory");
    headers.list = next;
  }
  char error_text[CURL_ERROR_SIZE] = {};

  // Every name the request needs is looked up here, on the caller's thread.
  HeaderList resolved;
  const std::string proxy = request.no_proxy ? "" : proxyOf(request.url);
  if (!proxy.empty()) {
    // curl's default port for a proxy named without one.
    resolveHere(proxy, proxy.rfind("https:", 0) == 0 ? "443" : "1080", &resolved.list);
  }
  // Through a proxy the target's name is the proxy's to resolve.
  if (!resolveHere(request.url, nullptr, &resolved.list) && proxy.empty()) {
    std::string host, port;
    hostAndPort(request.url, &host, &port);
    return Error("Could not resolve host: " + host);
  }

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.total_ms);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (request.no_proxy) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (request.method == "PUT" || request.method == "POST") {
    // The body as post fields: curl then hashes exactly these bytes when it signs.
    if (request.method == "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
    // Never a null pointer: curl would then read the body from a callback.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (request.method == "DELETE") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(h, CURLOPT_RESOLVE, resolved.list);
  if (!request.aws_sigv4.empty()) {
    curl_easy_setopt(h, CURLOPT_AWS_SIGV4, request.aws_sigv4.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  // Nothing of this request may linger in the handle: the headers are freed below.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_RESOLVE, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  if (sink.too_large) {
    response.body.clear();
    response.too_large = true;
    return response;
  }
  if (rc != CURLE_OK) return Error(error_text[0] ? error_text : curl_easy_strerror(rc));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace pyra::net
