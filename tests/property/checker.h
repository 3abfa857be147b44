#pragma once

// What a pulmonologist expects of every report, whatever the visit: each output tells the
// same story, nothing is called normal without reference values, no bronchodilator response
// is claimed without a usable measurement after it, every test on the page is either read
// or said to be left unread, predicted values are those of a living patient, and the texts
// are clean. The checker reads the outputs as a reader does; it knows the service's words
// (its catalogue and sentence texts), not its decisions.

#include <string>
#include <vector>

#include "property/driver.h"
#include "property/generator.h"

namespace pyra::property {

struct Violation {
  std::string kind;    // a short stable name of the rule broken
  std::string detail;  // the outputs that disagree
};

std::vector<Violation> Check(const VisitPlan& visit, const Outputs& out);

}  // namespace pyra::property
