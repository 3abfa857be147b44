/*
 * Sends HTTP requests through a libcurl easy handle and gathers the outcome in a Reply. Fetch and
 * Post both end in perform, which resets the handle, sets the options for one request and runs it,
 * while the callbacks write straight into the Reply being built. The handle is shared by all calls
 * on a client, so they must run one after another.
 */
#include "support/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "base/strings.h"
#include "net/http_client.h"

namespace pyra::testing {

// When a header is repeated, the first one received wins. An empty value also gives "", which Has
// can tell from absence.
std::string Reply::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualsIgnoreCase(n, name)) return v;
  }
  return "";
}

bool Reply::Has(std::string_view name) const {
  for (const auto& h : headers) {
    if (EqualsIgnoreCase(h.first, name)) return true;
  }
  return false;
}

namespace {

// The body may arrive in several pieces, so each is appended. Returning any other count makes
// libcurl abort the transfer.
size_t onBody(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Takes one header line per call: "Retry-After: 120\r\n" is stored as "Retry-After" and "120". The
// blank line that ends the headers has no colon and is dropped.
size_t onHeader(char* data, size_t size, size_t n, void* out) {
  auto& headers = *static_cast<std::vector<std::pair<std::string, std::string>>*>(out);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (StartsWith(line, "HTTP/")) {
    headers.clear();  // a new answer begins (after a 100 Continue)
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * n;
}

struct Upload {
  std::string_view rest;
};

// With 5 bytes left and a larger buffer, the first call copies 5 and the next returns 0, which
// tells libcurl that the body has ended.
size_t onRead(char* buffer, size_t size, size_t n, void* in) {
  auto& up = *static_cast<Upload*>(in);
  size_t k = std::min(size * n, up.rest.size());
  std::memcpy(buffer, up.rest.data(), k);
  up.rest.remove_prefix(k);
  return k;
}

}  // namespace

HttpClient::HttpClient() {
  net::InitCurlOnce();
  curl_ = curl_easy_init();
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

Reply HttpClient::Fetch(const std::string& url, const Call& call) {
  return perform(url, call, call.body);
}

Reply HttpClient::Post(const std::string& url, std::string_view body,
                       const std::vector<std::string>& headers, long timeout) {
  Call call("POST", headers);
  call.timeout = timeout;
  return perform(url, call, body);
}

Reply HttpClient::perform(const std::string& url, const Call& call, std::string_view body) {
  CURL* curl = static_cast<CURL*>(curl_);
  curl_easy_reset(curl);  // the options of the last call go; its connection stays
  Reply reply;
  curl_slist* list = nullptr;
  for (const std::string& h : call.headers) list = curl_slist_append(list, h.c_str());
  Upload upload{body};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);  // send ".." as it is
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, call.timeout);
  // A server that never answers "Expect: 100-continue" shows as a timeout, not a delay.
  curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, 120000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  // GET needs no option, being the default after the reset. The body is sent for POST only.
  if (call.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (call.method == "POST" && call.chunked) {
    list = curl_slist_append(list, "Transfer-Encoding: chunked");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  } else if (call.method == "POST") {
    // libcurl keeps this pointer without copying, so the bytes must outlive the transfer; the
    // explicit size lets them contain NULs.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else if (call.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  }
  // Set after the branches, because the chunked one may still add to the list.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  CURLcode rc = curl_easy_perform(curl);
  // On failure the reply keeps whatever had arrived by then.
  if (rc != CURLE_OK) reply.error = curl_easy_strerror(rc);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // The string belongs to the handle, hence the copy.
  char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  if (type != nullptr) reply.content_type = type;
  // The handle outlives the list, so it must drop the pointer before the list is freed.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  return reply;
}

Reply Fetch(const std::string& url, const Call& call) {
  HttpClient client;
  return client.Fetch(url, call);
}

}  // namespace pyra::testing
