/*
 * Header lookup and editing for requests and responses, the reading of transfer codings, and the
 * builders of simple answers. Headers are an ordered list of pairs in which a name may occur more
 * than once, so lookups scan from the front and the first match wins. Header names are compared
 * without regard to case, those of locals exactly. The views returned point into the message and
 * must not outlive it or a change to it.
 */
#include "api/http.h"

#include "base/strings.h"

namespace pyra::api {

std::string_view Request::path() const {
  std::string_view t = target;
  // Without a '?' find gives npos and substr keeps the whole target.
  return t.substr(0, t.find('?'));
}

std::string_view Request::Get(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualsIgnoreCase(n, name)) return v;
  }
  return {};
}

// Tells a header sent with an empty value from an absent one, which Get answers alike.
bool Request::Has(std::string_view name) const {
  for (const auto& h : headers) {
    if (EqualsIgnoreCase(h.first, name)) return true;
  }
  return false;
}

std::string_view Request::Local(std::string_view name) const {
  for (const auto& [n, v] : locals) {
    if (n == name) return v;
  }
  return {};
}

void Response::Set(std::string_view name, std::string_view value) {
  bool placed = false;
  // The first match is overwritten in place and later ones are erased; erase returns the next
  // position, so that branch must not advance `it` again.
  for (auto it = headers.begin(); it != headers.end();) {
    if (!EqualsIgnoreCase(it->first, name)) {
      ++it;
    } else if (!placed) {
      it->second = value;
      placed = true;
      ++it;
    } else {
      it = headers.erase(it);
    }
  }
  if (!placed) headers.emplace_back(name, value);
}

std::string_view Response::Get(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualsIgnoreCase(n, name)) return v;
  }
  return {};
}

void Response::AppendList(std::string_view name, std::string_view value) {
  for (auto& [n, v] : headers) {
    if (!EqualsIgnoreCase(n, name)) continue;
    for (const std::string& item : Split(v, ',')) {
      std::string_view t = item;
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      // Adding "origin" to "Accept, Origin" changes nothing.
      if (EqualsIgnoreCase(t, value)) return;
    }
    v += v.empty() ? "" : ", ";
    v += value;
    return;
  }
  headers.emplace_back(name, value);
}

TransferCodings ReadTransferCodings(const std::vector<std::string_view>& fields) {
  if (fields.empty()) return TransferCodings::kNone;
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  // Counted across all fields as if they were one list: "gzip" and "chunked" in separate fields
  // give two codings with "chunked" last.
  size_t codings = 0, chunked = 0;
  bool last_chunked = false, last_has_parameters = false;
  for (std::string_view list : fields) {
    for (;;) {
      const size_t comma = list.find(',');
      const std::string_view element = trim(list.substr(0, comma));
      if (!element.empty()) {  // empty list elements count for nothing
        const size_t semicolon = element.find(';');
        ++codings;
        // Parameters are cut off before comparing, so "chunked;a=1" counts as chunked but is
        // marked as having parameters.
        last_chunked = EqualsIgnoreCase(trim(element.substr(0, semicolon)), "chunked");
        last_has_parameters = semicolon != std::string_view::npos;
        if (last_chunked) ++chunked;
      }
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  // Without "chunked" last the body's end cannot be told; twice would decode it twice.
  if (!last_chunked || chunked > 1) return TransferCodings::kMalformed;
  // Here "chunked" is known to be last and single, so a second coding must stand before it.
  // "chunked, gzip" never gets this far, being malformed.
  if (codings > 1 || last_has_parameters) return TransferCodings::kUnimplemented;
  return TransferCodings::kChunked;
}

Response ErrorAnswer(std::string_view text, int status) { return TextAnswer(text, status); }

Response TextAnswer(std::string_view text, int status) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", kTextPlain);
  r.body = text;
  return r;
}

Response JsonAnswer(std::string json, int status) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", kApplicationJson);
  r.body = std::move(json);
  return r;
}

}  // namespace pyra::api
