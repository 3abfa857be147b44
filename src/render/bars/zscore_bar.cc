#include "render/bars/zscore_bar.h"

#include <cmath>

#include "render/core/drawing.h"
#include "render/templates.h"
#include "render/texts.h"

namespace pyra::render::bars {

namespace {

constexpr char kTemplate[] = "render/templates/zscore_bar.svg";
constexpr char kDecrease[] = "#FA1E25";
constexpr char kIncrease[] = "#3EB812";
constexpr double kPlacementScale = 0.93;

std::optional<double> finiteChange(std::optional<double> change) {
  return report::Printable(change);
}

struct phaseValues {
  std::string trans = "0", scale = "0", scale_max = "0", scale_min = "0";
};

// The first rule that applies decides: no record, a tag (an arrow at the end it names, no
// marker), a value (the marker at its position), nothing.
phaseValues phase(ZscoreBarKind kind, const std::optional<report::Zscore>& z) {
  const bool normal = kind == ZscoreBarKind::kNormal;
  const std::string show = normal ? "1.5" : "1.4";
  phaseValues v;
  if (!z) return v;
  if (z->Tag) {
    if (*z->Tag == (normal ? "<-2" : ">2")) v.scale_max = show;
    if (*z->Tag == (normal ? ">6" : "<-6")) v.scale_min = show;
    return v;
  }
  if (z->Value && std::isfinite(*z->Value)) {
    v.trans = Fixed(normal ? -100 * *z->Value : 100 * *z->Value, 1);
    v.scale = show;
  }
  return v;
}

std::string templateText() { return std::string(TemplateText(kTemplate)); }

}  // namespace

std::vector<std::pair<std::string, std::string>> zscoreBarValues(
    ZscoreBarKind kind, const std::optional<report::Zscore>& pre,
    const std::optional<report::Zscore>& post, std::optional<double> change) {
  const phaseValues p = phase(kind, pre), q = phase(kind, post);
  std::string down = "0", up = "0", flat = "0";
  if (const auto c = finiteChange(change)) {
    const double whole = std::round(*c);  // halves away from zero
    (whole > 0 ? up : whole < 0 ? down : flat) = "1";
  }
  return {{"PRE_TRANS", p.trans},          {"PRE_SCALE", p.scale},
          {"PRE_SCALE_MAX", p.scale_max},  {"PRE_SCALE_MIN", p.scale_min},
          {"POST_TRANS", q.trans},         {"POST_SCALE", q.scale},
          {"POST_SCALE_MAX", q.scale_max}, {"POST_SCALE_MIN", q.scale_min},
          {"TREND_1_SCALE", down},         {"TREND_1_COLOR", kDecrease},
          {"TREND_2_SCALE", up},           {"TREND_2_COLOR", kIncrease},
          {"TREND_3_SCALE", flat}};
}

std::string configureZscoreBar(const std::optional<report::Zscore>& pre,
                               const std::optional<report::Zscore>& post,
                               std::optional<double> change) {
  return FillTemplate(templateText(), zscoreBarValues(ZscoreBarKind::kNormal, pre, post, change));
}

std::string configureInverseZscoreBar(const std::optional<report::Zscore>& pre,
                                      const std::optional<report::Zscore>& post,
                                      std::optional<double> change) {
  return FillTemplate(templateText(), zscoreBarValues(ZscoreBarKind::kInverse, pre, post, change));
}

std::string zscoreBarDiffText(double change) {
  if (change > 100 || change < -100) return ">100%";
  return Fixed(std::fabs(std::floor(change)), 0) + "%";
}

TextBox getZscoreBarDiff(const Face& face, double change) {
  return TextBox(face, zscoreBarDiffText(change), 0, 0, HAlign::kCenter, VAlign::kTop);
}

Status renderZscorBars(const Context& page, const std::string& filled, const FontFamily& font,
                       const std::string& label, std::optional<double> change,
                       const std::optional<std::string>& limit_label, int step, double x, double y,
                       double label_shift) {
  Drawing bar = Drawing::Parse(filled);
  const Face big{font, 14, colorBlack};
  const Face small{font, 8, colorBlack};
  // Drawing millimetres, y upward; each text hangs from its anchor.
  bar.AddText(TextBox(big, label, 0, 0, HAlign::kCenter, VAlign::kTop), -2.5 - label_shift, 16);
  if (limit_label) {
    bar.AddText(TextBox(small, *limit_label, 0, 0, HAlign::kCenter, VAlign::kTop), 62, 22);
  }
  if (const auto c = finiteChange(change)) bar.AddText(getZscoreBarDiff(big, *c), 121, 16);
  // The scale figures stand left of the z positions 5 ... -2 (normal) they name.
  constexpr double kFigureRight[] = {17, 30, 43, 56, 69, 82, 95, 108};
  for (int i = 0; i < 8; ++i) {
    const int figure = (5 - i) * step;
    bar.AddText(TextBox(small, std::to_string(figure), 0, 0, HAlign::kRight, VAlign::kTop),
                kFigureRight[i], 14.6);
  }
  page.Place(bar, kPlacementScale, x, y);
  return Status();
}

std::string zscoreText(const report::Zscore& z) {
  if (z.Tag) return *z.Tag;
  if (const auto v = report::Printable(z.Value)) return Fixed(*v, 2);
  return "";
}

}  // namespace pyra::render::bars
