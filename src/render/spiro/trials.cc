// The trials page: per phase a flow/volume graph of every shown trial in its own colour and,
// below the flow/volume graphs, a volume/time graph of the same trials.
#include "render/spiro/trials.h"

#include <string>
#include <vector>

#include "base/embedded.h"
#include "render/spiro/flow_volume.h"
#include "render/spiro/paths.h"
#include "render/spiro/selection.h"
#include "render/spiro/spiro.h"
#include "render/texts.h"

namespace pyra::render::spiro {

namespace {

// Per template, smallest first: the labels, where the legend's first entry goes, and the
// placement, which puts every variant's zero-flow axis at placement y 199.8 to 200.
struct trialsLayout {
  axisLabels labels;
  double legend_x, legend_y;
  double y, scale;
};
const trialsLayout kLayouts[kFlowVolumeTemplates] = {
    {{1, 116, -8, 160, 152, 245, 38, 318, 30}, 143, 305, 100, 0.44},
    {{2, 116, -8, 124, 188, 248, 40, 360, 36}, 175, 335, 119.5, 0.355},
    {{3, 118, -10, 92, 265, 255, 40, 402, 51.6}, 245, 376, 142, 0.255},
    {{3, 120, -10, 54, 300, 255, 45, 442, 51.6}, 275, 410, 149, 0.225},
    {{4, 120, -10, 20, 375, 265, 42, 482, 60}, 334, 450, 159, 0.18},
    {{4, 120, -10, -16, 375, 265, 42, 525, 72}, 345, 490, 159, 0.18},
};

constexpr double kGraphX = 22;
constexpr double kVolumeTimeScale = 0.261;

std::optional<Color> parseColor(const std::string& hex) {
  if (hex.size() != 7 || hex[0] != '#') return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = nibble(hex[i + 1]);
    if (v[i] < 0) return std::nullopt;
  }
  return Color{static_cast<uint8_t>(v[0] * 16 + v[1]), static_cast<uint8_t>(v[2] * 16 + v[3]),
               static_cast<uint8_t>(v[4] * 16 + v[5]), 0xff};
}

std::string volumeTimeText(bool chinese) {
  auto text = EmbeddedFile(chinese ? "render/templates/volume_time_zh_cn.svg"
                                   : "render/templates/volume_time.svg");
  return text ? std::string(*text) : std::string();
}

std::string fillVolumeTime(const std::string& svg, const placeholderMap& values) {
  placeholderMap all = values;
  for (const char* phase : {"PRE_", "POST_"}) {
    for (int n = 0; n < kTrialSlots; ++n) {
      all.emplace_back(phase + std::to_string(n), "M 0,0");
      all.emplace_back(phase + std::string("COLOR_") + std::to_string(n), "#000000");
    }
  }
  return FillTemplate(svg, all);
}

bool drawable(const std::optional<report::SpiroMetrics>& m) { return m && m->Processable; }

}  // namespace

const char* const trialPalette[9] = {"#0000FF", "#FF0000", "#DAA520", "#4B0082", "#008000",
                                     "#FF1493", "#4682B4", "#808080", "#40E0D0"};

trialsPhase trialMaps(const report::SpiroMetrics& m, const std::string& prefix) {
  trialsPhase phase;
  const auto& trials = m.Trials.All;
  for (size_t i = 0; i < trials.size() && phase.numbers.size() < kMaxShownTrials; ++i) {
    const report::SpiroTrial& t = trials[i];
    if (!isConsidered(m, static_cast<int64_t>(i)) || !isWithinRange(t)) continue;
    if (!t.Curves.FV || !t.Curves.VT) continue;
    const std::string n = std::to_string(phase.numbers.size());
    const char* color = trialPalette[phase.numbers.size()];
    phase.flow_volume.emplace_back(prefix + "EX_" + n, getFVCurveEX(*t.Curves.FV));
    if (m.BtpsIn) {
      phase.flow_volume.emplace_back(prefix + "IN_B_" + n, getFVCurveInB(*t.Curves.FV, *m.BtpsIn));
      phase.flow_volume.emplace_back(prefix + "IN_A_" + n, getFVCurveInA(*t.Curves.FV, *m.BtpsIn));
    }
    phase.flow_volume.emplace_back(prefix + "COLOR_" + n, color);
    phase.volume_time.emplace_back(prefix + "COLOR_" + n, color);
    phase.volume_time.emplace_back(prefix + n, getVTCurve(*t.Curves.VT));
    phase.colors.push_back(color);
    phase.numbers.push_back(static_cast<int64_t>(i) + 1);
  }
  phase.flow_volume.emplace_back("STRONG_LINE", "3");
  phase.flow_volume.emplace_back("SMALL_LINE", "3");
  return phase;
}

