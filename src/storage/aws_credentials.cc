#include "storage/aws_credentials.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/strings.h"

namespace pyra::storage {

namespace {

// A credentials file is a few hundred bytes; anything far larger is not one.
constexpr std::streamsize kMaxCredentialsFileBytes = 1 << 20;

std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

Result<AwsCredentials> ParseAwsCredentialsFile(std::string_view text, std::string_view profile) {
  AwsCredentials c;
  bool in_profile = false;
  bool found = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return Error(fmt::format("malformed section line \"{}\"", line));
      in_profile = trim(line.substr(1, line.size() - 2)) == profile;
      found = found || in_profile;
      continue;
    }
    if (!in_profile) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;  // a continuation of a nested value
    std::string name = ToLower(trim(line.substr(0, eq)));
    std::string value(trim(line.substr(eq + 1)));
    if (name == "aws_access_key_id") {
      c.access_key_id = value;
    } else if (name == "aws_secret_access_key") {
      c.secret_access_key = value;
    } else if (name == "aws_session_token") {
      c.session_token = value;
    }
  }
  if (!found) return Error(fmt::format("no profile \"{}\"", profile));
  if (c.access_key_id.empty() || c.secret_access_key.empty()) {
    return Error(fmt::format("the profile \"{}\" lacks aws_access_key_id or aws_secret_access_key",
                             profile));
  }
  return c;
}

Result<AwsCredentials> FindAwsCredentials() {
  AwsCredentials c{env("AWS_ACCESS_KEY_ID"), env("AWS_SECRET_ACCESS_KEY"),
                   env("AWS_SESSION_TOKEN")};
  if (!c.access_key_id.empty() && !c.secret_access_key.empty()) return c;

  std::string file = env("AWS_SHARED_CREDENTIALS_FILE");
  if (file.empty()) {
    std::string home = env("HOME");
    if (home.empty()) {
      return Error(
          "no AWS credentials: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY are not set and "
          "there is no home folder for a shared credentials file");
    }
    file = home + "/.aws/credentials";
  }
  std::string profile = env("AWS_PROFILE");
  if (profile.empty()) profile = "default";

  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return Error(fmt::format(
        "no AWS credentials: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY are not set and the "
        "shared credentials file {} cannot be read: {}",
        file, std::strerror(errno)));
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxCredentialsFileBytes) {
    return Error(
        fmt::format("the shared credentials file {} is not a readable file of at most {} bytes",
                    file, kMaxCredentialsFileBytes));
  }
  std::string text(static_cast<size_t>(size), '\0');
  in.seekg(0);
  in.read(text.data(), size);
  if (in.gcount() != size)
    return Error(fmt::format("error reading the shared credentials file {}", file));
  auto parsed = ParseAwsCredentialsFile(text, profile);
  if (!parsed.ok()) {
    return Error(fmt::format("no AWS credentials in the shared credentials file {}: {}", file,
                             parsed.message()));
  }
  return parsed;
}

}  // namespace pyra::storage
