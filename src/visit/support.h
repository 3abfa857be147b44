#pragma once

// POST /api/v1/support: a support package (with the local provider the log files and the
// data folder tree, then the front end's archive, the stored visit and a description) as
// one zip archive in the support folder, encrypted with the local provider.

#include <string>
#include <tuple>

#include "json/types.h"
#include "visit/answer.h"

namespace pyra::visit::support {

struct SupportRequest {
  std::string VisitId;
  std::string Zip;  // standard base64 of the front end's archive; may be empty
  std::string Description;
  std::string Title;

  static constexpr auto Fields() {
    return std::tuple{json::F("visitId", &SupportRequest::VisitId),
                      json::F("zip", &SupportRequest::Zip),
                      json::F("description", &SupportRequest::Description),
                      json::F("title", &SupportRequest::Title)};
  }
};

// Answers the JSON text "ok". A failing step answers its error (status 500, 422 for a body
// that is not JSON by its content type); so does an abort of its work, after the stack is
// logged. Entries that cannot be had are left out and logged.
Answer Post(const Call& call);

}  // namespace pyra::visit::support
