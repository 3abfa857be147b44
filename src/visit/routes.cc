/*
 * Binds route names to handlers. The visit handler holds its own copy of the steps, so the
 * caller's Steps need not outlive the table.
 */
#include "visit/routes.h"

#include "visit/export.h"
#include "visit/handler.h"
#include "visit/support.h"

namespace pyra::visit {

std::vector<std::pair<std::string, RouteHandler>> Routes(const Steps& steps) {
  return {
      {"visit.Post", [steps](const Call& call) { return Post(call, steps); }},
      {"export.Get", [](const Call&) { return export_::Get(); }},
      {"support.Post", [](const Call& call) { return support::Post(call); }},
  };
}

}  // namespace pyra::visit
