#pragma once

// The six flow/volume templates shared by the page-1 graph and the trials page: which one a
// phase's best values call for, how it is filled, and the axis labels drawn onto it.
//
// A template is chosen by a flow class (the PEF in L/s rounded up) and a volume class (the
// FVC in L rounded up); each class calls for the smallest template whose axes reach it, and
// the larger of the two wins. The templates are indexed from the smallest (flow ±4 L/s,
// volume to 3 L) to the largest (±14 L/s, 9 L).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/core/drawing.h"
#include "render/core/fonts.h"
#include "report/catalog/catalog.h"
#include "report/model/report_types.h"

namespace pyra::render::spiro {

inline constexpr int kFlowVolumeTemplates = 6;
inline constexpr int kLargestTemplate = kFlowVolumeTemplates - 1;
// The slots per phase of the flow/volume and volume/time templates.
inline constexpr int kTrialSlots = 6;

// The flow range F of a template: its flow axis runs from -F to F L/s.
int flowRange(int index);

// A best value rounded up to a whole number, `cap` when absent or not a number (the largest
// template fits anything), never above `cap`, and 0 for a value at or below 0.
int64_t scaleClass(const std::optional<double>& value, int64_t cap);
inline constexpr int64_t kFlowClassCap = 14, kVolumeClassCap = 9;

// The classes of the two phases of a report: the larger of each, an absent phase counting 0.
struct ScaleClasses {
  int64_t flow = 0, volume = 0;
};
ScaleClasses phaseClasses(const report::SpiroReportParameters& spiro);

// The template that both classes fit; classes beyond the largest template select it.
int templateFor(int64_t flowScaleClass, int64_t volumeScaleClass);

// The SVG text of template `index`, as embedded (empty when missing).
std::string flowVolumeTemplateText(int index);

using PlaceholderMap = std::vector<std::pair<std::string, std::string>>;

// The template filled with `values`, then every placeholder left without a value given its
// neutral value: "M 0,0" for the paths and the predicted area, "#000000" for the colours,
// 10 and 5 for the two line widths.
std::string fillFlowVolume(const std::string& svg, const PlaceholderMap& values);

// Where the axis labels of a template go, in drawing millimetres (y up, anchored at the
// top of each text): the volume labels 2, 4, ... at (volume_x0 + 76 i, 225), right-aligned;
// the flow labels -F ... F in steps of 2 at (flow_x, flow_y0 + 37.5 i), right-aligned; the
// two axis titles.
struct AxisLabels {
  int volume_labels;
  double volume_x0;
  double flow_x, flow_y0;
  double liters_x, liters_y;          // "Axes.Liters.Long", right-aligned
  double flow_title_x, flow_title_y;  // "Axes.LitersPerSecond.Long", left-aligned
  double points;                      // the font size at the drawing's scale
};

void addAxisLabels(Drawing& drawing, const FontFamily& font, const report::TextCatalog& catalog,
                   int index, const AxisLabels& labels);

}  // namespace pyra::render::spiro
