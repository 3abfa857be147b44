#include "weather/pressure.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "base/abort.h"
#include "cfg/config.h"
#include "json/value.h"

namespace pyra::weather {

namespace {

constexpr std::string_view kPublicBaseUrl = "https://api.openweathermap.org/data/2.5";
constexpr std::string_view kFailed = "barometric pressure lookup failed: ";
// A current-weather answer is about half a kilobyte.
constexpr size_t kMaxAnswerBytes = 1 << 20;
// Outside this no place on earth has its air; it would poison the calibration.
constexpr double kMinPressure = 100;
constexpr double kMaxPressure = 2000;

// RFC 3986: everything but the unreserved characters is escaped.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Replaces every occurrence of the key, raw or encoded, so no text that leaves this file
// can carry it.
std::string Masked(std::string text, const std::string& key) {
  if (key.empty()) return text;
  for (const std::string& secret : {key, PercentEncode(key)}) {
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

[[noreturn]] void Fail(const std::string& what, const std::string& key) {
  throw Abort(Masked(std::string(kFailed) + what, key));
}

std::string ServiceKey() {
  if (const char* k = std::getenv("OPEN_WEATHER_API_KEY")) return k;
  std::string key(DeploymentKey());
  if (key.empty()) {
    throw Abort(std::string(kFailed) +
                "no service key: OPEN_WEATHER_API_KEY is not set and the deployment has none");
  }
  return key;
}

std::string BaseUrl() {
  const char* override_url = std::getenv("ZUNO_PYRA_OPENWEATHER_URL");
  std::string base = override_url && *override_url ? override_url : std::string(kPublicBaseUrl);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

class CurlEasy {
 public:
  CurlEasy() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_ = curl_easy_init();
  }
  ~CurlEasy() {
    if (handle_) curl_easy_cleanup(handle_);
  }
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  CURL* get() const { return handle_; }

 private:
  CURL* handle_ = nullptr;
};

struct Answer {
  std::string body;
  bool too_large = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  size_t n = size * count;
  if (answer->body.size() + n > kMaxAnswerBytes) {
    answer->too_large = true;
    return 0;  // stops the transfer
  }
  answer->body.append(data, n);
  return n;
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

double GetBarometricPressure(std::string_view postcode, std::string_view country,
                             const TimeLimits& limits) {
  std::string key = ServiceKey();
  std::string query = fmt::format("{}/weather?zip={},{}&units=metric&lang=DE&appid=", BaseUrl(),
                                  PercentEncode(postcode), PercentEncode(country));
  std::string url = query + PercentEncode(key);
  std::string shown_url = query + "***";

  CurlEasy curl;
  if (!curl.get()) Fail("could not prepare the query", key);
  Answer answer;
  char curl_error[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.total_ms);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl_error);

  CURLcode rc = curl_easy_perform(h);
  if (answer.too_large) {
    Fail(fmt::format("the answer of the weather service at {} is larger than {} bytes", shown_url,
                     kMaxAnswerBytes),
         key);
  }
  if (rc != CURLE_OK) {
    Fail(fmt::format("could not reach the weather service at {}: {}", shown_url,
                     curl_error[0] ? curl_error : curl_easy_strerror(rc)),
         key);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    std::string message = ServiceMessage(answer.body);
    Fail(fmt::format("the weather service at {} answered with status {}{}", shown_url, status,
                     message.empty() ? "" : ": " + message),
         key);
  }

  auto doc = json::Document::Parse(answer.body);
  if (!doc.ok()) {
    Fail(fmt::format("the answer of the weather service at {} is not JSON: {}", shown_url,
                     doc.message()),
         key);
  }
  json::Value main =
      doc->root().kind() == json::Kind::kObject ? doc->root().Member("main") : json::Value();
  json::Value pressure =
      main.kind() == json::Kind::kObject ? main.Member("pressure") : json::Value();
  json::Kind kind = pressure.kind();
  if (kind != json::Kind::kInt64 && kind != json::Kind::kUint64 && kind != json::Kind::kDouble) {
    Fail(fmt::format("the answer of the weather service at {} holds no numeric main.pressure",
                     shown_url),
         key);
  }
  double hpa = pressure.GetDouble();
  if (!(hpa >= kMinPressure && hpa <= kMaxPressure)) {
    Fail(fmt::format("the weather service at {} reported main.pressure {}, not an air pressure",
                     shown_url, hpa),
         key);
  }
  return hpa;
}

}  // namespace pyra::weather
