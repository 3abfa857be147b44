#pragma once

// The plain request and answer of the handlers of this folder; the HTTP layer adapts them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pyra::visit {

struct Call {
  std::string_view content_type;  // the request's Content-Type header, as sent
  std::string_view body;
};

struct Answer {
  int status = 200;
  std::string body;  // a JSON document when `json`, else the bare error text
  bool json = false;
};

Answer JsonAnswer(std::string json);
// The error answer: the bare text, status 500 unless the failure has its own.
Answer ErrorAnswer(std::string text, int status = 500);

// The body binding's refusal of a content type it does not read.
inline constexpr int kUnprocessableStatus = 422;
inline constexpr char kUnprocessableText[] = "Unprocessable Entity";

// The binding reads a body as JSON when the content type, in lower case and without its
// parameters after ";", ends in "json".
bool IsJsonContentType(std::string_view content_type);

}  // namespace pyra::visit
