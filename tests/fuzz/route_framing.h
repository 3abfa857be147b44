#pragma once

// The route target's input: up to kMaxRequests requests, each in a plain framing that a
// mutator can reshape without keeping lengths in step:
//
//   METHOD SP TARGET LF
//   Name: value LF        (any number of header lines)
//   LF
//   body, up to the next separator line or the end
//
// Requests are parted by kSeparator. A CR before an LF is dropped. The server's own
// refusals come first, as the server gives them before any handler runs: a request it
// could not read (400: a method or header name that is not a token, a target or value with
// a control character) or that is over its limits (431, 413) is left out. Content-Length
// is the body's own, as the server would have read it; any sent is dropped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/http.h"
#include "api/server.h"
#include "base/strings.h"

namespace pyra::fuzz {

inline constexpr std::string_view kSeparator = "\n--next-request--\n";
inline constexpr size_t kMaxRequests = 4;

struct FramedRequest {
  std::string method;
  std::string target;
  std::vector<api::Header> headers;  // without Content-Length
  std::string body;
};

inline bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

inline bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

inline bool HasControl(std::string_view s, bool tab_allowed) {
  for (unsigned char c : s) {
    if ((c < 0x20 && !(tab_allowed && c == '\t')) || c == 0x7f) return true;
  }
  return false;
}

inline std::string_view TrimBlank(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The next line of `rest` without its LF (and a CR before it); false at the end of `rest`
// without a line ending.
inline bool NextLine(std::string_view& rest, std::string_view& line) {
  size_t lf = rest.find('\n');
  if (lf == std::string_view::npos) return false;
  line = rest.substr(0, lf);
  rest.remove_prefix(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// One request's bytes; nullopt when the server would not have served it.
inline std::optional<FramedRequest> ParseOne(std::string_view bytes) {
  FramedRequest r;
  std::string_view rest = bytes;
  std::string_view line;
  if (!NextLine(rest, line)) return std::nullopt;
  size_t header_bytes = line.size() + 2;
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  r.method = std::string(line.substr(0, space));
  r.target = std::string(line.substr(space + 1));
  if (!IsToken(r.method) || r.target.empty() || r.target.find(' ') != std::string::npos ||
      HasControl(r.target, false)) {
    return std::nullopt;
  }
  for (;;) {
    if (!NextLine(rest, line)) return std::nullopt;
    header_bytes += line.size() + 2;
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = line.substr(0, colon);
    std::string_view value = TrimBlank(line.substr(colon + 1));
    if (!IsToken(name) || HasControl(value, true)) return std::nullopt;
    if (EqualsIgnoreCase(name, "Content-Length")) continue;
    r.headers.emplace_back(std::string(name), std::string(value));
  }
  if (header_bytes > api::kMaxHeaderBytes || rest.size() > api::kMaxBodyBytes) return std::nullopt;
  r.body = std::string(rest);
  return r;
}

inline std::vector<FramedRequest> ParseFramed(std::string_view input) {
  std::vector<FramedRequest> out;
  while (out.size() < kMaxRequests) {
    size_t at = input.find(kSeparator);
    if (auto r = ParseOne(input.substr(0, at))) out.push_back(std::move(*r));
    if (at == std::string_view::npos) break;
    input.remove_prefix(at + kSeparator.size());
  }
  return out;
}

// The input bytes of requests, as ParseFramed reads them back.
inline std::string WriteFramed(const std::vector<FramedRequest>& requests) {
  std::string out;
  for (size_t i = 0; i < requests.size(); ++i) {
    if (i > 0) out += kSeparator;
    const FramedRequest& r = requests[i];
    out += r.method + " " + r.target + "\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\n";
    out += "\n" + r.body;
  }
  return out;
}

}  // namespace pyra::fuzz
