/*
 * Builds the two kinds of answer and decides whether a content type counts as JSON.
 */
#include "visit/answer.h"

#include "base/strings.h"

namespace pyra::visit {

Answer JsonAnswer(std::string json) { return Answer{200, std::move(json), true}; }

Answer ErrorAnswer(std::string text, int status) { return Answer{status, std::move(text), false}; }

bool IsJsonContentType(std::string_view content_type) {
  // Without a ";" the whole text is kept. "Application/JSON ; charset=utf-8" is cut to
  // "Application/JSON" and accepted.
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  return EndsWith(ToLower(type), "json");
}

}  // namespace pyra::visit
