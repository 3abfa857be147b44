/*
 * Looks for AWS keys in one source after another and remembers the answer. A snapshot of the
 * variables goes into the resolver, which stops at the first source that is fully configured,
 * whether it yields keys or an error. The profile step merges two INI files, and the sources that
 * need a request are declared in aws_sources.h. The cache sits on top: under a mutex it compares
 * the snapshot it was filled with, serves the stored keys until their refresh time, then resolves
 * again. The time is passed down as a parameter, so one resolution judges expiry by a single
 * moment.
 */
#include "storage/aws_credentials.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/strings.h"
#include "storage/aws_sources.h"

namespace pyra::storage {

namespace {

// Every variable the chain reads: a change of any of them starts the cache afresh.
constexpr const char* kVariables[] = {
    "AWS_ACCESS_KEY_ID",
    "AWS_SECRET_ACCESS_KEY",
    "AWS_SESSION_TOKEN",
    "AWS_WEB_IDENTITY_TOKEN_FILE",
    "AWS_ROLE_ARN",
    "AWS_ROLE_SESSION_NAME",
    "AWS_PROFILE",
    "AWS_DEFAULT_PROFILE",
    "AWS_SHARED_CREDENTIALS_FILE",
    "AWS_CONFIG_FILE",
    "HOME",
    "AWS_REGION",
    "AWS_ENDPOINT_URL",
    "AWS_ENDPOINT_URL_STS",
    "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI",
    "AWS_CONTAINER_CREDENTIALS_FULL_URI",
    "AWS_CONTAINER_AUTHORIZATION_TOKEN",
    "AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE",
    "AWS_EC2_METADATA_DISABLED",
    "AWS_EC2_METADATA_V1_DISABLED",
    "AWS_EC2_METADATA_SERVICE_ENDPOINT",
    "AWS_EC2_METADATA_SERVICE_ENDPOINT_MODE",
    "AWS_METADATA_SERVICE_TIMEOUT",
    "AWS_METADATA_SERVICE_NUM_ATTEMPTS",
};
// The position in kVariables is also the position in AwsEnv::values_, so both builders below must
// walk the array in its order.
constexpr size_t kVariableCount = std::size(kVariables);

// A shared file is a few kilobytes; anything far larger is not one.
constexpr std::streamsize kMaxSharedFileBytes = 1 << 20;

// Lines are split at '\n' alone, so stripping '\r' here is what makes files with CRLF endings
// parse.
std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

int64_t systemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The text of a shared file, or nothing when there is no such file.
Result<std::optional<std::string>> readSharedFile(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // ENOTDIR means a part of the path is not a directory, which also proves that the file does
    // not exist. Other failures, such as a denied permission, must be reported, or the chain would
    // go on as if no profile were configured.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return Error(fmt::format("the AWS {} {} cannot be read: {}", what, path, std::strerror(errno)));
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // tellg gives -1 when the seek failed, so the sign has to be checked before the size is cast to
  // size_t and allocated.
  if (size < 0 || size > kMaxSharedFileBytes) {
    return Error(fmt::format("the AWS {} {} is not a readable file of at most {} bytes", what, path,
                             kMaxSharedFileBytes));
  }
  std::string text(static_cast<size_t>(size), '\0');
  in.seekg(0);
  in.read(text.data(), size);
  if (in.gcount() != size) return Error(fmt::format("error reading the AWS {} {}", what, path));
  return std::optional<std::string>(std::move(text));
}

using Settings = std::map<std::string, std::string>;

std::string setting(const Settings& s, const char* name) {
  auto it = s.find(name);
  return it == s.end() ? std::string() : it->second;
}

// The profile of the shared files, or nothing when neither names it and it was not chosen
// explicitly.
Result<std::optional<AwsCredentials>> profileCredentials(const AwsEnv& env, int64_t now,
                                                         const AwsSourceLimits& limits) {
  // Tells a profile somebody asked for from the fallback "default": a missing one is an error in
  // the first case and lets the chain go on in the second.
  bool chosen = true;
  std::string profile = env.Get("AWS_PROFILE");
  if (profile.empty()) profile = env.Get("AWS_DEFAULT_PROFILE");
  if (profile.empty()) {
    profile = "default";
    chosen = false;
  }
  const std::string& home = env.Get("HOME");
  std::string credentials_file = env.Get("AWS_SHARED_CREDENTIALS_FILE");
  // Without HOME and without the file's own variable the path stays empty, and the loop below
  // skips it.
  if (credentials_file.empty() && !home.empty()) credentials_file = home + "/.aws/credentials";
  std::string config_file = env.Get("AWS_CONFIG_FILE");
  if (config_file.empty() && !home.empty()) config_file = home + "/.aws/config";

  // Merging is done setting by setting, not file by file: a region in the config file and keys in
  // the credentials file end up together, and a name in both takes the value read last.
  Settings merged;
  bool found = false;
  // The credentials file's settings win over the config file's.
  for (auto [file, is_config] :
       {std::pair{config_file, true}, std::pair{credentials_file, false}}) {
    if (file.empty()) continue;
    auto text = readSharedFile(file, is_config ? "config file" : "shared credentials file");
    if (!text.ok()) return text.error();
    if (!text->has_value()) continue;
    auto profiles = ParseAwsIni(**text, is_config);
    if (!profiles.ok()) return Error(fmt::format("{}: {}", file, profiles.message()));
    auto it = profiles->find(profile);
    if (it == profiles->end()) continue;
    found = true;
    for (auto& [k, v] : it->second) merged[k] = v;
  }
  if (!found) {
    if (!chosen) return std::optional<AwsCredentials>();
    return Error(fmt::format("the AWS profile \"{}\" is in neither {} nor {}", profile,
                             credentials_file.empty() ? "(no credentials file)" : credentials_file,
                             config_file.empty() ? "(no config file)" : config_file));
  }

  std::string id = setting(merged, "aws_access_key_id");
  std::string secret = setting(merged, "aws_secret_access_key");
  // Keys win over a role_arn in the same profile. Half a pair is an error here, since going on
  // would pick another identity than the profile names.
  if (!id.empty() || !secret.empty()) {
    if (id.empty() || secret.empty()) {
      return Error(fmt::format(
          "the AWS profile \"{}\" lacks aws_access_key_id or aws_secret_access_key", profile));
    }
    return std::optional<AwsCredentials>(
        AwsCredentials{id, secret, setting(merged, "aws_session_token"), 0, "profile " + profile});
  }
  std::string role = setting(merged, "role_arn");
  std::string token_file = setting(merged, "web_identity_token_file");
  if (!role.empty() && !token_file.empty()) {
    auto c = WebIdentityCredentials(env, role, token_file, setting(merged, "role_session_name"),
                                    now, limits.sts);
    if (!c.ok()) return Error(fmt::format("AWS profile \"{}\": {}", profile, c.message()));
    c->source = "profile " + profile + " (web identity)";
    return std::optional<AwsCredentials>(std::move(*c));
  }
  // A role_arn gets this far only without its web_identity_token_file. Stopping at these settings
  // keeps the chain from quietly using container or instance keys in place of the identity the
  // profile describes.
  for (const char* unsupported :
       {"role_arn", "credential_process", "sso_session", "sso_start_url", "credential_source"}) {
    if (!setting(merged, unsupported).empty()) {
      return Error(fmt::format(
          "the AWS profile \"{}\" uses {}, which this service does not support: give it keys or "
          "a role_arn with web_identity_token_file",
          profile, unsupported));
    }
  }
  return std::optional<AwsCredentials>();  // a profile of settings only: the chain goes on
}

}  // namespace

// An unset variable is stored as an empty string, so unset and empty compare equal and switching
// between them does not drop the cache.
AwsEnv AwsEnv::Current() {
  AwsEnv e;
  e.values_.reserve(kVariableCount);
  for (const char* name : kVariables) {
    const char* v = std::getenv(name);
    e.values_.emplace_back(v != nullptr ? v : "");
  }
  return e;
}

// Names that are not in kVariables are dropped, so they can neither be read through Get nor affect
// a comparison.
AwsEnv AwsEnv::From(const std::map<std::string, std::string>& values) {
  AwsEnv e;
  e.values_.reserve(kVariableCount);
  for (const char* name : kVariables) {
    auto it = values.find(name);
    e.values_.push_back(it != values.end() ? it->second : std::string());
  }
  return e;
}

// A name missing from kVariables reads as empty even when the process has it set, so a new
// variable must be added to the array first. The reference points into this object, or to a static
// empty string, and must not outlive the AwsEnv. A default-constructed AwsEnv has no values, hence
// the second bound.
const std::string& AwsEnv::Get(std::string_view name) const {
  static const std::string kEmpty;
  for (size_t i = 0; i < kVariableCount && i < values_.size(); ++i) {
    if (name == kVariables[i]) return values_[i];
  }
  return kEmpty;
}

Result<std::map<std::string, std::map<std::string, std::string>>> ParseAwsIni(std::string_view text,
                                                                              bool config_file) {
  std::map<std::string, std::map<std::string, std::string>> out;
  Settings* current = nullptr;
  bool nested = false;  // below "name =" with no value: indented lines belong to it
  size_t start = 0;
  int line_no = 0;
  // The last line needs no '\n': end becomes text.size() and start moves one past it, which ends
  // the loop. Text ending in '\n' gives one more, empty line, which is skipped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    ++line_no;
    std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    bool indented = raw.front() == ' ' || raw.front() == '\t';
    if (line.front() == '[') {
      // A lone "[" fails here too, because its last character is itself, so the substr below
      // always has at least two characters to remove.
      if (line.back() != ']') return Error(fmt::format("line {}: malformed section line", line_no));
      std::string name(trim(line.substr(1, line.size() - 2)));
      nested = false;
      // With no current section the lines that follow are still checked for form, but their
      // settings are dropped.
      current = nullptr;
      if (config_file) {
        if (StartsWith(name, "profile ") || StartsWith(name, "profile\t")) {
          name = std::string(trim(std::string_view(name).substr(8)));
        } else if (name != "default") {
          continue;  // sso-session, services and other sections
        }
      }
      // A section that appears twice continues the same map, and later values replace earlier
      // ones. The pointer stays valid because std::map does not move its elements on insertion.
      current = &out[name];
      continue;
    }
    if (indented && nested) continue;
    // The first '=' splits the line, so a value may hold more of them: "k = ab=cd" gives "ab=cd".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      return Error(fmt::format("line {}: not a \"name = value\" line", line_no));
    }
    std::string name = ToLower(trim(line.substr(0, eq)));
    std::string value(trim(line.substr(eq + 1)));
    // A name with an empty value is not stored, so an empty entry in the credentials file does not
    // hide the config file's value.
    nested = value.empty();
    if (current != nullptr && !nested) (*current)[name] = value;
  }
  return out;
}