Status renderGraphs(const Context& page, const FontFamily& font, const trialsPhase& phase,
                    const std::string& name, double a, double b, double c,
                    const report::SpiroReportParameters& spiro, const report::TextCatalog& catalog,
                    const std::string& volume_time_template) {
  const std::string legend_name = T(catalog, name == "Pre" ? "Tables.Pre" : "Tables.Post");
  auto legendEntry = [&](size_t j, double points) {
    const Color color = parseColor(phase.colors[j]).value_or(colorBlack);
    return TextBox(Face{font, points, color}, legend_name + " " + std::to_string(phase.numbers[j]),
                   0, 0, HAlign::kRight, VAlign::kTop);
  };

  // Flow/volume: both phases use the template of the larger classes, measured values only.
  const scaleClasses classes = phaseClasses(spiro);
  const int index = templateFor(classes.flow, classes.volume);
  const trialsLayout& layout = kLayouts[index];
  Drawing fv = Drawing::Parse(fillFlowVolume(flowVolumeTemplateText(index), phase.flow_volume));
  addAxisLabels(fv, font, catalog, index, layout.labels);
  for (size_t j = 0; j < phase.colors.size(); ++j) {
    fv.AddText(legendEntry(j, layout.labels.points), layout.legend_x,
               layout.legend_y - 24 * static_cast<double>(j));
  }
  page.Place(fv, layout.scale, a + kGraphX, layout.y);

  // Volume/time.
  Drawing vt = Drawing::Parse(fillVolumeTime(volume_time_template, phase.volume_time));
  const Face face{font, 50, colorBlack};
  auto text = [&](const std::string& s, HAlign h, double x, double y) {
    vt.AddText(TextBox(face, s, 0, 0, h, VAlign::kTop), x, y);
  };
  text(T(catalog, "Axes.Seconds.Long"), HAlign::kRight, 637 * c, -80);
  text(T(catalog, "Axes.Liters.Long"), HAlign::kLeft, 50 * c, 80);
  for (int k = 0; k < 18; ++k) {
    const int seconds = k - 1;
    // Half as wide, the odd seconds would crowd each other.
    if (c < 1 && seconds > 0 && seconds % 2 == 1) continue;
    text(std::to_string(seconds), HAlign::kRight, (38 * k + 8) * c, -106);
  }
  // The volume figures end 15 drawing mm left of its edge, clear of the time axis's "-1".
  for (int l = 0; l < 6; ++l) text(std::to_string(2 * l), HAlign::kRight, -15, 37 * l - 94);
  for (size_t j = 0; j < phase.colors.size(); ++j) {
    vt.AddText(legendEntry(j, 50), 620 * c, 80 - 20 * static_cast<double>(j));
  }
  page.Place(vt, kVolumeTimeScale, kGraphX + (c < 1 ? 40 : 0), 118 - b);
  return Status();
}

Status RenderGraphs(const Context& page, const ModuleArgs& args) {
  if (!args.spiro) return Status();
  const report::SpiroReportParameters& spiro = *args.spiro;
  const auto& pre = spiro.Metrics.Pre;
  const auto& post = spiro.Metrics.Post;
  if (!drawable(pre) && !drawable(post)) return Status();
  const bool chinese = args.locale == "zh-cn";
  const double c = chinese ? 0.5 : 1;
  const std::string volume_time = volumeTimeText(chinese);

  if (drawable(post)) {
    const double a = pre ? 100 : 50, b = pre ? 69 : 0;
    (void)renderGraphs(page, args.font, trialMaps(*post, "POST_"), "Post", a, b, c, spiro,
                       args.catalog, volume_time);
  }
  if (drawable(pre)) {
    const double a = drawable(post) ? 0 : 50;
    (void)renderGraphs(page, args.font, trialMaps(*pre, "PRE_"), "Pre", a, 0, c, spiro,
                       args.catalog, volume_time);
  }
  return Status();
}

}  // namespace pyra::render::spiro
