#pragma once

#include <string>

#include "api/http.h"
#include "cfg/config.h"

namespace pyra::api::version {

// The version answer, written in this order.
struct Response {
  std::string Commit;
  std::string DeployCommit;
  std::string DeployID;
  std::string Env;
  std::string Version;
};

// The deployment's commit and id are read from the environment at every call: forty "0"
// and "0000" when unset, empty when set empty.
Response Current(const cfg::App& app);
std::string ToJson(const Response& r);

// GET /api/v1/version.
api::Response Get(const cfg::App& app);

}  // namespace pyra::api::version
