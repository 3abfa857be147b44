#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/http_client.h"
#include "storage/provider.h"

namespace pyra::storage {

// What an OSS provider talks to and with which keys.
struct OssOptions {
  std::string scheme;  // "http" or "https"
  std::string host;    // "host[:port]" of the endpoint
  // An endpoint given by its IP address has no bucket sub-domains: buckets go into the path.
  bool path_style = false;
  std::string access_id;
  std::string access_key;
  net::TimeLimits limits;
  int list_page_size = 1000;  // keys per page of a listing
};

// The options for an endpoint ("host[:port]", optionally with "http://" or "https://";
// https when none is given) and a key pair.
Result<OssOptions> MakeOssOptions(std::string_view endpoint, std::string access_id,
                                  std::string access_key);

// The bucket naming rules: 3 to 63 characters of lower-case letters, digits and "-", not
// beginning or ending with "-".
Status CheckBucketName(std::string_view bucket);

// The header signature (version 1) of a request: base64 of HMAC-SHA1 under the access key
// over method, Content-MD5, Content-Type, Date, the x-oss- headers (none are sent) and the
// resource "/<bucket>/<object name>", the name as it is, not encoded.
std::string OssSignature(std::string_view access_key, std::string_view method,
                         std::string_view content_md5, std::string_view content_type,
                         std::string_view date, std::string_view resource);
// An RFC 1123 date in GMT, as the Date header carries it.
std::string HttpDate(std::time_t t);

// An OSS object store. Object names keep their backslashes and go on the wire
// percent-encoded. Puts carry Content-MD5, which the store checks.
class OSSStorage final : public Provider {
 public:
  explicit OSSStorage(OssOptions options) : options_(std::move(options)) {}

  // Buckets are made by the deployment, not by the service.
  Status CreateBucket(std::string_view path) override { return Status(); }
  Status DeleteObject(std::string_view path) override;
  std::string GetName() const override { return "oss"; }
  // A key that does not exist is Error::NotFound.
  Result<std::string> GetObject(std::string_view path) override;
  // The objects directly in the folder named by the path (bucket, then the folder's parts),
  // by their names within it, sorted; page after page until the store says it is complete.
  Result<std::vector<std::string>> ListObjects(std::string_view path) override;
  Status PutObject(std::string_view path, std::string_view bytes) override;

  const OssOptions& options() const { return options_; }

 private:
  // The URL of a bucket ("" name) or of an object, and the request signed for it.
  std::string url(const std::string& bucket, const std::string& name) const;
  net::Request request(std::string_view method, const std::string& bucket, const std::string& name,
                       std::string_view body, std::string_view content_type) const;

  OssOptions options_;
};

// Endpoint and keys from ALIBABA_ENDPOINT, ALIBABA_ACCESS_ID and ALIBABA_ACCESS_KEY; the
// first that is unset or empty throws pyra::Abort("Environment variable `<name>` missing").
Result<std::unique_ptr<Provider>> NewOssStorageProvider();

}  // namespace pyra::storage
