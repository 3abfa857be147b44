#pragma once

// Version records of the front-end application (TEV) and of this service (PYRA).

#include <string>
#include <tuple>

#include "json/types.h"

namespace pyra::model {

struct TEV {
  std::string CommitID;
  std::string Env;
  // A JSON document of the application's settings; the report language is its
  // defaults.locale.
  std::string Settings;
  std::string Version;

  static constexpr auto Fields() {
    return std::tuple{json::F("commitId", &TEV::CommitID), json::F("env", &TEV::Env),
                      json::F("settings", &TEV::Settings), json::F("version", &TEV::Version)};
  }
  friend bool operator==(const TEV&, const TEV&) = default;
};

// Nothing fills it: stored items carry it with empty texts.
struct PYRA {
  std::string CommitID;
  std::string Env;
  std::string Version;

  static constexpr auto Fields() {
    return std::tuple{json::F("commitId", &PYRA::CommitID), json::F("env", &PYRA::Env),
                      json::F("version", &PYRA::Version)};
  }
  friend bool operator==(const PYRA&, const PYRA&) = default;
};

}  // namespace pyra::model
