#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pyra::api {

using Header = std::pair<std::string, std::string>;

// One request as the server read it. Header names keep the case they were sent in.
struct Request {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // the URL as sent: path and query
  std::vector<Header> headers;
  std::string body;
  std::vector<Header> locals;  // values the middleware hands to the handler ("token")

  std::string_view path() const;  // target up to the query
  // The first header of that name (names match without regard to case); empty when absent.
  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::string_view Local(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::vector<Header> headers;
  std::string body;

  // Replaces every header of that name.
  void Set(std::string_view name, std::string_view value);
  std::string_view Get(std::string_view name) const;
  // Adds a value to a comma-separated list header such as "Vary", once.
  void AppendList(std::string_view name, std::string_view value);
};

// A route handler. It answers every request itself: failures are answered with
// ErrorAnswer; an exception that escapes is answered 500 by the middleware's recovery.
using Handler = std::function<Response(const Request&)>;

inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";
inline constexpr std::string_view kApplicationJson = "application/json";

// What the transfer codings of a request ask of the server: the values of its
// Transfer-Encoding fields, in the order sent, each a comma-separated list. As HTTP/1.1
// has it (RFC 9112 6.1-6.3), the last coding of a request must be "chunked" and "chunked"
// comes once; the server decodes that one coding and no other.
enum class TransferCodings {
  kNone,           // no such field: the body's length is Content-Length's
  kChunked,        // "chunked" alone
  kMalformed,      // not ending in "chunked", "chunked" twice, or no coding at all: 400
  kUnimplemented,  // another coding before "chunked", or parameters on it: 501
};
TransferCodings ReadTransferCodings(const std::vector<std::string_view>& fields);

// The error answer: the bare text as plain text, status 500 unless the failure has its own.
Response ErrorAnswer(std::string_view text, int status = 500);
Response TextAnswer(std::string_view text, int status = 200);
// `json` is already a JSON document.
Response JsonAnswer(std::string json, int status = 200);

}  // namespace pyra::api
