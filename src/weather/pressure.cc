/*
 * Looks up the air pressure of a postcode with one HTTP query and accepts only a number within
 * plausible bounds. The key is settled first, then the query address is built in two forms: the
 * real one for the request and one ending in "***" for error texts. The answer is checked for
 * size, transport failure, status, JSON, a number and its range, in that order, and the first
 * check to fail returns its error through failed, which adds the common prefix and masks the key.
 */
#include "weather/pressure.h"

#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "cfg/config.h"
#include "json/value.h"
#include "net/percent_encoding.h"

namespace pyra::weather {

namespace {

constexpr std::string_view kPublicBaseUrl = "https://api.openweathermap.org/data/2.5";
constexpr std::string_view kFailed = "barometric pressure lookup failed: ";
// A current-weather answer is about half a kilobyte.
constexpr size_t kMaxAnswerBytes = 1 << 20;
// Outside this no place on earth has its air; it would poison the calibration.
constexpr double kMinPressure = 100;
constexpr double kMaxPressure = 2000;

// Replaces every occurrence of the key, raw or encoded, so no text that leaves this file
// can carry it.
std::string Masked(std::string text, const std::string& key) {
  // The key can be empty, since ServiceKey returns a variable that is set but empty. An empty text
  // is found at every position, so the loop below would never end.
  if (key.empty()) return text;
  for (const std::string& secret : {key, net::PercentEncode(key)}) {
    // Resuming after the three characters just put in keeps a key of "*" from matching its own
    // mask: "a*b" becomes "a***b" and the search goes on at "b".
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

Error failed(const std::string& what, const std::string& key) {
  return Error(Masked(std::string(kFailed) + what, key));
}

Result<std::string> ServiceKey() {
  if (const char* k = std::getenv("OPEN_WEATHER_API_KEY")) return std::string(k);
  std::string key(DeploymentKey());
  if (key.empty()) {
    return Error(std::string(kFailed) +
                 "no service key: OPEN_WEATHER_API_KEY is not set and the deployment has none");
  }
  return key;
}

std::string BaseUrl() {
  const char* override_url = std::getenv("ZUNO_PYRA_OPENWEATHER_URL");
  // An empty override counts as not set. Trailing slashes are dropped next because the query adds
  // its own "/weather".
  std::string base = override_url && *override_url ? override_url : std::string(kPublicBaseUrl);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The "message" the service puts into its error answers, when there is one.
std::string ServiceMessage(const std::string& body) {
  auto doc = json::Document::Parse(body);
  if (!doc.ok() || doc->root().kind() != json::Kind::kObject) return "";
  json::Value m = doc->root().Member("message");
  if (m.kind() != json::Kind::kString) return "";
  std::string text(m.GetString().substr(0, 200));
  return text;
}

}  // namespace

std::string_view DeploymentKey() { return cfg::Get().App.OpenWeatherKey; }

Result<double> GetBarometricPressure(std::string_view postcode, std::string_view country,
                                     const net::TimeLimits& limits) {
  auto service_key = ServiceKey();
  if (!service_key.ok()) return service_key.error();
  const std::string& key = *service_key;
  // Encoding keeps a "&" or "#" in the postcode from ending the zip parameter; the comma between
  // the two values stays literal.
  std::string query = fmt::format("{}/weather?zip={},{}&units=metric&lang=DE&appid=", BaseUrl(),
                                  net::PercentEncode(postcode), net::PercentEncode(country));
  net::Request request;
  request.url = query + net::PercentEncode(key);
  request.max_body_bytes = kMaxAnswerBytes;
  std::string shown_url = query + "***";

  net::Client client;
  if (!client.ok()) return failed("could not prepare the query", key);
  auto answer = client.Perform(request, limits);
  if (answer.ok() && answer->too_large) {
    return failed(fmt::format("the answer of the weather service at {} is larger than {} bytes",
                              shown_url, kMaxAnswerBytes),
                  key);
  }
  if (!answer.ok()) {
    return failed(
        fmt::format("could not reach the weather service at {}: {}", shown_url, answer.message()),
        key);
  }
  const long status = answer->status;
  if (status < 200 || status > 299) {
    std::string message = ServiceMessage(answer->body);
    return failed(fmt::format("the weather service at {} answered with status {}{}", shown_url,
                              status, message.empty() ? "" : ": " + message),
                  key);
  }

  auto doc = json::Document::Parse(answer->body);
  if (!doc.ok()) {
    return failed(fmt::format("the answer of the weather service at {} is not JSON: {}", shown_url,
                              doc.message()),
                  key);
  }
  // Member is asked only of an object. For an answer such as [] an empty value stands in, and the
  // number check below refuses it.
  json::Value main =
      doc->root().kind() == json::Kind::kObject ? doc->root().Member("main") : json::Value();
  json::Value pressure =
      main.kind() == json::Kind::kObject ? main.Member("pressure") : json::Value();
  json::Kind kind = pressure.kind();
  // 1013 and 1013.2 parse to different kinds, so integers and doubles both pass; a quoted "1013"
  // does not.
  if (kind != json::Kind::kInt64 && kind != json::Kind::kUint64 && kind != json::Kind::kDouble) {
    return failed(
        fmt::format("the answer of the weather service at {} holds no numeric main.pressure",
                    shown_url),
        key);
  }
  double hpa = pressure.GetDouble();
  // Written as a negation so that NaN, for which both comparisons are false, is refused too. The
  // bounds themselves pass: 100 is accepted, 99.9 is not.
  if (!(hpa >= kMinPressure && hpa <= kMaxPressure)) {
    return failed(
        fmt::format("the weather service at {} reported main.pressure {}, not an air pressure",
                    shown_url, hpa),
        key);
  }
  return hpa;
}

}  // namespace pyra::weather
