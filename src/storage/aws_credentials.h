#pragma once

// S3 credentials found as the standard AWS tools find them, in their order:
//   1. AWS_ACCESS_KEY_ID with AWS_SECRET_ACCESS_KEY (and AWS_SESSION_TOKEN);
//   2. AWS_WEB_IDENTITY_TOKEN_FILE with AWS_ROLE_ARN (AWS_ROLE_SESSION_NAME): the token
//      traded for role credentials with STS AssumeRoleWithWebIdentity;
//   3. the profile AWS_PROFILE (else AWS_DEFAULT_PROFILE, else "default") of the shared
//      credentials file (AWS_SHARED_CREDENTIALS_FILE, else ~/.aws/credentials) and the
//      config file (AWS_CONFIG_FILE, else ~/.aws/config): its keys, or its role_arn with
//      web_identity_token_file;
//   4. container credentials: AWS_CONTAINER_CREDENTIALS_RELATIVE_URI (below
//      http://169.254.170.2) or AWS_CONTAINER_CREDENTIALS_FULL_URI, with the authorization
//      token of AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE or AWS_CONTAINER_AUTHORIZATION_TOKEN;
//   5. the EC2 instance metadata service with an IMDSv2 session token, unless
//      AWS_EC2_METADATA_DISABLED is "true"; AWS_EC2_METADATA_SERVICE_ENDPOINT (or
//      AWS_EC2_METADATA_SERVICE_ENDPOINT_MODE "IPv6"), AWS_METADATA_SERVICE_TIMEOUT
//      (seconds, 1) and AWS_METADATA_SERVICE_NUM_ATTEMPTS (1) as the tools read them.
// STS is reached at AWS_ENDPOINT_URL_STS, else AWS_ENDPOINT_URL, else the regional endpoint
// of AWS_REGION ("eu-central-1" when unset). A source whose variables are set but that
// fails is the error: the chain never falls through to another identity.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/http_client.h"

namespace pyra::storage {

struct AwsCredentials {
  std::string access_key_id;
  std::string secret_access_key;
  std::string session_token;  // empty for long-term keys
  int64_t expires_unix = 0;   // Unix seconds; 0: does not expire
  std::string source;         // where they came from, for messages ("environment", ...)
};

// The values of the variables the chain reads, taken at one moment. An empty value counts
// as unset, as with the AWS tools.
class AwsEnv {
 public:
  static AwsEnv Current();
  static AwsEnv From(const std::map<std::string, std::string>& values);
  // The value, or an empty text.
  const std::string& Get(std::string_view name) const;
  friend bool operator==(const AwsEnv&, const AwsEnv&) = default;

 private:
  std::vector<std::string> values_;  // one per name of the chain, in its order
};

// The keys of one profile of a shared credentials file's text (INI: "[profile]" sections,
// "name = value" lines, "#" and ";" comments).
Result<AwsCredentials> ParseAwsCredentialsFile(std::string_view text, std::string_view profile);

// The settings of every profile of an INI text. With config_file, sections are
// "[profile name]" (and "[default]"); other sections ("[sso-session x]", ...) are left out.
// Names are lower-cased; nested settings (indented lines below "name =") are left out.
Result<std::map<std::string, std::map<std::string, std::string>>> ParseAwsIni(std::string_view text,
                                                                              bool config_file);

// The URL of the container credentials endpoint; an error when a full URI is neither https
// nor a plain http address of this machine or of the container agent.
Result<std::string> ContainerCredentialsUrl(const AwsEnv& env);

// How long a request to a credentials endpoint may take.
struct AwsSourceLimits {
  net::TimeLimits sts{5'000, 10'000};
  net::TimeLimits container{2'000, 5'000};
};

// Resolves the chain once, fetching from the network where a source needs it. `now_unix`
// decides which answers have expired.
Result<AwsCredentials> ResolveAwsCredentials(const AwsEnv& env, int64_t now_unix,
                                             const AwsSourceLimits& limits = {});

// The chain with its cache. Keys from the environment are used as they are; the others are
// kept until kRefreshMargin before they expire (keys of the shared files: kFileRefresh) and
// then fetched again; a failed refresh keeps the old keys while they are still valid.
// Changed variables start afresh. Safe to call from many threads; one fetch at a time.
class AwsCredentialChain {
 public:
  static constexpr int64_t kRefreshMargin = 5 * 60;
  static constexpr int64_t kFileRefresh = 5 * 60;
  static constexpr int64_t kRetryAfterFailure = 10;

  explicit AwsCredentialChain(std::function<int64_t()> now_unix = nullptr,
                              AwsSourceLimits limits = {});
  Result<AwsCredentials> Get();
  Result<AwsCredentials> Get(const AwsEnv& env);

 private:
  struct Cached {
    AwsEnv env;
    AwsCredentials credentials;
    int64_t refresh_at = 0;
  };
  std::function<int64_t()> now_;
  AwsSourceLimits limits_;
  std::mutex mu_;
  std::optional<Cached> cached_;
};

// The process's chain: every S3 provider of the process shares its cache.
AwsCredentialChain& ProcessAwsCredentials();

}  // namespace pyra::storage