Result<AwsCredentials> ParseAwsCredentialsFile(std::string_view text, std::string_view profile) {
  auto profiles = ParseAwsIni(text, false);
  if (!profiles.ok()) return profiles.error();
  auto it = profiles->find(std::string(profile));
  if (it == profiles->end()) return Error(fmt::format("no profile \"{}\"", profile));
  AwsCredentials c{setting(it->second, "aws_access_key_id"),
                   setting(it->second, "aws_secret_access_key"),
                   setting(it->second, "aws_session_token"), 0, "profile " + std::string(profile)};
  if (c.access_key_id.empty() || c.secret_access_key.empty()) {
    return Error(fmt::format("the profile \"{}\" lacks aws_access_key_id or aws_secret_access_key",
                             profile));
  }
  return c;
}

Result<AwsCredentials> ResolveAwsCredentials(const AwsEnv& env, int64_t now,
                                             const AwsSourceLimits& limits) {
  const std::string& id = env.Get("AWS_ACCESS_KEY_ID");
  const std::string& secret = env.Get("AWS_SECRET_ACCESS_KEY");
  // One of the two variables alone does not count as this source, and the search goes on.
  if (!id.empty() && !secret.empty()) {
    return AwsCredentials{id, secret, env.Get("AWS_SESSION_TOKEN"), 0, "environment"};
  }

  const std::string& token_file = env.Get("AWS_WEB_IDENTITY_TOKEN_FILE");
  const std::string& role = env.Get("AWS_ROLE_ARN");
  if (!token_file.empty() && !role.empty()) {
    auto c = WebIdentityCredentials(env, role, token_file, env.Get("AWS_ROLE_SESSION_NAME"), now,
                                    limits.sts);
    if (c.ok()) c->source = "web identity";
    return c;
  }

  // Three outcomes: an error ends the search, keys are returned, and an empty optional passes on
  // to the container and instance sources.
  auto profile = profileCredentials(env, now, limits);
  if (!profile.ok()) return profile.error();
  if (profile->has_value()) return std::move(**profile);

  if (!env.Get("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI").empty() ||
      !env.Get("AWS_CONTAINER_CREDENTIALS_FULL_URI").empty()) {
    auto c = ContainerCredentials(env, now, limits.container);
    if (c.ok()) c->source = "container";
    return c;
  }

  if (EqualsIgnoreCase(env.Get("AWS_EC2_METADATA_DISABLED"), "true")) {
    return Error(
        "no AWS credentials: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY are not set, no web "
        "identity, profile or container credentials are configured, and the instance metadata "
        "service is disabled (AWS_EC2_METADATA_DISABLED)");
  }
  auto c = InstanceMetadataCredentials(env, now);
  if (!c.ok()) {
    return Error(fmt::format(
        "no AWS credentials: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY are not set, no web "
        "identity, profile or container credentials are configured, and {}",
        c.message()));
  }
  c->source = "instance metadata";
  return c;
}

