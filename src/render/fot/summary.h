#pragma once

// The cell texts of the FOT summary, open for tests.

#include <optional>
#include <string>

#include "render/modules.h"
#include "report/model/report_types.h"

namespace pyra::render::fot {

// The PRE/POST change in whole percent: ">100" beyond +-100, "0" for exactly 0, otherwise
// rounded down (-12.3 gives "-13").
std::string summaryChangeText(double change);

// The tag when one is set, else the value with two decimals; empty when neither is there.
std::string zscoreText(const report::Zscore& z);

// The Chinese variant (a Chinese locale) leaves AX5 out for patients of 18 or younger.
bool hidesAx5(const ModuleArgs& args);

}  // namespace pyra::render::fot
