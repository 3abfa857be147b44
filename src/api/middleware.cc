#include "api/middleware.h"

#include <fmt/format.h>

#include "base/result.h"
#include "base/strings.h"
#include "logging/log.h"

namespace pyra::api {

namespace {

constexpr std::pair<std::string_view, std::string_view> kSecurityHeaders[] = {
    {"Content-Security-Policy", "default-src 'none';"},
    {"X-XSS-Protection", "0"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "SAMEORIGIN"},
    {"Cross-Origin-Embedder-Policy", "require-corp"},
    {"Cross-Origin-Opener-Policy", "same-origin"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
    {"Origin-Agent-Cluster", "?1"},
    {"Referrer-Policy", "no-referrer"},
    {"X-DNS-Prefetch-Control", "off"},
    {"X-Download-Options", "noopen"},
    {"X-Permitted-Cross-Domain-Policies", "none"},
};

constexpr std::string_view kAllowedMethods = "GET,POST,HEAD,PUT,DELETE,PATCH";

Status LogRequest(const Request& req) {
  if (req.method == "OPTIONS" || req.target == "/api/health") return Status();
  return logging::WriteEntryNow(
      "api",
      fmt::format("{} ({})", logging::Clip(req.method, logging::kMaxLoggedRequestText),
                  logging::Clip(req.target, logging::kMaxLoggedRequestText)),
      "info");
}

void SetHeaders(Response& res, const HSTSConfig& hsts) {
  res.headers.reserve(24);
  res.headers.emplace_back("Cache-Control", "no-store");
  res.headers.emplace_back("Clear-Site-Data", "*");
  for (const auto& [name, value] : kSecurityHeaders) res.headers.emplace_back(name, value);
  if (hsts.MaxAge > 0) {
    res.headers.emplace_back("Strict-Transport-Security", fmt::format("max-age={}", hsts.MaxAge));
  }
}

// Admits every origin: the front ends call from origins no deployment lists in advance, and
// the key check, not the origin, guards the data. Returns true when the request was a
// preflight, answered in `res`.
bool Cors(const Request& req, Response& res) {
  if (!req.Has("Origin")) {
    res.AppendList("Vary", "Origin");
    return false;
  }
  const std::string origin = ToLower(req.Get("Origin"));
  if (req.method != "OPTIONS") {
    res.AppendList("Vary", "Origin");
    res.Set("Access-Control-Allow-Origin", origin);
    return false;
  }
  if (!req.Has("Access-Control-Request-Method")) {
    res.AppendList("Vary", "Origin");
    return false;
  }
  res.AppendList("Vary", "Access-Control-Request-Method");
  res.AppendList("Vary", "Access-Control-Request-Headers");
  res.AppendList("Vary", "Origin");
  res.Set("Access-Control-Allow-Origin", origin);
  res.Set("Access-Control-Allow-Methods", kAllowedMethods);
  if (std::string_view asked = req.Get("Access-Control-Request-Headers"); !asked.empty()) {
    res.Set("Access-Control-Allow-Headers", asked);
  }
  res.status = 204;
  return true;
}

// The handler's answer on top of the headers the chain set before it.
void Merge(Response& res, Response out) {
  res.status = out.status;
  res.body = std::move(out.body);
  for (auto& [name, value] : out.headers) {
    if (EqualsIgnoreCase(name, "Vary")) {
      res.AppendList(name, value);
    } else {
      res.Set(name, value);
    }
  }
}

}  // namespace

Response RunMiddleware(Request& req, const HSTSConfig& hsts,
                       const std::function<Response(Request&)>& next) {
  Response res;
  SetHeaders(res, hsts);
  // A failed log writer fails this request only.
  Status logged;
  try {
    logged = LogRequest(req);
  } catch (const std::exception& e) {
    // The storage aborts when the log file cannot be opened.
    logged = Error(e.what());
  }
  if (!logged.ok()) {
    Merge(res, ErrorAnswer(logged.message()));
    return res;
  }
  if (Cors(req, res)) return res;
  try {
    Merge(res, next(req));
  } catch (const std::exception& e) {
    Merge(res, ErrorAnswer(e.what()));
  } catch (...) {
    Merge(res, ErrorAnswer("unknown failure"));
  }
  return res;
}

}  // namespace pyra::api
