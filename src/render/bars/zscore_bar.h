#pragma once

// The z-score bars of the page-1 summaries: one parameter's PRE and POST z-scores on a
// coloured scale, arrows for z-scores beyond it, and the direction and size of the PRE to
// POST change. Both summaries fill the same template and place it the same way:
//
//   std::string bar = configureZscoreBar(pre, post, change);   // or configureInverseZscoreBar
//   renderZscorBars(page, bar, font, "R5", change, T(catalog, "Tables.Ln"), +1, 79, 185);
//
// A normal bar (high values abnormal) runs from z = 6 at the left end to z = -2 at the right
// end, an inverse bar (low values abnormal) from z = -6 to z = 2. The template is 30 x 4 mm
// with the view box 0 0 875 90; its z = 0 position lies at view-box x 635.5, one z-unit is
// 100 view-box units, and the bands are 30 units high from y 1 to 31.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "render/core/canvas.h"
#include "render/core/fonts.h"
#include "render/core/text_box.h"
#include "report/model/report_types.h"

namespace pyra::render::bars {

enum class ZscoreBarKind { kNormal, kInverse };

// A z-score as the summary tables print it: the tag when one is set, else the value with two
// decimals; empty when neither is there to print (absent, missingValue, NaN or infinite
// without a tag).
std::string zscoreText(const report::Zscore& z);

// The values of the template's thirteen placeholders, in the order they are filled:
// PRE_TRANS, PRE_SCALE, PRE_SCALE_MAX, PRE_SCALE_MIN, POST_TRANS, POST_SCALE,
// POST_SCALE_MAX, POST_SCALE_MIN, TREND_1_SCALE, TREND_1_COLOR, TREND_2_SCALE,
// TREND_2_COLOR, TREND_3_SCALE. A z-score that is not finite counts as absent, and so does a
// change that is missingValue or not finite.
std::vector<std::pair<std::string, std::string>> zscoreBarValues(
    ZscoreBarKind kind, const std::optional<report::Zscore>& pre,
    const std::optional<report::Zscore>& post, std::optional<double> change);

// The template text with every placeholder replaced, for a normal bar.
std::string configureZscoreBar(const std::optional<report::Zscore>& pre,
                               const std::optional<report::Zscore>& post,
                               std::optional<double> change);
// The same for an inverse bar.
std::string configureInverseZscoreBar(const std::optional<report::Zscore>& pre,
                                      const std::optional<report::Zscore>& post,
                                      std::optional<double> change);

// Places a filled bar on the page of `page` with its bottom-left corner at placement
// coordinates (x, y), scaled by 0.93, and writes onto it: `label` left of the bar (moved
// further left by `label_shift` drawing millimetres), `limit_label` over the limit line
// when given, the change figure right of the trend shape when `change` is given, and the
// scale figures 5k, 4k, ... -2k for the scale step k (+1 normal, -1 inverse). The page's
// own origin does not move the bar. Never fails.
Status renderZscorBars(const Context& page, const std::string& filled, const FontFamily& font,
                       const std::string& label, std::optional<double> change,
                       const std::optional<std::string>& limit_label, int step, double x, double y,
                       double label_shift = 0);

// How a bar is drawn: its scale read once per thread and its markers drawn straight onto the
// page, or (as the reference for tests) the filled text read whole each time. A text that
// cannot be split is read whole either way.
enum class BarDrawing { kSplit, kParsedWhole };
Status renderZscorBarsAs(BarDrawing how, const Context& page, const std::string& filled,
                         const FontFamily& font, const std::string& label,
                         std::optional<double> change,
                         const std::optional<std::string>& limit_label, int step, double x,
                         double y, double label_shift = 0);

// The change figure: the change rounded down to a whole number, without its sign, and "%";
// ">100%" beyond +-100.
std::string zscoreBarDiffText(double change);
// The change figure as a one-line box in `face`, centred on its anchor, top-aligned.
TextBox getZscoreBarDiff(const Face& face, double change);

}  // namespace pyra::render::bars
