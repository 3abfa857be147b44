#pragma once

// The cell texts of the FOT summary, open for tests.

#include <optional>
#include <string>

#include "render/bars/zscore_bar.h"
#include "render/modules.h"
#include "report/model/report_types.h"

namespace pyra::render::fot {

// The PRE/POST change in whole percent: ">100" above 100, "<-100" below -100, "0" for
// exactly 0, otherwise rounded down (-12.3 gives "-13").
std::string summaryChangeText(double change);

// The tables print z-scores by the bars' rule.
using bars::zscoreText;

// The Chinese variant (a Chinese locale) leaves AX5 out for patients of 18 or younger.
bool hidesAx5(const ModuleArgs& args);

}  // namespace pyra::render::fot
