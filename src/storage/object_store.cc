/*
 * Splits object paths into bucket and object name, and builds the texts and errors that the S3 and
 * OSS providers share. A put, get or delete starts with ObjectOf, which refuses a path lacking
 * either half, while a listing uses SplitObjectPath and FolderPrefix, since there an empty name
 * means the whole bucket. Failures become a StoreError when the store answered and a
 * TransportError when there is no answer to report.
 */
#include "storage/object_store.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "storage/xml_text.h"

namespace pyra::storage {

ObjectName SplitObjectPath(std::string_view path) {
  // Only the first "\" cuts: "data\logs\a.json" gives bucket "data" and name "logs\a.json".
  size_t cut = path.find('\\');
  if (cut == std::string_view::npos) return {std::string(path), std::string()};
  return {std::string(path.substr(0, cut)), std::string(path.substr(cut + 1))};
}

Result<ObjectName> ObjectOf(std::string_view path) {
  ObjectName o = SplitObjectPath(path);
  if (o.bucket.empty()) return Error(fmt::format("object path \"{}\" names no bucket", path));
  if (o.name.empty()) return Error(fmt::format("object path \"{}\" names no object", path));
  return o;
}

std::string FolderPrefix(std::string_view name) {
  if (name.empty()) return std::string();
  std::string prefix(name);
  // The closing "\" keeps neighbours out: without it a listing of "log" would also match
  // "logging\a".
  if (prefix.back() != '\\') prefix.push_back('\\');
  return prefix;
}

std::string_view ContentTypeOf(std::string_view name) {
  if (EndsWith(name, ".json")) return "application/json";
  if (EndsWith(name, ".pdf")) return "application/pdf";
  if (EndsWith(name, ".html")) return "text/html; charset=utf-8";
  if (EndsWith(name, ".zip")) return "application/zip";
  return "application/octet-stream";
}

namespace {

// A store's texts go into logs and answers: short and printable.
std::string shown(std::string_view text) {
  constexpr size_t kMax = 300;
  std::string out;
  // The cast keeps bytes of 0x80 and above, as in UTF-8; a signed char would compare them as below
  // 0x20 and blank them.
  for (char c : text.substr(0, kMax)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
  if (text.size() > kMax) out += "...";
  return out;
}

std::string where(const ObjectName& o) {
  if (o.name.empty()) return fmt::format("of bucket \"{}\"", o.bucket);
  return fmt::format("of \"{}\" in bucket \"{}\"", o.name, o.bucket);
}

}  // namespace

Error StoreError(std::string_view store, std::string_view operation, const ObjectName& object,
                 const net::Response& response) {
  std::string code = XmlText(response.body, "Code");
  std::string message = XmlText(response.body, "Message");
  std::string text =
      fmt::format("{} {} {} failed: status {}", store, operation, where(object), response.status);
  if (!code.empty()) text += ", " + shown(code);
  if (!message.empty()) text += ": " + shown(message);
  // Only a missing key counts as not found; a 404 with another code, such as NoSuchBucket, stays a
  // plain error.
  if (response.status == 404 && code == "NoSuchKey") return Error::NotFound(std::move(text));
  return Error(std::move(text));
}

Error TransportError(std::string_view store, std::string_view operation, const ObjectName& object,
                     const Error& cause) {
  return Error(
      fmt::format("{} {} {} failed: {}", store, operation, where(object), cause.message()));
}

Result<std::string> CheckedEndpointUrl(std::string_view variable, std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  const std::string lower = ToLower(url);
  const size_t scheme = StartsWith(lower, "http://") ? 7 : StartsWith(lower, "https://") ? 8 : 0;
  if (scheme == 0 || url.size() == scheme ||
      url.find_first_of("?# ", scheme) != std::string::npos || url[scheme] == '/') {
    return Error(fmt::format("{} \"{}\" is not an http or https URL of a host", variable, url));
  }
  return url;
}

}  // namespace pyra::storage
