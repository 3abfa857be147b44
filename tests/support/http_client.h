#pragma once

// A libcurl client for the services under test: one request on a connection of its own
// (Fetch), or many on one kept-alive connection (HttpClient).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pyra::testing {

struct Reply {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final answer only
  std::string body;
  std::string content_type;  // as libcurl reads it, "" when absent
  std::string error;         // libcurl's, empty on success

  std::string Header(std::string_view name) const;  // "" when absent
  bool Has(std::string_view name) const;
};

struct Call {
  Call(std::string m = "GET", std::vector<std::string> h = {}, std::string b = {}, bool c = false)
      : method(std::move(m)), headers(std::move(h)), body(std::move(b)), chunked(c) {}
  std::string method;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  bool chunked;       // send the body with chunked transfer coding
  long timeout = 60;  // seconds for the whole exchange, 0 for no limit
};

// The target is sent as it is (".." included).
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  Reply Fetch(const std::string& url, const Call& call = {});
  // A POST of `body` as it lies, not copied (a large visit's time stays its own).
  Reply Post(const std::string& url, std::string_view body, const std::vector<std::string>& headers,
             long timeout);

 private:
  Reply perform(const std::string& url, const Call& call, std::string_view body);
  void* curl_;
};

Reply Fetch(const std::string& url, const Call& call = {});

}  // namespace pyra::testing
