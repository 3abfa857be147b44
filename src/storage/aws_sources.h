#pragma once

// The network sources of the AWS credential chain (aws_credentials.h). Each answer is
// checked: all keys present, an expiry that is a time and not already past.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "net/http_client.h"
#include "storage/aws_credentials.h"

namespace pyra::storage {

// STS AssumeRoleWithWebIdentity with the token read from token_file at this call.
Result<AwsCredentials> WebIdentityCredentials(const AwsEnv& env, const std::string& role_arn,
                                              const std::string& token_file,
                                              std::string session_name, int64_t now,
                                              const net::TimeLimits& limits);

// The container agent's answer (ContainerCredentialsUrl).
Result<AwsCredentials> ContainerCredentials(const AwsEnv& env, int64_t now,
                                            const net::TimeLimits& limits);

// The role credentials of the EC2 instance metadata service, asked with an IMDSv2 session
// token (IMDSv1 only when the service has no tokens and AWS_EC2_METADATA_V1_DISABLED is not
// "true").
Result<AwsCredentials> InstanceMetadataCredentials(const AwsEnv& env, int64_t now);

}  // namespace pyra::storage
