/*
 * Builds the version answer: Current gathers the fields from configuration and environment, ToJson
 * writes them as one object, and Get chains the two.
 */
#include "api/version.h"

#include <cstdlib>

#include "json/writer.h"

namespace pyra::api::version {

namespace {

// Only an absent variable gives the fallback, one set to nothing counts as set. The text is copied
// because a later change to the environment may invalidate getenv's pointer.
std::string EnvOr(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string(fallback);
}

}  // namespace

Response Current(const cfg::App& app) {
  return Response{app.Commit, EnvOr("ZUNO_PYRA_DEPLOY_COMMIT", std::string(40, '0')),
                  EnvOr("ZUNO_PYRA_DEPLOY_ID", "0000"), app.Environment, app.Version};
}

std::string ToJson(const Response& r) {
  std::string out = "{\"commit\":";
  json::AppendString(out, r.Commit);
  out += ",\"deployCommit\":";
  json::AppendString(out, r.DeployCommit);
  out += ",\"deployId\":";
  json::AppendString(out, r.DeployID);
  out += ",\"env\":";
  json::AppendString(out, r.Env);
  out += ",\"version\":";
  json::AppendString(out, r.Version);
  out += '}';
  return out;
}

api::Response Get(const cfg::App& app) { return JsonAnswer(ToJson(Current(app))); }

}  // namespace pyra::api::version
