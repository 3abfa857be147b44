/*
 * Stores, fetches, deletes and lists objects over HTTP in an OSS store, signing requests with the
 * header signature. MakeOssOptions settles scheme, host and addressing style once, and the
 * provider works from those options without changing them. An operation splits the path, checks
 * the bucket name, has request() build and sign the message, passes it to Send and turns a bad
 * status or a missing answer into an error. The bucket check has to come before request(), because
 * url() may put the bucket into the host name unencoded.
 */
#include "storage/oss_storage.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "base/abort.h"
#include "base/base64.h"
#include "base/strings.h"
#include "net/percent_encoding.h"
#include "storage/digests.h"
#include "storage/object_store.h"
#include "storage/transport.h"
#include "storage/xml_text.h"

namespace pyra::storage {

namespace {

constexpr std::string_view kStore = "OSS";

std::string requiredEnv(const char* name) {
  const char* v = std::getenv(name);
  // A recovered panic the answer depends on: the start ends, a handler answers its text.
  if (v == nullptr || *v == '\0') Panic(fmt::format("Environment variable `{}` missing", name));
  return v;
}

bool isIpLiteral(std::string_view host_port) {
  if (!host_port.empty() && host_port.front() == '[') return true;  // IPv6
  std::string host(host_port.substr(0, host_port.find(':')));
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1;
}

}  // namespace

Result<OssOptions> MakeOssOptions(std::string_view endpoint, std::string access_id,
                                  std::string access_key) {
  OssOptions o;
  std::string lower = ToLower(endpoint);
  std::string_view rest = endpoint;
  if (StartsWith(lower, "http://")) {
    o.scheme = "http";
    rest.remove_prefix(7);
  } else if (StartsWith(lower, "https://")) {
    o.scheme = "https";
    rest.remove_prefix(8);
  } else if (lower.find("://") != std::string::npos) {
    return Error(fmt::format("OSS endpoint \"{}\" is neither http nor https", endpoint));
  } else {
    o.scheme = "https";
  }
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // With the scheme and closing slashes gone, a "/" still left means a path and an "@" user data;
  // url() could not put a bucket in front of either.
  if (rest.empty() || rest.find_first_of("/?#@ \\") != std::string_view::npos) {
    return Error(
        fmt::format("OSS endpoint \"{}\" is not a host name with an optional port", endpoint));
  }
  o.host = ToLower(rest);
  o.path_style = isIpLiteral(o.host);
  o.access_id = std::move(access_id);
  o.access_key = std::move(access_key);
  return o;
}

Status CheckBucketName(std::string_view bucket) {
  // The length test comes first, so front() and back() are not reached on an empty name. Dots are
  // refused too, which keeps the bucket a single label of the host name.
  bool ok = bucket.size() >= 3 && bucket.size() <= 63 && bucket.front() != '-' &&
            bucket.back() != '-' && std::all_of(bucket.begin(), bucket.end(), [](char c) {
              return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
            });
  if (ok) return Status();
  return Error(fmt::format(
      "invalid OSS bucket name \"{}\": 3 to 63 characters of lower-case letters, digits and "
      "\"-\", not beginning or ending with \"-\"",
      bucket));
}

std::string OssSignature(std::string_view access_key, std::string_view method,
                         std::string_view content_md5, std::string_view content_type,
                         std::string_view date, std::string_view resource) {
  // An absent value still keeps its line: a GET without MD5 and type signs
  // "GET\n\n\n<date>\n/data/logs\a.json". Dropping the empty lines would shift the fields and give
  // another signature.
  std::string to_sign =
      fmt::format("{}\n{}\n{}\n{}\n{}", method, content_md5, content_type, date, resource);
  return Base64Encode(HmacSha1(access_key, to_sign));
}

std::string HttpDate(std::time_t t) {
  // Fixed English names, since HTTP dates must not follow the locale. tm_wday counts from Sunday
  // and tm_mon from January, both from 0, so the tables begin there: t = 0 gives "Thu, 01 Jan 1970
  // 00:00:00 GMT".
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", kDays[tm.tm_wday], tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

Result<std::unique_ptr<Provider>> NewOssStorageProvider() {
  std::string endpoint = requiredEnv("ALIBABA_ENDPOINT");
  std::string id = requiredEnv("ALIBABA_ACCESS_ID");
  std::string key = requiredEnv("ALIBABA_ACCESS_KEY");
  auto options = MakeOssOptions(endpoint, std::move(id), std::move(key));
  if (!options.ok()) return options.error();
  return std::unique_ptr<Provider>(new OSSStorage(std::move(*options)));
}

std::string OSSStorage::url(const std::string& bucket, const std::string& name) const {
  if (options_.path_style) {
    return fmt::format("{}://{}/{}/{}", options_.scheme, options_.host, net::PercentEncode(bucket),
                       net::PercentEncodePath(name));
  }
  // Host "oss.example.com", bucket "data" and name "a.json" give "data.oss.example.com/a.json"
  // after the scheme; an empty name leaves just the closing "/", which addresses the bucket
  // itself.
  return fmt::format("{}://{}.{}/{}", options_.scheme, bucket, options_.host,
                     net::PercentEncodePath(name));
}

net::Request OSSStorage::request(std::string_view method, const std::string& bucket,
                                 const std::string& name, std::string_view body,
                                 std::string_view content_type) const {
  net::Request r;
  r.method = method;
  r.url = url(bucket, name);
  r.body = body;
  // One Date string serves both the signature and the header. Taking the time twice could straddle
  // a second, and the store would then compute another signature.
  std::string date = HttpDate(std::time(nullptr));
  // Even an empty body has a digest, so a PUT of no bytes still sends Content-MD5.
  std::string md5 = method == "PUT" ? Base64Encode(Md5(body)) : std::string();
  std::string signature =
      OssSignature(options_.access_key, method, md5, content_type, date, "/" + bucket + "/" + name);
  r.headers.push_back("Date: " + date);
  if (!content_type.empty()) r.headers.push_back(fmt::format("Content-Type: {}", content_type));
  if (!md5.empty()) r.headers.push_back("Content-MD5: " + md5);
  r.headers.push_back(fmt::format("Authorization: OSS {}:{}", options_.access_id, signature));
  return r;
}

Status OSSStorage::PutObject(std::string_view path, std::string_view bytes) {
  auto object = ObjectOf(path);
  if (!object.ok()) return object.error();
  PYRA_RETURN_IF_ERROR(CheckBucketName(object->bucket));
  net::Request r = request("PUT", object->bucket, object->name, bytes, ContentTypeOf(object->name));
  r.max_body_bytes = kMaxListingBytes;
  auto response = Send(r, options_.limits);
  if (!response.ok()) return TransportError(kStore, "PutObject", *object, response.error());
  if (response->status < 200 || response->status > 299) {
    return StoreError(kStore, "PutObject", *object, *response);
  }
  return Status();
}

Result<std::string> OSSStorage::GetObject(std::string_view path) {
  auto object = ObjectOf(path);
  if (!object.ok()) return object.error();
  PYRA_RETURN_IF_ERROR(CheckBucketName(object->bucket));
  net::Request r = request("GET", object->bucket, object->name, {}, {});
  r.max_body_bytes = kMaxObjectBytes;
  auto response = Send(r, options_.limits);
  if (!response.ok()) return TransportError(kStore, "GetObject", *object, response.error());
  // Only a 200 is taken as the whole object; a put or delete accepts any 2xx, such as the 204 of a
  // delete.
  if (response->status != 200) return StoreError(kStore, "GetObject", *object, *response);
  return std::move(response->body);
}

Status OSSStorage::DeleteObject(std::string_view path) {
  auto object = ObjectOf(path);
  if (!object.ok()) return object.error();
  PYRA_RETURN_IF_ERROR(CheckBucketName(object->bucket));
  net::Request r = request("DELETE", object->bucket, object->name, {}, {});
  r.max_body_bytes = kMaxListingBytes;
  auto response = Send(r, options_.limits);
  if (!response.ok()) return TransportError(kStore, "DeleteObject", *object, response.error());
  if (response->status < 200 || response->status > 299) {
    return StoreError(kStore, "DeleteObject", *object, *response);
  }
  return Status();
}

Result<std::vector<std::string>> OSSStorage::ListObjects(std::string_view path) {
  ObjectName folder = SplitObjectPath(path);
  // ObjectOf is not used here: a path of the bucket alone is valid and lists its top level.
  PYRA_RETURN_IF_ERROR(CheckBucketName(folder.bucket));
  std::string prefix = FolderPrefix(folder.name);
  ObjectName shown{folder.bucket, prefix};
  std::vector<std::string> names;
  std::string marker;
  for (;;) {
    net::Request r = request("GET", folder.bucket, "", {}, {});
    // These parameters are not part of the signed resource, which is just "/<bucket>/", so adding
    // them after request() leaves the signature valid. The delimiter "\" makes the store fold
    // deeper names into sub-folders instead of listing them as keys.
    r.url +=
        fmt::format("?delimiter=%5C&marker={}&max-keys={}&prefix={}", net::PercentEncode(marker),
                    options_.list_page_size, net::PercentEncode(prefix));
    r.max_body_bytes = kMaxListingBytes;
    auto response = Send(r, options_.limits);
    if (!response.ok()) return TransportError(kStore, "ListObjects", shown, response.error());
    if (response->status != 200) return StoreError(kStore, "ListObjects", shown, *response);

    std::string last;
    for (std::string& key : XmlTexts(response->body, "Key")) {
      if (!StartsWith(key, prefix)) {
        return Error(fmt::format("OSS ListObjects {} answered the key \"{}\" outside the folder",
                                 path, key));
      }
      // A key equal to the prefix is the folder's own entry and has no name within it. The name is
      // copied out before the key is moved into last.
      if (key.size() > prefix.size()) names.push_back(key.substr(prefix.size()));
      last = std::move(key);
    }
    if (XmlText(response->body, "IsTruncated") != "true") break;
    std::string next = XmlText(response->body, "NextMarker");
    // Without NextMarker the page's last key serves. A truncated page with neither ends in the
    // error below, since an empty marker follows nothing.
    if (next.empty()) next = last;
    // A store that does not move on would keep this loop going for ever.
    if (next <= marker) {
      return Error(fmt::format("OSS ListObjects {}: the store's next page does not follow \"{}\"",
                               path, marker));
    }
    marker = std::move(next);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pyra::storage
