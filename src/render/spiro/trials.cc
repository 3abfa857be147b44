// The trials page: per phase a flow/volume graph of every shown trial in its own colour and,
// below the flow/volume graphs, a volume/time graph of the same trials.
#include "render/spiro/trials.h"

#include <cairo.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/core/thread_cache.h"
#include "render/spiro/flow_volume.h"
#include "render/spiro/paths.h"
#include "render/spiro/selection.h"
#include "render/spiro/spiro.h"
#include "render/split_template.h"
#include "render/templates.h"
#include "render/texts.h"

namespace pyra::render::spiro {

namespace {

// Per template, smallest first: the labels, where the legend's first entry goes, and the
// placement, which puts every variant's zero-flow axis at placement y 199.8 to 200.
struct TrialsLayout {
  AxisLabels labels;
  double legend_x, legend_y;
  double y, scale;
};
const TrialsLayout kLayouts[kFlowVolumeTemplates] = {
    {{1, 116, -8, 160, 152, 245, 38, 318, 30}, 143, 305, 100, 0.44},
    {{2, 116, -8, 124, 188, 248, 40, 360, 36}, 175, 335, 119.5, 0.355},
    {{3, 118, -10, 92, 265, 255, 40, 402, 51.6}, 245, 376, 142, 0.255},
    {{3, 120, -10, 54, 300, 255, 45, 442, 51.6}, 275, 410, 149, 0.225},
    {{4, 120, -10, 20, 375, 265, 42, 482, 60}, 334, 450, 159, 0.18},
    {{4, 120, -10, -16, 375, 265, 42, 525, 72}, 345, 490, 159, 0.18},
};

constexpr double kGraphX = 22;
constexpr double kVolumeTimeScale = 0.261;

std::string volumeTimeText(bool chinese) {
  return std::string(TemplateText(chinese ? "render/templates/volume_time_zh_cn.svg"
                                          : "render/templates/volume_time.svg"));
}

std::string fillVolumeTime(const std::string& svg, const PlaceholderMap& values) {
  PlaceholderMap all = values;
  for (const char* phase : {"PRE_", "POST_"}) {
    for (int n = 0; n < kTrialSlots; ++n) {
      all.emplace_back(phase + std::to_string(n), "M 0,0");
      all.emplace_back(phase + std::string("COLOR_") + std::to_string(n), "#000000");
    }
  }
  return FillTemplate(svg, all);
}

// A template split into what every report with the same colours shares and the curves that
// each report brings. The shared part is read once per thread (the SVG reader's handles are
// not for sharing between threads) and the curves are stroked straight with cairo under the
// same transformation, which is most of the page's time saved. Only templates whose curves
// come last, as plain polylines, are split; any other is read whole as before.
struct curveSlot {
  // The curve's attributes as written in the template, placeholders and all.
  std::string d, stroke, width, cap, join;
  double dx = 0, dy = 0;  // the translation of the groups around it
};

struct splitTemplate {
  bool ok = false;
  std::string grid;  // the template with each curve's data emptied
  ViewBox box;
  std::vector<curveSlot> curves;
};

bool isCurveData(const std::string& d) {
  return d.size() > 2 && d.front() == '[' && d.back() == ']' &&
         (d.rfind("[PRE_", 0) == 0 || d.rfind("[POST_", 0) == 0);
}

splitTemplate split(const std::string& svg) {
  splitTemplate t;
  struct group {
    double dx = 0, dy = 0;
    std::string stroke, width, cap, join, fill;
  };
  std::vector<group> stack{group{}};
  std::string grid;
  const bool whole = CopyTags(svg, grid, [&](std::string_view tag) {
    if (tag.rfind("<?", 0) == 0 || tag.rfind("<!", 0) == 0 || tag == "</svg>") return true;
    const bool self_closing = tag.size() > 2 && tag[tag.size() - 2] == '/';
    if (tag.rfind("</g", 0) == 0) {
      if (stack.size() < 2) return false;
      stack.pop_back();
      return true;
    }
    if (tag.rfind("<svg", 0) == 0) {
      const auto box = StretchedViewBox(tag);
      if (!box) return false;
      t.box = *box;
      return true;
    }
    const bool is_group = tag.rfind("<g", 0) == 0 && (tag[2] == ' ' || tag[2] == '>');
    if (is_group && !self_closing) {
      group g = stack.back();
      if (auto transform = TagAttribute(tag, "transform")) {
        std::vector<double> xy;
        if (!TemplateCall(*transform, "translate", 2, xy)) return false;
        g.dx += xy[0];
        g.dy += xy[1];
      }
      if (auto v = TagAttribute(tag, "stroke")) g.stroke = *v;
      if (auto v = TagAttribute(tag, "stroke-width")) g.width = *v;
      if (auto v = TagAttribute(tag, "stroke-linecap")) g.cap = *v;
      if (auto v = TagAttribute(tag, "stroke-linejoin")) g.join = *v;
      if (auto v = TagAttribute(tag, "fill")) g.fill = *v;
      if (TagAttribute(tag, "opacity") || TagAttribute(tag, "style") ||
          TagAttribute(tag, "class") || TagAttribute(tag, "stroke-dasharray")) {
        if (!t.curves.empty()) return false;
      }
      stack.push_back(g);
      return true;
    }
    auto d = tag.rfind("<path", 0) == 0 ? TagAttribute(tag, "d") : std::nullopt;
    if (!d || !isCurveData(*d)) {
      // Anything drawn after the first curve would have to go over it.
      return t.curves.empty();
    }
    const group& g = stack.back();
    curveSlot c{*d, g.stroke, g.width, g.cap, g.join, g.dx, g.dy};
    if (auto v = TagAttribute(tag, "stroke")) c.stroke = *v;
    if (auto v = TagAttribute(tag, "stroke-width")) c.width = *v;
    if (auto v = TagAttribute(tag, "stroke-linecap")) c.cap = *v;
    if (auto v = TagAttribute(tag, "stroke-linejoin")) c.join = *v;
    if (TagAttribute(tag, "fill").value_or(g.fill) != "none" || TagAttribute(tag, "transform") ||
        TagAttribute(tag, "style") || TagAttribute(tag, "opacity") || !self_closing) {
      return false;
    }
    // The shared part keeps the element, with data that draws nothing.
    ReplaceInTag(grid, tag, "d=\"" + *d + "\"", "d=\"M 0,0\"");
    t.curves.push_back(std::move(c));
    return true;
  });
  if (!whole) return {};
  t.grid = std::move(grid);
  t.ok = !t.curves.empty();
  return t;
}

const splitTemplate& splitOf(const std::string& svg) {
  static std::mutex m;
  static std::map<std::string, std::unique_ptr<splitTemplate>> cache;
  std::lock_guard<std::mutex> lock(m);
  auto& slot = cache[svg];
  if (!slot) slot = std::make_unique<splitTemplate>(split(svg));
  return *slot;
}

using fillFunction = std::string (*)(const std::string&, const PlaceholderMap&);

// This thread's reading of a filled shared part (the colours vary with the trial count), by
// what fills it: the shared part, the filling and the values.
const Drawing& gridDrawing(const splitTemplate& t, fillFunction fill,
                           const PlaceholderMap& values) {
  thread_local ThreadCache<Drawing> drawings(kTrialGridCacheBytes, kDrawingProbationPercent);
  std::string key;
  const void* ids[] = {&t, reinterpret_cast<const void*>(fill)};
  key.append(reinterpret_cast<const char*>(ids), sizeof ids);
  for (const auto& [name, value] : values) {
    key.append(name).push_back('\0');
    key.append(value).push_back('\0');
  }
  return ReadOnce(drawings, key, [&] { return fill(t.grid, values); });
}

struct strokedCurve {
  std::vector<double> xy;
  Color color;
  double width;
  cairo_line_cap_t cap;
  cairo_line_join_t join;
  double dx, dy;
};

// The template drawn as its shared part, its curves and the texts over them, in the order
// the whole template would draw them. False, with nothing drawn, when it cannot be split.
using curveMap = std::map<std::string, PathPoints>;
bool placeSplit(const Context& page, const std::string& svg, fillFunction fill,
                const PlaceholderMap& values, const curveMap& points,
                const std::function<void(Drawing&)>& add_texts, double s, double tx, double ty) {
  const splitTemplate& t = splitOf(svg);
  if (!t.ok) return false;
  // An attribute's value: the report's text for a placeholder it has, else as filled with
  // the neutral values.
  std::map<std::string_view, const std::string*> given;
  for (const auto& [name, value] : values) given.emplace(name, &value);
  // The templates' attributes are few: their neutral values are filled once per thread.
  thread_local ThreadCache<std::string> neutral(kNeutralValueCacheBytes);
  auto resolve = [&](const std::string& a) -> std::string {
    if (a.size() > 2 && a.front() == '[' && a.back() == ']') {
      auto it = given.find(std::string_view(a).substr(1, a.size() - 2));
      if (it != given.end()) return *it->second;
    }
    std::string key(reinterpret_cast<const char*>(&fill), sizeof fill);
    key += a;
    return neutral.Get(
        key, [&] { return fill(a, {}); }, [](const std::string& v) { return v.size(); });
  };
  std::vector<strokedCurve> curves;
  for (const curveSlot& c : t.curves) {
    strokedCurve sc;
    // Curve data is a lone placeholder (split checks it): the report's points, else the
    // neutral path.
    if (auto it = points.find(c.d.substr(1, c.d.size() - 2)); it != points.end()) {
      sc.xy = it->second;
    } else {
      const std::string d = resolve(c.d);
      if (d.empty() || d[0] != 'M') return false;
      if (!TemplateNumbers(std::string_view(d).substr(1), sc.xy)) return false;
    }
    if (sc.xy.size() % 2 != 0) return false;
    auto color = TemplateColor(resolve(c.stroke));
    char* end = nullptr;
    const std::string width = resolve(c.width);
    sc.width = std::strtod(width.c_str(), &end);
    if (!color || end == width.c_str() || *end != '\0' || sc.width < 0) return false;
    sc.color = *color;
    const std::string cap = resolve(c.cap), join = resolve(c.join);
    sc.cap = cap == "round"    ? CAIRO_LINE_CAP_ROUND
             : cap == "square" ? CAIRO_LINE_CAP_SQUARE
                               : CAIRO_LINE_CAP_BUTT;
    sc.join = join == "round"   ? CAIRO_LINE_JOIN_ROUND
              : join == "bevel" ? CAIRO_LINE_JOIN_BEVEL
                                : CAIRO_LINE_JOIN_MITER;
    if ((!cap.empty() && cap != "round" && cap != "square" && cap != "butt") ||
        (!join.empty() && join != "round" && join != "bevel" && join != "miter")) {
      return false;
    }
    sc.dx = c.dx;
    sc.dy = c.dy;
    curves.push_back(std::move(sc));
  }
  const Drawing& grid = gridDrawing(t, fill, values);
  return PlaceWithShapes(
      page, grid, t.box, s, tx, ty,
      [&](cairo_t* cr) {
        for (const strokedCurve& c : curves) {
          // A lone "M" draws nothing, as in SVG.
          if (c.xy.size() < 4) continue;
          cairo_save(cr);
          cairo_translate(cr, c.dx, c.dy);
          cairo_new_path(cr);
          cairo_move_to(cr, c.xy[0], c.xy[1]);
          for (size_t i = 2; i + 1 < c.xy.size(); i += 2) cairo_line_to(cr, c.xy[i], c.xy[i + 1]);
          cairo_set_source_rgba(cr, c.color.r / 255.0, c.color.g / 255.0, c.color.b / 255.0,
                                c.color.a / 255.0);
          cairo_set_line_width(cr, c.width);
          cairo_set_line_cap(cr, c.cap);
          cairo_set_line_join(cr, c.join);
          cairo_stroke(cr);
          cairo_restore(cr);
        }
      },
      add_texts);
}

// The template filled whole, curves as path data, and read, its texts on top.
void placeWhole(const Context& page, const std::string& svg, fillFunction fill,
                const PlaceholderMap& values, const curveMap& points,
                const std::function<void(Drawing&)>& add_texts, double s, double tx, double ty) {
  PlaceholderMap all = values;
  for (const auto& [name, xy] : points) all.emplace_back(name, PathText(xy));
  Drawing d = Drawing::Parse(fill(svg, all));
  add_texts(d);
  page.Place(d, s, tx, ty);
}

void placeTemplate(TemplateDrawing how, const Context& page, const std::string& svg,
                   fillFunction fill, const PlaceholderMap& values, const curveMap& points,
                   const std::function<void(Drawing&)>& add_texts, double s, double tx, double ty) {
  if (how == TemplateDrawing::kSplit &&
      placeSplit(page, svg, fill, values, points, add_texts, s, tx, ty)) {
    return;
  }
  placeWhole(page, svg, fill, values, points, add_texts, s, tx, ty);
}

bool drawable(const std::optional<report::SpiroMetrics>& m) { return m && m->Processable; }

}  // namespace

const char* const trialPalette[9] = {"#0000FF", "#FF0000", "#DAA520", "#4B0082", "#008000",
                                     "#FF1493", "#4682B4", "#808080", "#40E0D0"};

TrialsPhase trialMaps(const report::SpiroMetrics& m, const std::string& prefix) {
  TrialsPhase phase;
  const auto& trials = m.Trials.All;
  for (size_t i = 0; i < trials.size() && phase.numbers.size() < kMaxShownTrials; ++i) {
    const report::SpiroTrial& t = trials[i];
    if (!isConsidered(m, static_cast<int64_t>(i)) || !isWithinRange(t)) continue;
    if (!t.Curves.FV || !t.Curves.VT) continue;
    const std::string n = std::to_string(phase.numbers.size());
    const char* color = trialPalette[phase.numbers.size()];
    phase.curves.emplace(prefix + "EX_" + n, fvCurveEXPoints(*t.Curves.FV));
    if (m.BtpsIn) {
      phase.curves.emplace(prefix + "IN_B_" + n, fvCurveInBPoints(*t.Curves.FV, *m.BtpsIn));
      phase.curves.emplace(prefix + "IN_A_" + n, fvCurveInAPoints(*t.Curves.FV, *m.BtpsIn));
    }
    phase.flow_volume.emplace_back(prefix + "COLOR_" + n, color);
    phase.volume_time.emplace_back(prefix + "COLOR_" + n, color);
    phase.curves.emplace(prefix + n, vtCurvePoints(*t.Curves.VT));
    phase.colors.push_back(color);
    phase.numbers.push_back(static_cast<int64_t>(i) + 1);
  }
  phase.flow_volume.emplace_back("STRONG_LINE", "3");
  phase.flow_volume.emplace_back("SMALL_LINE", "3");
  return phase;
}

Status renderGraphs(const Context& page, const FontFamily& font, const TrialsPhase& phase,
                    const std::string& name, double flow_volume_x, double volume_time_lift,
                    double time_scale, const report::SpiroReportParameters& spiro,
                    const report::TextCatalog& catalog, const std::string& volume_time_template,
                    TemplateDrawing how) {
  const std::string legend_name = T(catalog, name == "Pre" ? "Tables.Pre" : "Tables.Post");
  auto legendEntry = [&](size_t j, double points) {
    const Color color = TemplateColor(phase.colors[j]).value_or(colorBlack);
    return TextBox(Face{font, points, color}, legend_name + " " + std::to_string(phase.numbers[j]),
                   0, 0, HAlign::kRight, VAlign::kTop);
  };

  // Flow/volume: both phases use the template of the larger classes, measured values only.
  const ScaleClasses classes = phaseClasses(spiro);
  const int index = templateFor(classes.flow, classes.volume);
  const TrialsLayout& layout = kLayouts[index];
  placeTemplate(
      how, page, flowVolumeTemplateText(index), fillFlowVolume, phase.flow_volume, phase.curves,
      [&](Drawing& fv) {
        addAxisLabels(fv, font, catalog, index, layout.labels);
        for (size_t j = 0; j < phase.colors.size(); ++j) {
          fv.AddText(legendEntry(j, layout.labels.points), layout.legend_x,
                     layout.legend_y - 24 * static_cast<double>(j));
        }
      },
      layout.scale, flow_volume_x + kGraphX, layout.y);

  // Volume/time.
  placeTemplate(
      how, page, volume_time_template, fillVolumeTime, phase.volume_time, phase.curves,
      [&](Drawing& vt) {
        const Face face{font, 50, colorBlack};
        auto text = [&](const std::string& s, HAlign h, double x, double y) {
          vt.AddText(TextBox(face, s, 0, 0, h, VAlign::kTop), x, y);
        };
        text(T(catalog, "Axes.Seconds.Long"), HAlign::kRight, 637 * time_scale, -80);
        text(T(catalog, "Axes.Liters.Long"), HAlign::kLeft, 50 * time_scale, 80);
        for (int k = 0; k < 18; ++k) {
          const int seconds = k - 1;
          // Half as wide, the odd seconds would crowd each other.
          if (time_scale < 1 && seconds > 0 && seconds % 2 == 1) continue;
          text(std::to_string(seconds), HAlign::kRight, (38 * k + 8) * time_scale, -106);
        }
        // The volume figures end 15 drawing mm left of its edge, clear of the time axis's "-1".
        for (int l = 0; l < 6; ++l) text(std::to_string(2 * l), HAlign::kRight, -15, 37 * l - 94);
        for (size_t j = 0; j < phase.colors.size(); ++j) {
          vt.AddText(legendEntry(j, 50), 620 * time_scale, 80 - 20 * static_cast<double>(j));
        }
      },
      kVolumeTimeScale, kGraphX + (time_scale < 1 ? 40 : 0), 118 - volume_time_lift);
  return Status();
}

Status RenderGraphs(const Context& page, const ModuleArgs& args) {
  return renderTrialsPage(page, args, TemplateDrawing::kSplit);
}

Status renderTrialsPage(const Context& page, const ModuleArgs& args, TemplateDrawing how) {
  if (!args.spiro) return Status();
  const report::SpiroReportParameters& spiro = *args.spiro;
  const auto& pre = spiro.Metrics.Pre;
  const auto& post = spiro.Metrics.Post;
  if (!drawable(pre) && !drawable(post)) return Status();
  const bool chinese = args.locale.Chinese();
  // Chinese reports set the time axis at half the width.
  const double time_scale = chinese ? 0.5 : 1;
  const std::string volume_time = volumeTimeText(chinese);

  if (drawable(post)) {
    const double flow_volume_x = pre ? 100 : 50, volume_time_lift = pre ? 69 : 0;
    (void)renderGraphs(page, args.font, trialMaps(*post, "POST_"), "Post", flow_volume_x,
                       volume_time_lift, time_scale, spiro, args.catalog, volume_time, how);
  }
  if (drawable(pre)) {
    const double flow_volume_x = drawable(post) ? 0 : 50;
    (void)renderGraphs(page, args.font, trialMaps(*pre, "PRE_"), "Pre", flow_volume_x, 0,
                       time_scale, spiro, args.catalog, volume_time, how);
  }
  return Status();
}

}  // namespace pyra::render::spiro
