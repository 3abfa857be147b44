#pragma once

// The cell texts of the page-1 spirometry summary, open for tests.

#include <optional>
#include <string>

#include "render/bars/zscore_bar.h"
#include "report/model/report_types.h"

namespace pyra::render::spiro {

// A percent change as the summaries print it: ">100" above 100, "<-100" below -100, "0" for
// exactly 0, otherwise rounded down to a whole number (-3.2 gives -4).
std::string changeText(double percent);

// The FVC or FEV1 change cell: POST minus PRE in whole millilitres (the difference arrives in
// litres), "|", and the percent change; either part is empty when absent, and there is no
// cell when both are.
std::optional<std::string> volumeChangeText(const std::optional<double>& litres,
                                            const std::optional<double>& percent);

// The FEV1/FVC change cell: "/|" and the change with one decimal (">100" and "0" as above).
std::string ratioChangeText(double percent);

// The PEF change cell: "/|" and changeText.
std::string pefChangeText(double percent);

// The tables print z-scores by the bars' rule.
using bars::zscoreText;

// "A|B": the FEV1 and the FVC grade, only when both exist.
std::optional<std::string> gradesText(const std::optional<report::SpiroGrading>& grading);

}  // namespace pyra::render::spiro
