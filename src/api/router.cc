/*
 * Builds the tables of routes and guards and answers requests from them. Group joins and
 * lower-cases paths as it appends to the Application, and Dispatch brings the request's path to
 * the same form, so that a plain string comparison finds the route. Both tables are scanned in the
 * order of registration, and the first route that matches wins.
 */
#include "api/router.h"

#include <array>

#include "base/strings.h"
#include "json/writer.h"

namespace pyra::api {

namespace {

// The order in which the route list names the methods.
constexpr std::array<std::string_view, 9> kMethodOrder = {
    "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"};

// Joining "/v1/visit" and "/" gives "/v1/visit", since trailing slashes are dropped; "" and "/"
// give "/", never an empty path.
std::string JoinPath(std::string_view prefix, std::string_view path) {
  std::string out(prefix);
  if (!path.empty() && path.front() != '/') out.push_back('/');
  out += path;
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (out.empty()) out = "/";
  return ToLower(out);
}

// The request's path as routes are stored: lower case, one trailing slash dropped.
std::string RoutingPath(std::string_view path) {
  std::string out = ToLower(path);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool Covers(std::string_view prefix, std::string_view path) {
  if (prefix == "/") return true;
  // The prefix must end at a path segment: "/api" covers "/api" and "/api/health" but not "/apis".
  return StartsWith(path, prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

// Route texts are written by the program itself; anything but printable ASCII in them is
// a fault of the build, refused rather than escaped.
bool IsPrintableAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

}  // namespace

Group::Group(Application& app, std::string_view prefix)
    : app_(&app), prefix_(JoinPath("", prefix)) {}

Group Group::Sub(std::string_view prefix, Guard guard) const {
  // A root prefix goes in as empty, otherwise "/" and "/api" would join to "//api".
  Group sub(*app_, JoinPath(prefix_ == "/" ? "" : prefix_, prefix));
  // The guard is tied to the path, not to the group, so it also runs for routes that other groups
  // add below this prefix.
  if (guard) app_->guards.emplace_back(sub.prefix_, std::move(guard));
  return sub;
}

void Group::Get(std::string_view path, std::string_view name, Handler handler) const {
  Add("GET", path, name, handler);
  Add("HEAD", path, name, std::move(handler));
}

void Group::Post(std::string_view path, std::string_view name, Handler handler) const {
  Add("POST", path, name, std::move(handler));
}

void Group::Add(std::string_view method, std::string_view path, std::string_view name,
                Handler handler) const {
  app_->routes.push_back(Route{std::string(method),
                               std::string(name),
                               JoinPath(prefix_ == "/" ? "" : prefix_, path),
                               {},
                               std::move(handler)});
}

Response Dispatch(const Application& app, Request& req) {
  const std::string path = RoutingPath(req.path());
  for (const auto& [prefix, guard] : app.guards) {
    if (!Covers(prefix, path)) continue;
    // Guards run before the route is looked up, so an unknown path below a guarded prefix gets the
    // guard's answer, if it gives one, instead of the 404.
    if (std::optional<Response> stop = guard(req)) return std::move(*stop);
  }
  for (const Route& r : app.routes) {
    if (r.path == path && r.method == req.method) return r.handler(req);
  }
  // A known path asked with a method it has no route for ends here too.
  return ErrorAnswer("Not Found", 404);
}

const Route* FindRoute(const Application& app, const Request& req) {
  const std::string path = RoutingPath(req.path());
  for (const Route& r : app.routes) {
    // The pointer leads into app.routes and may dangle once another route is added.
    if (r.path == path && r.method == req.method) return &r;
  }
  return nullptr;
}

Result<std::string> RouteList(const Application& app) {
  std::string out = "[";
  bool first = true;
  for (std::string_view method : kMethodOrder) {
    for (const Route& r : app.routes) {
      // A route whose method is not in kMethodOrder is left out of the list.
      if (r.method != method) continue;
      for (std::string_view text :
           {std::string_view(r.method), std::string_view(r.name), std::string_view(r.path)}) {
        if (!IsPrintableAscii(text)) return Error("route list: invalid text in route " + r.path);
      }
      out += first ? "\n" : ",\n";
      first = false;
      out += "  {\n    \"method\": ";
      json::AppendString(out, r.method);
      out += ",\n    \"name\": ";
      json::AppendString(out, r.name);
      out += ",\n    \"path\": ";
      json::AppendString(out, r.path);
      out += ",\n    \"params\": [";
      for (size_t i = 0; i < r.params.size(); ++i) {
        out += i == 0 ? "\n      " : ",\n      ";
        json::AppendString(out, r.params[i]);
      }
      out += r.params.empty() ? "]" : "\n    ]";
      out += "\n  }";
    }
  }
  out += first ? "]" : "\n]";
  return out;
}

}  // namespace pyra::api
