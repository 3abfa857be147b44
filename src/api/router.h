#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/http.h"
#include "base/result.h"

namespace pyra::api {

// A step that runs before every handler below a path prefix (the API-key check): an
// answer ends the request there, nothing passes it on. It may add to the request's locals.
using Guard = std::function<std::optional<Response>(Request&)>;

struct Route {
  std::string method;
  std::string name;  // the handler's name, such as "visit.Post"; shared by a GET and its HEAD
  std::string path;  // lower case, without a trailing slash
  std::vector<std::string> params;
  Handler handler;
};

// The routes and guards of the HTTP application. Built before the server listens and only
// read afterwards.
struct Application {
  std::vector<Route> routes;
  std::vector<std::pair<std::string, Guard>> guards;  // path prefix and its guard
};

// A path prefix of the application to which routes and sub-groups are added.
class Group {
 public:
  Group(Application& app, std::string_view prefix);

  // A group below this one; its guard (if any) runs for every path at or below it.
  Group Sub(std::string_view prefix, Guard guard = {}) const;
  // GET also answers HEAD.
  void Get(std::string_view path, std::string_view name, Handler handler) const;
  void Post(std::string_view path, std::string_view name, Handler handler) const;
  void Add(std::string_view method, std::string_view path, std::string_view name,
           Handler handler) const;
  const std::string& prefix() const { return prefix_; }

 private:
  Application* app_;
  std::string prefix_;
};

// Runs the guards whose prefix covers the request's path, then the handler of the route
// that serves it, or answers 404 "Not Found". Paths match without regard to letter case
// and with or without one trailing slash.
Response Dispatch(const Application& app, Request& req);

// The route that serves the request as Dispatch finds it (guards left out), nullptr when
// none does.
const Route* FindRoute(const Application& app, const Request& req);

// The route list as logged: a JSON array of {method, name, path, params}, method by
// method, indented by two spaces.
Result<std::string> RouteList(const Application& app);

}  // namespace pyra::api
