/*
 * Chooses a flow/volume template for a report, fills its placeholders and labels its axes. The
 * phases' best PEF and FVC are rounded up to classes, the larger class of the two phases is kept,
 * and the classes are turned into one template index. That index picks the SVG text and also the
 * flow range of the labels, so a caller must use the same one for both. Filling works on the text
 * and so comes before parsing, while the labels are added to the parsed drawing.
 */
#include "render/spiro/flow_volume.h"

#include <algorithm>
#include <cmath>

#include "render/templates.h"
#include "render/texts.h"

namespace pyra::render::spiro {

namespace {

constexpr int kFlowRanges[kFlowVolumeTemplates] = {4, 6, 8, 10, 12, 14};
constexpr const char* kFiles[kFlowVolumeTemplates] = {
    "render/templates/flow_volume_4.svg",  "render/templates/flow_volume_6.svg",
    "render/templates/flow_volume_8.svg",  "render/templates/flow_volume_10.svg",
    "render/templates/flow_volume_12.svg", "render/templates/flow_volume_14.svg"};
// The largest class each template takes, smallest template first.
constexpr int64_t kFlowClassLimits[kFlowVolumeTemplates] = {4, 6, 8, 10, 12, 14};
constexpr int64_t kVolumeClassLimits[kFlowVolumeTemplates] = {3, 4, 6, 7, 8, 9};

// Returns the first limit that reaches cls, so the limits must ascend: flow class 9 gives index 3
// (limit 10), and class 0 gives index 0.
int templateOf(int64_t cls, const int64_t (&limits)[kFlowVolumeTemplates]) {
  for (int i = 0; i < kFlowVolumeTemplates; ++i) {
    if (cls <= limits[i]) return i;
  }
  return kLargestTemplate;
}

// An absent phase counts 0 and cannot enlarge the template, but a present phase without the value
// counts as the cap and forces the largest.
int64_t phaseClass(const std::optional<report::SpiroMetrics>& m,
                   std::optional<double> report::SpiroMetrics::*value, int64_t cap) {
  return m ? scaleClass((*m).*value, cap) : 0;
}

}  // namespace

int flowRange(int index) { return kFlowRanges[std::clamp(index, 0, kLargestTemplate)]; }

int64_t scaleClass(const std::optional<double>& value, int64_t cap) {
  if (!value || report::IsMissing(*value) || !std::isfinite(*value)) return cap;
  // Together with the checks around it, this keeps the cast below within 0 to cap: 5.2 becomes 6,
  // and 6.0 stays 6.
  if (*value >= static_cast<double>(cap)) return cap;
  // A best value is never negative; one that is takes the smallest template.
  if (*value <= 0) return 0;
  return static_cast<int64_t>(std::ceil(*value));
}

ScaleClasses phaseClasses(const report::SpiroReportParameters& spiro) {
  const auto& pre = spiro.Metrics.Pre;
  const auto& post = spiro.Metrics.Post;
  using M = report::SpiroMetrics;
  return {
      std::max(phaseClass(pre, &M::Pef, kFlowClassCap), phaseClass(post, &M::Pef, kFlowClassCap)),
      std::max(phaseClass(pre, &M::Fvc, kVolumeClassCap),
               phaseClass(post, &M::Fvc, kVolumeClassCap))};
}

// Flow class 7 needs index 2 and volume class 8 needs index 4, so index 4 is used and both curves
// fit.
int templateFor(int64_t flowScaleClass, int64_t volumeScaleClass) {
  return std::max(templateOf(flowScaleClass, kFlowClassLimits),
                  templateOf(volumeScaleClass, kVolumeClassLimits));
}

std::string flowVolumeTemplateText(int index) {
  return std::string(TemplateText(kFiles[std::clamp(index, 0, kLargestTemplate)]));
}

std::string fillFlowVolume(const std::string& svg, const PlaceholderMap& values) {
  PlaceholderMap all = values;
  // A path of "M 0,0" moves without drawing, so unused trial slots stay invisible.
  for (const char* phase : {"PRE", "POST"}) {
    for (int n = 0; n < kTrialSlots; ++n) {
      const std::string slot = std::to_string(n);
      for (const char* part : {"_RESTING_", "_EX_", "_IN_A_", "_IN_B_"}) {
        all.emplace_back(phase + std::string(part) + slot, "M 0,0");
      }
      all.emplace_back(phase + std::string("_COLOR_") + slot, "#000000");
    }
  }
  all.emplace_back("STRONG_LINE", "10");
  all.emplace_back("SMALL_LINE", "5");
  all.emplace_back("PRED", "M 0,0");
  // A placeholder filled by `values` is gone before its neutral value comes.
  return FillTemplate(svg, all);
}

void addAxisLabels(Drawing& drawing, const FontFamily& font, const report::TextCatalog& catalog,
                   int index, const AxisLabels& l) {
  const Face face{font, l.points, colorBlack};
  auto label = [&](const std::string& text, HAlign h, double x, double y) {
    drawing.AddText(TextBox(face, text, 0, 0, h, VAlign::kTop), x, y);
  };
  for (int i = 0; i < l.volume_labels; ++i) {
    label(std::to_string(2 * (i + 1)), HAlign::kRight, l.volume_x0 + 76 * i, 225);
  }
  const int range = flowRange(index);
  // A range of 4 gives five labels, -4, -2, 0, 2 and 4, with 2 L/s every 37.5 units.
  for (int i = 0; i <= range; ++i) {
    label(std::to_string(-range + 2 * i), HAlign::kRight, l.flow_x, l.flow_y0 + 37.5 * i);
  }
  label(T(catalog, "Axes.Liters.Long"), HAlign::kRight, l.liters_x, l.liters_y);
  label(T(catalog, "Axes.LitersPerSecond.Long"), HAlign::kLeft, l.flow_title_x, l.flow_title_y);
}

}  // namespace pyra::render::spiro
