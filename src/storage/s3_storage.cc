/*
 * Stores, fetches, deletes and lists objects in S3 or a store that speaks its protocol, leaving
 * the signing to curl. S3OptionsFromEnvironment fixes the region, the endpoint and the source of
 * credentials; an operation then builds a URL, has request() add the credentials and body hash,
 * passes it to Send and maps the outcome to a result or an error. Both listings rest on listPage,
 * which fetches one page and says where the next begins: ListObjects refuses a second page,
 * ListAllObjects follows them to the end.
 */
#include "storage/s3_storage.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "base/strings.h"
#include "net/percent_encoding.h"
#include "storage/digests.h"
#include "storage/object_store.h"
#include "storage/transport.h"
#include "storage/xml_text.h"

namespace pyra::storage {

namespace {

constexpr std::string_view kStore = "S3";
constexpr char kDefaultRegion[] = "eu-central-1";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The region goes into the default host name and the signing scope, so a "/", "." or ":" must not
// get in: it would change the host or split the colon-separated scope in request().
bool validRegion(std::string_view region) {
  if (region.empty() || region.size() > 64) return false;
  return std::all_of(region.begin(), region.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

Result<S3Options> S3OptionsFromEnvironment() {
  S3Options o;
  o.region = env("AWS_REGION");
  if (o.region.empty()) o.region = kDefaultRegion;
  if (!validRegion(o.region))
    return Error(fmt::format("AWS_REGION \"{}\" is not a region name", o.region));

  // The S3 variable wins over the general one. A malformed value is an error and does not fall
  // through to the next choice, which would send objects to another store. With all three
  // variables unset the host is "s3.eu-central-1.amazonaws.com".
  if (std::string url = env("AWS_ENDPOINT_URL_S3"); !url.empty()) {
    auto checked = CheckedEndpointUrl("AWS_ENDPOINT_URL_S3", url);
    if (!checked.ok()) return checked.error();
    o.endpoint = *checked;
  } else if (std::string any = env("AWS_ENDPOINT_URL"); !any.empty()) {
    auto checked = CheckedEndpointUrl("AWS_ENDPOINT_URL", any);
    if (!checked.ok()) return checked.error();
    o.endpoint = *checked;
  } else {
    o.endpoint = fmt::format("https://s3.{}.amazonaws.com", o.region);
  }

  // The variables as they are now; the keys when the first request needs them.
  o.credentials = [env = AwsEnv::Current()] { return ProcessAwsCredentials().Get(env); };
  return o;
}

Result<std::unique_ptr<Provider>> NewS3StorageProvider() {
  auto options = S3OptionsFromEnvironment();
  if (!options.ok()) return options.error();
  return std::unique_ptr<Provider>(new S3Storage(std::move(*options)));
}

Result<net::Request> S3Storage::request(std::string_view method, std::string url,
                                        std::string_view body) const {
  // Calling an empty std::function would throw; this makes it an ordinary error, which the callers
  // wrap with the operation and object.
  if (!options_.credentials) return Error("no AWS credentials: the S3 provider has no source");
  auto credentials = options_.credentials();
  if (!credentials.ok()) return credentials.error();
  net::Request r;
  r.method = method;
  r.url = std::move(url);
  r.body = body;
  // curl reads this as provider, region and service and computes the signature while sending, with
  // user and password as the key pair.
  r.aws_sigv4 = "aws:amz:" + options_.region + ":s3";
  r.user = credentials->access_key_id;
  r.password = credentials->secret_access_key;
  // The store checks the body against this hash; curl signs it as it is.
  r.headers.push_back("x-amz-content-sha256: " + Sha256Hex(body));
  // Temporary credentials are accepted only together with their session token; long-lived keys
  // have none.
  if (!credentials->session_token.empty()) {
    r.headers.push_back("x-amz-security-token: " + credentials->session_token);
  }
  return r;
}

std::string S3Storage::objectUrl(const std::string& bucket, const std::string& name) const {
  // The bucket goes into the path, not the host name, so one form fits AWS and a custom endpoint
  // alike.
  return options_.endpoint + "/" + net::PercentEncode(bucket) + "/" + net::PercentEncodePath(name);
}

Status S3Storage::PutObject(std::string_view path, std::string_view bytes) {
  auto object = ObjectOf(path);
  if (!object.ok()) return object.error();
  auto made = request("PUT", objectUrl(object->bucket, object->name), bytes);
  if (!made.ok()) return TransportError(kStore, "PutObject", *object, made.error());
  // Headers can still be added here, because curl signs at sending time; an OSS request is already
  // signed when it is built.
  net::Request& r = *made;
  // A real type: curl would otherwise announce a form.
  r.headers.push_back(fmt::format("Content-Type: {}", ContentTypeOf(object->name)));
  r.max_body_bytes = kMaxListingBytes;
  auto response = Send(r, options_.limits);
  if (!response.ok()) return TransportError(kStore, "PutObject", *object, response.error());
  if (response->status < 200 || response->status > 299) {
    return StoreError(kStore, "PutObject", *object, *response);
  }
  return Status();
}

Result<std::string> S3Storage::GetObject(std::string_view path) {
  auto object = ObjectOf(path);
  if (!object.ok()) return object.error();
  auto made = request("GET", objectUrl(object->bucket, object->name), {});
  if (!made.ok()) return TransportError(kStore, "GetObject", *object, made.error());
  net::Request& r = *made;
  r.max_body_bytes = kMaxObjectBytes;
  auto response = Send(r, options_.limits);
  if (!response.ok()) return TransportError(kStore, "GetObject", *object, response.error());
  if (response->status != 200) return StoreError(kStore, "GetObject", *object, *response);
  // The body is a member of the response, so without the move up to 256 MiB would be copied.
  return std::move(response->body);
}

Status S3Storage::DeleteObject(std::string_view path) {
  auto object = ObjectOf(path);
  if (!object.ok()) return object.error();
  auto made = request("DELETE", objectUrl(object->bucket, object->name), {});
  if (!made.ok()) return TransportError(kStore, "DeleteObject", *object, made.error());
  net::Request& r = *made;
  r.max_body_bytes = kMaxListingBytes;
  auto response = Send(r, options_.limits);
  if (!response.ok()) return TransportError(kStore, "DeleteObject", *object, response.error());
  // S3 answers a delete with 204, also when the key did not exist, so deleting twice succeeds.
  if (response->status < 200 || response->status > 299) {
    return StoreError(kStore, "DeleteObject", *object, *response);
  }
  return Status();
}

Result<S3Storage::Page> S3Storage::listPage(std::string_view path,
                                            const std::string& marker) const {
  ObjectName folder = SplitObjectPath(path);
  if (folder.bucket.empty()) return Error(fmt::format("object path \"{}\" names no bucket", path));
  std::string prefix = FolderPrefix(folder.name);
  // The parameters are sorted and encoded: they are signed as they stand.
  std::string url =
      fmt::format("{}/{}?delimiter=%5C", options_.endpoint, net::PercentEncode(folder.bucket));
  if (!marker.empty()) url += "&marker=" + net::PercentEncode(marker);
  url += fmt::format("&max-keys={}", options_.list_page_size);
  if (!prefix.empty()) url += "&prefix=" + net::PercentEncode(prefix);
  ObjectName shown{folder.bucket, prefix};
  auto made = request("GET", std::move(url), {});
  if (!made.ok()) return TransportError(kStore, "ListObjects", shown, made.error());
  net::Request& r = *made;
  r.max_body_bytes = kMaxListingBytes;
  auto response = Send(r, options_.limits);
  if (!response.ok()) return TransportError(kStore, "ListObjects", shown, response.error());
  if (response->status != 200) return StoreError(kStore, "ListObjects", shown, *response);

  Page page;
  page.truncated = XmlText(response->body, "IsTruncated") == "true";
  for (std::string& key : XmlTexts(response->body, "Key")) {
    if (!StartsWith(key, prefix)) {
      return Error(
          fmt::format("S3 ListObjects {} answered the key \"{}\" outside the folder", path, key));
    }
    // An object named exactly like the folder has no name inside it and is not listed, though it
    // still counts for next.
    if (key.size() > prefix.size()) page.names.push_back(key.substr(prefix.size()));
    page.next = std::max(page.next, key);
  }
  // The sub-folders of the page count toward its keys; the next page follows them too.
  for (std::string& sub : XmlTexts(response->body, "Prefix")) {
    // With keys up to "logs\c" and a sub-folder "logs\d\", next becomes "logs\d\"; going on from
    // "logs\c" would bring the sub-folder back. The folder's own prefix, which S3 echoes in an
    // element of the same name, sorts no later than its keys and changes nothing.
    if (StartsWith(sub, prefix)) page.next = std::max(page.next, sub);
  }
  // A marker named by the store outranks the computed one.
  if (std::string next = XmlText(response->body, "NextMarker"); !next.empty()) page.next = next;
  return page;
}

Result<std::vector<std::string>> S3Storage::ListObjects(std::string_view path) {
  auto page = listPage(path, {});
  if (!page.ok()) return page.error();
  // A partial listing is refused instead of being returned as if it were complete.
  if (page->truncated) return Error("Result is truncated.");
  std::sort(page->names.begin(), page->names.end());
  return std::move(page->names);
}

Result<std::vector<std::string>> S3Storage::ListAllObjects(std::string_view path) {
  std::vector<std::string> names;
  std::string marker;
  for (;;) {
    auto page = listPage(path, marker);
    if (!page.ok()) return page.error();
    for (std::string& name : page->names) names.push_back(std::move(name));
    if (!page->truncated) break;
    // A store that does not move on would keep this loop going for ever.
    if (page->next <= marker) {
      return Error(fmt::format("S3 ListObjects {}: the store's next page does not follow \"{}\"",
                               path, marker));
    }
    // The check above makes each marker greater than the one before, so no page is asked for
    // twice.
    marker = std::move(page->next);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pyra::storage
