#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/http_client.h"
#include "storage/aws_credentials.h"
#include "storage/provider.h"

namespace pyra::storage {

// The keys of each request, asked for just before it is signed.
using AwsCredentialSource = std::function<Result<AwsCredentials>()>;

// What an S3 provider talks to and with which keys.
struct S3Options {
  std::string endpoint;  // "http(s)://host[:port][/path]" without a trailing "/"
  std::string region;
  AwsCredentialSource credentials;
  net::TimeLimits limits;
  int list_page_size = 1000;  // the most one listing returns
};

// An S3 object store, addressed path-style ("<endpoint>/<bucket>/<object name>") and signed
// with AWS Signature Version 4. Object names keep their backslashes and go on the wire
// percent-encoded, so every name comes back exactly as it was put.
class S3Storage final : public Provider {
 public:
  explicit S3Storage(S3Options options) : options_(std::move(options)) {}

  // Buckets are made by the deployment, not by the service.
  Status CreateBucket(std::string_view path) override { return Status(); }
  Status DeleteObject(std::string_view path) override;
  std::string GetName() const override { return "s3"; }
  // A key that does not exist is Error::NotFound.
  Result<std::string> GetObject(std::string_view path) override;
  // The objects directly in the folder named by the path (bucket, then the folder's parts),
  // by their names within it, sorted; one page, and a longer listing fails with
  // "Result is truncated.".
  Result<std::vector<std::string>> ListObjects(std::string_view path) override;
  // The same names, page after page.
  Result<std::vector<std::string>> ListAllObjects(std::string_view path) override;
  Status PutObject(std::string_view path, std::string_view bytes) override;

  const S3Options& options() const { return options_; }

 private:
  // One page of a listing, from after `marker`.
  struct Page {
    std::vector<std::string> names;  // within the folder
    bool truncated = false;
    std::string next;  // the marker of the page after it
  };
  Result<Page> listPage(std::string_view path, const std::string& marker) const;
  Result<net::Request> request(std::string_view method, std::string url,
                               std::string_view body) const;
  std::string objectUrl(const std::string& bucket, const std::string& name) const;

  S3Options options_;
};

// Region from AWS_REGION ("eu-central-1" when unset or empty), endpoint from
// AWS_ENDPOINT_URL_S3, else AWS_ENDPOINT_URL, else the region's own endpoint, and the keys
// of the process's credential chain (aws_credentials.h) for the variables as they are now,
// found at the first request and cached for the process. Reads no file and sends nothing.
Result<S3Options> S3OptionsFromEnvironment();

// Cheap enough for every operation: see S3OptionsFromEnvironment.
Result<std::unique_ptr<Provider>> NewS3StorageProvider();

}  // namespace pyra::storage
