/*
 * Fetches temporary AWS keys over HTTP from STS, a container endpoint or the instance metadata
 * service. Each fetch validates its settings first, builds the request, and turns a transport
 * failure or an unexpected status into an error that names the endpoint. STS answers in XML; the
 * other two answer in JSON and share one parser. All three end in the same checks: an expiry,
 * where given, must lie ahead, and the keys must be present and fit for a header. Nothing is
 * stored between calls, so token files are read anew on each fetch; caching is left to the caller.
 */
#include "storage/aws_sources.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>

#include "base/strings.h"
#include "base/time.h"
#include "json/value.h"
#include "net/percent_encoding.h"
#include "storage/object_store.h"
#include "storage/transport.h"
#include "storage/xml_text.h"

namespace pyra::storage {

namespace {

constexpr char kDefaultRegion[] = "eu-central-1";
constexpr char kContainerHost[] = "http://169.254.170.2";
constexpr char kImdsIpv4[] = "http://169.254.169.254";
constexpr char kImdsIpv6[] = "http://[fd00:ec2::254]";
constexpr char kImdsTokenTtl[] = "21600";
constexpr char kImdsCredentialsPath[] = "/latest/meta-data/iam/security-credentials/";
// Tokens are a few kilobytes; answers of the credential services far less than a megabyte.
constexpr std::streamsize kMaxTokenFileBytes = 64 << 10;
constexpr size_t kMaxAnswerBytes = 1 << 20;
constexpr int kMaxImdsAttempts = 10;

// A store's texts go into messages: short and printable.
std::string shown(std::string_view text) {
  constexpr size_t kMax = 200;
  std::string out;
  // The cast keeps bytes of 0x80 and above, as in UTF-8 text, from counting as negative and
  // turning into spaces where char is signed.
  for (char c : text.substr(0, kMax)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
  if (text.size() > kMax) out += "...";
  return out;
}

// Header values come from files and peers: a line break would start another header.
bool headerSafe(std::string_view v) {
  return std::none_of(v.begin(), v.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Strips line ends and spaces at the end of the file, since a token file often closes with a
// newline. Breaks inside the text stay, so a caller that puts the token into a header must check
// it with headerSafe.
Result<std::string> readTokenFile(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Error(fmt::format("the {} {} cannot be read: {}", what, path, std::strerror(errno)));
  }
  // One byte more than the limit is requested: a file of exactly 65536 bytes passes, while a
  // larger one fills 65537 and is told apart without reading it whole.
  std::string text(static_cast<size_t>(kMaxTokenFileBytes) + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > static_cast<size_t>(kMaxTokenFileBytes)) {
    return Error(fmt::format("the {} {} is larger than {} bytes", what, path, kMaxTokenFileBytes));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) return Error(fmt::format("the {} {} is empty", what, path));
  return text;
}

// The expiry of an answer, which must still be ahead.
Result<int64_t> expiryOf(std::string_view text, int64_t now, std::string_view where) {
  auto t = ParseRfc3339(text);
  if (!t.ok()) {
    return Error(
        fmt::format("{} answered the expiry \"{}\", which is not a time", where, shown(text)));
  }
  int64_t at = t->UnixSeconds();
  // An expiry equal to now is refused as well, so accepted keys have at least one second left.
  if (at <= now) {
    return Error(fmt::format("{} answered credentials that expired at {}", where, shown(text)));
  }
  return at;
}

// The last step of each source. An empty session token passes here; a source that depends on one
// has to check for it itself.
Result<AwsCredentials> checkedKeys(AwsCredentials c, std::string_view where) {
  if (c.access_key_id.empty() || c.secret_access_key.empty()) {
    return Error(fmt::format("{} answered no AccessKeyId or SecretAccessKey", where));
  }
  // These go into the signature and a header.
  for (const std::string* v : {&c.access_key_id, &c.secret_access_key, &c.session_token}) {
    if (!headerSafe(*v)) return Error(fmt::format("{} answered a key with a line break", where));
  }
  return c;
}

// The answer of the container agent and of the instance metadata service: a JSON object
// with AccessKeyId, SecretAccessKey, Token and Expiration.
Result<AwsCredentials> credentialsFromJson(std::string_view body, int64_t now,
                                           std::string_view where, bool expiry_required) {
  auto doc = json::Document::Parse(body);
  if (!doc.ok() || doc->root().kind() != json::Kind::kObject) {
    return Error(fmt::format("{} answered no JSON object: {}", where, shown(body)));
  }
  json::Value root = doc->root();
  // A member that is not a string reads as empty, so a wrong type is reported in the same way as
  // an absent value.
  auto text = [&](const char* key) -> std::string {
    json::Value v = root.Member(key);
    return v.kind() == json::Kind::kString ? std::string(v.GetString()) : std::string();
  };
  // Code is optional, but when present it must be "Success": a service can report a failure in the
  // body of a 200 answer.
  if (root.HasMember("Code") && text("Code") != "Success") {
    return Error(fmt::format("{} answered the code \"{}\": {}", where, shown(text("Code")),
                             shown(text("Message"))));
  }
  AwsCredentials c{text("AccessKeyId"), text("SecretAccessKey"), text("Token"), 0, ""};
  std::string expiration = text("Expiration");
  if (!expiration.empty()) {
    auto at = expiryOf(expiration, now, where);
    if (!at.ok()) return at.error();
    c.expires_unix = *at;
  } else if (expiry_required) {
    return Error(fmt::format("{} answered no Expiration", where));
  }
  return checkedKeys(std::move(c), where);
}

bool validSessionName(std::string_view s) {
  return s.size() >= 2 && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::strchr("+=,.@_-", c) != nullptr;
         });
}

// The host of an http URL, without brackets or port.
std::string hostOf(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view rest = url.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    // An IPv6 host is full of colons, so it is taken from between its brackets:
    // "[fd00:ec2::23]:80" gives "fd00:ec2::23". Without a closing bracket the result is empty,
    // which the caller refuses.
    return close == std::string_view::npos ? std::string() : ToLower(rest.substr(1, close - 1));
  }
  return ToLower(rest.substr(0, rest.find(':')));
}

// Works on the text of the host and resolves no names. It expects the lower-case, bracket-free
// form that hostOf returns; another spelling of an IPv6 address listed here does not match.
bool plainHttpAllowed(const std::string& host) {
  if (host == "localhost" || host == "::1" || host == "169.254.170.2" || host == "169.254.170.23" ||
      host == "fd00:ec2::23") {
    return true;
  }
  in_addr addr{};
  return inet_pton(AF_INET, host.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

}  // namespace

// The relative URI wins when both variables are set. With neither set the full URI is empty and
// fails the scheme check, so callers ask only when one of them is present.
Result<std::string> ContainerCredentialsUrl(const AwsEnv& env) {
  const std::string& relative = env.Get("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI");
  if (!relative.empty()) {
    // The leading slash is required because the path is appended straight to the host; "x" would
    // otherwise become part of the host name.
    if (relative.front() != '/' || !headerSafe(relative) ||
        relative.find(' ') != std::string::npos) {
      return Error(fmt::format(
          "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI \"{}\" is not a path starting with \"/\"",
          shown(relative)));
    }
    return std::string(kContainerHost) + relative;
  }
  const std::string& full = env.Get("AWS_CONTAINER_CREDENTIALS_FULL_URI");
  // The lower-case copy serves the scheme test alone. The URL is returned as written, since paths
  // and queries are case-sensitive.
  std::string lower = ToLower(full);
  bool https = StartsWith(lower, "https://");
  if ((!https && !StartsWith(lower, "http://")) || !headerSafe(full) ||
      full.find(' ') != std::string::npos || hostOf(full).empty()) {
    return Error(fmt::format(
        "AWS_CONTAINER_CREDENTIALS_FULL_URI \"{}\" is not an http or https URL", shown(full)));
  }
  if (!https && !plainHttpAllowed(hostOf(full))) {
    return Error(fmt::format(
        "AWS_CONTAINER_CREDENTIALS_FULL_URI \"{}\": plain http is allowed only to this machine "
        "(a loopback address) or to the container agent",
        shown(full)));
  }
  return full;
}

Result<AwsCredentials> WebIdentityCredentials(const AwsEnv& env, const std::string& role_arn,
                                              const std::string& token_file,
                                              std::string session_name, int64_t now,
                                              const net::TimeLimits& limits) {
  // The region matters only for the default endpoint; an endpoint set by a variable is used
  // without it.
  std::string region = env.Get("AWS_REGION");
  if (region.empty()) region = kDefaultRegion;
  std::string endpoint;
  // The variable for STS goes before the general one. A value that fails the check is an error
  // rather than a reason to try the next.
  if (std::string url = env.Get("AWS_ENDPOINT_URL_STS"); !url.empty()) {
    auto checked = CheckedEndpointUrl("AWS_ENDPOINT_URL_STS", url);
    if (!checked.ok()) return checked.error();
    endpoint = *checked;
  } else if (std::string any = env.Get("AWS_ENDPOINT_URL"); !any.empty()) {
    auto checked = CheckedEndpointUrl("AWS_ENDPOINT_URL", any);
    if (!checked.ok()) return checked.error();
    endpoint = *checked;
  } else {
    endpoint = fmt::format("https://sts.{}.amazonaws.com", region);
  }
  // The default is ten characters followed by the Unix time, so 1700000000 gives a name of 20,
  // well within the 64 allowed.
  if (session_name.empty()) session_name = fmt::format("zuno-pyra-{}", now);
  if (!validSessionName(session_name)) {
    return Error(
        fmt::format("the role session name \"{}\" is not 2 to 64 letters, digits and +=,.@_-",
                    shown(session_name)));
  }
  auto token = readTokenFile(token_file, "web identity token file");
  if (!token.ok()) return token.error();

  std::string where = fmt::format("STS AssumeRoleWithWebIdentity at {}", endpoint);
  // Each value is percent-encoded because a form body gives '&', '=', '+' and '%' a meaning of
  // their own, and session names may contain '=' and '+'.
  std::string form = fmt::format(
      "Action=AssumeRoleWithWebIdentity&RoleArn={}&RoleSessionName={}&Version=2011-06-15&"
      "WebIdentityToken={}",
      net::PercentEncode(role_arn), net::PercentEncode(session_name), net::PercentEncode(*token));
  net::Request r;
  r.method = "POST";
  r.url = endpoint + "/";
  r.body = form;
  r.headers = {"Content-Type: application/x-www-form-urlencoded; charset=utf-8",
               "Accept: text/xml"};
  r.max_body_bytes = kMaxAnswerBytes;
  auto response = Send(r, limits);
  if (!response.ok()) return Error(fmt::format("{} failed: {}", where, response.message()));
  if (response->status != 200) {
    // An error body that is not the expected XML may yield neither text; the message then carries
    // the status alone.
    std::string code = XmlText(response->body, "Code");
    std::string message = XmlText(response->body, "Message");
    return Error(fmt::format("{} failed: status {}{}{}", where, response->status,
                             code.empty() ? "" : ", " + shown(code),
                             message.empty() ? "" : ": " + shown(message)));
  }
  const std::string& xml = response->body;
  AwsCredentials c{XmlText(xml, "AccessKeyId"), XmlText(xml, "SecretAccessKey"),
                   XmlText(xml, "SessionToken"), 0, ""};
  std::string expiration = XmlText(xml, "Expiration");
  // Keys of an assumed role are temporary: requests signed with them need the session token, and
  // the cache needs the expiry to know when to renew them.
  if (c.session_token.empty() || expiration.empty()) {
    return Error(fmt::format("{} answered no SessionToken or Expiration: {}", where, shown(xml)));
  }
  auto at = expiryOf(expiration, now, where);
  if (!at.ok()) return at.error();
  c.expires_unix = *at;
  return checkedKeys(std::move(c), where);
}

Result<AwsCredentials> ContainerCredentials(const AwsEnv& env, int64_t now,
                                            const net::TimeLimits& limits) {
  auto url = ContainerCredentialsUrl(env);
  if (!url.ok()) return url.error();
  std::string where = fmt::format("the container credentials endpoint {}", *url);
  net::Request r;
  r.url = *url;
  r.no_proxy = true;
  r.max_body_bytes = kMaxAnswerBytes;
  std::string token;
  // The file goes before the variable, and a file that cannot be read is an error even if the
  // variable is set. Reading it on each fetch picks up a token that has been replaced.
  if (const std::string& file = env.Get("AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE"); !file.empty()) {
    auto read = readTokenFile(file, "container authorization token file");
    if (!read.ok()) return read.error();
    token = std::move(*read);
  } else {
    token = env.Get("AWS_CONTAINER_AUTHORIZATION_TOKEN");
  }
  if (!token.empty()) {
    // The variable's value is not trimmed as a file's is, so even a line break at its end is
    // refused here.
    if (!headerSafe(token)) return Error("the container authorization token holds a line break");
    r.headers.push_back("Authorization: " + token);
  }
  auto response = Send(r, limits);
  if (!response.ok()) return Error(fmt::format("{} failed: {}", where, response.message()));
  if (response->status != 200) {
    return Error(
        fmt::format("{} answered status {}: {}", where, response->status, shown(response->body)));
  }
  // Expiration may be missing here. The keys then carry expires_unix 0, and the chain fetches them
  // again after kFileRefresh, as it does with keys from files.
  return credentialsFromJson(response->body, now, where, false);
}

// Takes up to three steps, each needing the one before: obtain a session token, ask for the role's
// name, then ask for that role's keys. The settings are checked before the first request, so a bad
// number is reported without waiting on the network.
Result<AwsCredentials> InstanceMetadataCredentials(const AwsEnv& env, int64_t now) {
  std::string endpoint;
  if (const std::string& e = env.Get("AWS_EC2_METADATA_SERVICE_ENDPOINT"); !e.empty()) {
    auto checked = CheckedEndpointUrl("AWS_EC2_METADATA_SERVICE_ENDPOINT", e);
    if (!checked.ok()) return checked.error();
    endpoint = *checked;
  } else {
    const std::string& mode = env.Get("AWS_EC2_METADATA_SERVICE_ENDPOINT_MODE");
    if (!mode.empty() && !EqualsIgnoreCase(mode, "IPv4") && !EqualsIgnoreCase(mode, "IPv6")) {
      return Error(fmt::format(
          "AWS_EC2_METADATA_SERVICE_ENDPOINT_MODE \"{}\" is neither IPv4 nor IPv6", shown(mode)));
    }
    endpoint = EqualsIgnoreCase(mode, "IPv6") ? kImdsIpv6 : kImdsIpv4;
  }
  double timeout_s = 1;
  if (const std::string& t = env.Get("AWS_METADATA_SERVICE_TIMEOUT"); !t.empty()) {
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), timeout_s);
    // Comparing end with the end of the text refuses trailing characters, as in "1s". The range is
    // written as a negated test because from_chars accepts "nan", for which every comparison is
    // false.
    if (ec != std::errc() || end != t.data() + t.size() || !(timeout_s > 0 && timeout_s <= 60)) {
      return Error(
          fmt::format("AWS_METADATA_SERVICE_TIMEOUT \"{}\" is not a number of seconds", shown(t)));
    }
  }
  int attempts = 1;
  if (const std::string& a = env.Get("AWS_METADATA_SERVICE_NUM_ATTEMPTS"); !a.empty()) {
    auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), attempts);
    if (ec != std::errc() || end != a.data() + a.size() || attempts < 1 ||
        attempts > kMaxImdsAttempts) {
      return Error(fmt::format("AWS_METADATA_SERVICE_NUM_ATTEMPTS \"{}\" is not 1 to {}", shown(a),
                               kMaxImdsAttempts));
    }
  }
  const bool v1_allowed = !EqualsIgnoreCase(env.Get("AWS_EC2_METADATA_V1_DISABLED"), "true");
  // A tiny timeout would round to zero: 0.0001 seconds is 0.1 ms, which becomes 0 and is raised to
  // 1.
  long ms = std::max(1L, std::lround(timeout_s * 1000));
  // The limits apply to each attempt, not to the whole exchange: with 10 attempts, three steps can
  // send 30 requests.
  net::TimeLimits limits{ms, ms};
  std::string where = fmt::format("the instance metadata service at {}", endpoint);

  auto ask = [&](std::string_view method, const std::string& path,
                 std::vector<std::string> headers) -> Result<net::Response> {
    net::Request r;
    r.method = method;
    r.url = endpoint + path;
    r.headers = std::move(headers);
    // The default addresses mean something only on the instance itself, so a proxy could not give
    // this instance's answer.
    r.no_proxy = true;
    r.max_body_bytes = kMaxAnswerBytes;
    // A placeholder that is always overwritten, because attempts is at least 1.
    Result<net::Response> response = Error("");
    for (int i = 0; i < attempts; ++i) {
      response = Send(r, limits);
      // A transport failure or a 5xx is tried again without a pause; anything below 500 is final.
      // A 5xx on the last attempt is returned as a response, so each caller still has to check the
      // status.
      if (response.ok() && response->status < 500) break;
    }
    if (!response.ok())
      return Error(fmt::format("{} did not answer: {}", where, response.message()));
    return response;
  };

  auto token = ask("PUT", "/latest/api/token",
                   {std::string("X-aws-ec2-metadata-token-ttl-seconds: ") + kImdsTokenTtl});
  if (!token.ok()) return token.error();
  // Stays empty when the service has no session tokens and version 1 is allowed; the two GET
  // requests then go out without the header.
  std::vector<std::string> auth;
  if (token->status == 200) {
    if (token->body.empty() || !headerSafe(token->body)) {
      return Error(fmt::format("{} answered a malformed session token", where));
    }
    auth.push_back("X-aws-ec2-metadata-token: " + token->body);
  } else if (!((token->status == 404 || token->status == 405) && v1_allowed)) {
    // 403: the instance's metadata is switched off; 404/405: a service without IMDSv2.
    return Error(fmt::format("{} refused a session token: status {}", where, token->status));
  }

  auto roles = ask("GET", kImdsCredentialsPath, auth);
  if (!roles.ok()) return roles.error();
  if (roles->status == 404) return Error(fmt::format("{}: the instance has no role", where));
  if (roles->status != 200) {
    return Error(fmt::format("{} answered status {} for the role", where, roles->status));
  }
  // The answer is a list with one role per line, and the first is used: "web\r\nother" gives
  // "web".
  std::string_view list = roles->body;
  std::string role(list.substr(0, list.find('\n')));
  while (!role.empty() && (role.back() == '\r' || role.back() == ' ')) role.pop_back();
  // The name becomes one segment of the path below, so a separator in it would address something
  // else.
  if (role.empty() || role.find_first_of("/\\") != std::string::npos || !headerSafe(role)) {
    return Error(fmt::format("{} answered no usable role name: {}", where, shown(list)));
  }

  auto keys = ask("GET", kImdsCredentialsPath + net::PercentEncode(role), auth);
  if (!keys.ok()) return keys.error();
  if (keys->status != 200) {
    return Error(fmt::format("{} answered status {} for the credentials of the role {}", where,
                             keys->status, role));
  }
  // Role keys are replaced regularly, so an answer without Expiration is refused: taken as 0, it
  // would count as never expiring.
  return credentialsFromJson(keys->body, now, where, true);
}

}  // namespace pyra::storage
