#pragma once

#include <string>
#include <utility>
#include <vector>

#include "visit/answer.h"
#include "visit/steps.h"

namespace pyra::visit {

// The handlers of this folder by route name: "visit.Post" (with the given analysis steps),
// "export.Get" and "support.Post".
std::vector<std::pair<std::string, RouteHandler>> Routes(const Steps& steps = DefaultSteps());

}  // namespace pyra::visit