AwsCredentialChain::AwsCredentialChain(std::function<int64_t()> now_unix, AwsSourceLimits limits)
    : now_(now_unix ? std::move(now_unix) : std::function<int64_t()>(systemNow)), limits_(limits) {}

Result<AwsCredentials> AwsCredentialChain::Get() { return Get(AwsEnv::Current()); }

// The early return runs outside the mutex, so a clock given to the constructor may be called from
// several threads at once.
Result<AwsCredentials> AwsCredentialChain::Get(const AwsEnv& env) {
  // Keys in the environment cost nothing to read again.
  if (!env.Get("AWS_ACCESS_KEY_ID").empty() && !env.Get("AWS_SECRET_ACCESS_KEY").empty()) {
    return ResolveAwsCredentials(env, now_(), limits_);
  }
  // The lock is held during the fetch, so callers that arrive meanwhile wait and then find the new
  // keys in the cache. The clock is read after the lock because that wait can be long.
  std::lock_guard lock(mu_);
  int64_t now = now_();
  if (cached_ && !(cached_->env == env)) cached_.reset();
  if (cached_ && now < cached_->refresh_at) return cached_->credentials;

  auto fresh = ResolveAwsCredentials(env, now, limits_);
  if (!fresh.ok()) {
    const AwsCredentials* old = cached_ ? &cached_->credentials : nullptr;
    // A changed environment has already cleared the cache above, so the old keys belong to the
    // same variables. They are kept for another ten seconds: a failure at 1000 sets the next try
    // to 1010, which spares a failing endpoint a request per call.
    if (old != nullptr && (old->expires_unix == 0 || now < old->expires_unix)) {
      cached_->refresh_at = now + kRetryAfterFailure;
      return *old;
    }
    // Errors are not cached: the next call resolves again at once.
    cached_.reset();
    return fresh.error();
  }
  int64_t refresh_at = now + kFileRefresh;
  if (fresh->expires_unix != 0) {
    // Well before the end; an answer that lives shorter than the margin gets half its life.
    int64_t left = fresh->expires_unix - now;
    // With 3600 seconds left the margin is min(300, 1800) = 300, so the refresh comes after 3300.
    // With 400 left it is min(300, 200) = 200, so it comes after 200; the full margin would leave
    // just 100 seconds of use.
    refresh_at = fresh->expires_unix - std::min(kRefreshMargin, left / 2);
  }
  cached_ = Cached{env, *fresh, refresh_at};
  return fresh;
}

AwsCredentialChain& ProcessAwsCredentials() {
  static AwsCredentialChain chain;
  return chain;
}

}  // namespace pyra::storage
