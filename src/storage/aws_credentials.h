#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace pyra::storage {

struct AwsCredentials {
  std::string access_key_id;
  std::string secret_access_key;
  std::string session_token;  // empty for long-term keys
};

// The credentials the standard clients find, in their order: AWS_ACCESS_KEY_ID with
// AWS_SECRET_ACCESS_KEY (and AWS_SESSION_TOKEN), else the profile AWS_PROFILE ("default"
// when unset) of the shared credentials file (AWS_SHARED_CREDENTIALS_FILE, else
// .aws/credentials in the home folder). Finding none is an error.
Result<AwsCredentials> FindAwsCredentials();

// The keys of one profile of a shared credentials file's text (INI: "[profile]" sections,
// "name = value" lines, "#" and ";" comments).
Result<AwsCredentials> ParseAwsCredentialsFile(std::string_view text, std::string_view profile);

}  // namespace pyra::storage
