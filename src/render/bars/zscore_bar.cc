#include "render/bars/zscore_bar.h"

#include <cairo.h>

#include <cmath>
#include <functional>
#include <map>
#include <string_view>

#include "render/core/drawing.h"
#include "render/core/thread_cache.h"
#include "render/split_template.h"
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

namespace {

// A filled bar split into its scale (bands, limit line, trend shape and the markers' empty
// places), which recurs from report to report, and its six markers, whose places vary with
// the z-scores. The scale is read once per thread and the markers are drawn straight with
// cairo, in the order of the template's <use> elements and as the SVG reader draws them:
// filled, then stroked with mitred corners. A text that does not have this form is read
// whole.
struct barMarker {
  std::vector<double> points;  // x0, y0, x1, y1, ... of the polygon
  double tx = 0, ty = 0, scale = 0;
  Color fill;
  double stroke_width = 1;
};

struct splitBar {
  bool ok = false;
  std::string scale;  // the text with every marker's transform made to draw nothing
  ViewBox box;
  double gx = 0, gy = 0;  // the translation of the group the markers are used in
  Color stroke;
  std::vector<barMarker> markers;  // in drawing order
};

splitBar split(const std::string& filled) {
  splitBar b;
  std::map<std::string, barMarker> defined;
  struct group {
    double dx = 0, dy = 0;
    std::optional<std::string> stroke;
  };
  std::vector<group> stack{group{}};
  bool in_defs = false, used = false;
  std::vector<double> v;
  std::string scale;
  const bool whole = CopyTags(filled, scale, [&](std::string_view tag) {
    if (tag.rfind("<!--", 0) == 0 || tag.rfind("<?", 0) == 0) return true;
    if (tag.rfind("<svg", 0) == 0) {
      const auto box = StretchedViewBox(tag);
      if (!box) return false;
      b.box = *box;
      return true;
    }
    if (tag == "<defs>" || tag == "</defs>") {
      in_defs = tag == "<defs>";
      return true;
    }
    if (tag == "</g>" || tag == "</svg>") {
      if (tag == "</g>" && stack.size() < 2) return false;
      if (tag == "</g>") stack.pop_back();
      return true;
    }
    if (in_defs) {
      const auto id = TagAttribute(tag, "id");
      const auto transform = TagAttribute(tag, "transform");
      if (tag.rfind("<polygon ", 0) != 0 || !id || !transform) return false;
      // "translate(x,y) scale(s)", as the markers are written.
      const size_t blank = transform->find(") scale(");
      if (blank == std::string::npos) return false;
      barMarker m;
      if (!TemplateCall(transform->substr(0, blank + 1), "translate", 2, v)) return false;
      m.tx = v[0];
      m.ty = v[1];
      if (!TemplateCall(transform->substr(blank + 2), "scale", 1, v)) return false;
      m.scale = v[0];
      v.clear();
      const auto points = TagAttribute(tag, "points");
      const auto fill = TemplateColor(TagAttribute(tag, "fill").value_or(""));
      if (!points || !TemplateNumbers(*points, m.points) || m.points.size() < 6 ||
          m.points.size() % 2 != 0 || !fill || TagAttribute(tag, "style") ||
          TagAttribute(tag, "stroke")) {
        return false;
      }
      m.fill = *fill;
      if (auto width = TagAttribute(tag, "stroke-width")) {
        if (!TemplateNumbers(*width, v) || v.size() != 1 || v[0] < 0) return false;
        m.stroke_width = v[0];
        v.clear();
      }
      // The scale keeps the element, with a transformation that draws nothing.
      ReplaceInTag(scale, tag, "transform=\"" + *transform + "\"",
                   "transform=\"translate(0,0) scale(0)\"");
      defined.emplace(*id, std::move(m));
      return true;
    }
    if (tag.rfind("<g", 0) == 0 && (tag[2] == ' ' || tag[2] == '>')) {
      if (used) return false;
      group g = stack.back();
      if (auto transform = TagAttribute(tag, "transform")) {
        if (!TemplateCall(*transform, "translate", 2, v)) return false;
        g.dx += v[0];
        g.dy += v[1];
      }
      if (auto stroke = TagAttribute(tag, "stroke")) g.stroke = stroke;
      stack.push_back(g);
      return true;
    }
    if (tag.rfind("<use ", 0) == 0) {
      const auto href = TagAttribute(tag, "xlink:href");
      if (!href || href->empty() || (*href)[0] != '#' || TagAttribute(tag, "x") ||
          TagAttribute(tag, "y") || TagAttribute(tag, "transform") || TagAttribute(tag, "style")) {
        return false;
      }
      auto it = defined.find(href->substr(1));
      const group& g = stack.back();
      const auto stroke = TemplateColor(g.stroke.value_or(""));
      if (it == defined.end() || !stroke) return false;
      if (used && (g.dx != b.gx || g.dy != b.gy || *stroke != b.stroke)) return false;
      used = true;
      b.gx = g.dx;
      b.gy = g.dy;
      b.stroke = *stroke;
      b.markers.push_back(it->second);
      return true;
    }
    // Anything drawn after the first marker would have to go over it.
    return !used;
  });
  if (!whole) return {};
  b.scale = std::move(scale);
  b.ok = used;
  return b;
}

// This thread's reading of a bar's scale: there are few kinds, each recurring.
const Drawing& scaleDrawing(const std::string& text) {
  thread_local ThreadCache<Drawing> drawings(kBarScaleCacheBytes, kDrawingProbationPercent);
  return ReadOnce(drawings, text, [&] { return text; });
}

bool placeSplit(const Context& page, const std::string& filled,
                const std::function<void(Drawing&)>& add_texts, double x, double y) {
  const splitBar b = split(filled);
  if (!b.ok) return false;
  return PlaceWithShapes(
      page, scaleDrawing(b.scale), b.box, kPlacementScale, x, y,
      [&](cairo_t* cr) {
        cairo_translate(cr, b.gx, b.gy);
        for (const barMarker& m : b.markers) {
          if (m.scale == 0) continue;  // a marker not shown
          cairo_save(cr);
          cairo_translate(cr, m.tx, m.ty);
          cairo_scale(cr, m.scale, m.scale);
          cairo_new_path(cr);
          cairo_move_to(cr, m.points[0], m.points[1]);
          for (size_t i = 2; i + 1 < m.points.size(); i += 2)
            cairo_line_to(cr, m.points[i], m.points[i + 1]);
          cairo_close_path(cr);
          cairo_set_source_rgb(cr, m.fill.r / 255.0, m.fill.g / 255.0, m.fill.b / 255.0);
          cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
          cairo_fill_preserve(cr);
          cairo_set_source_rgb(cr, b.stroke.r / 255.0, b.stroke.g / 255.0, b.stroke.b / 255.0);
          cairo_set_line_width(cr, m.stroke_width);
          cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
          cairo_set_miter_limit(cr, 4);
          cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
          cairo_stroke(cr);
          cairo_restore(cr);
        }
      },
      add_texts);
}

}  // namespace

Status renderZscorBars(const Context& page, const std::string& filled, const FontFamily& font,
                       const std::string& label, std::optional<double> change,
                       const std::optional<std::string>& limit_label, int step, double x, double y,
                       double label_shift) {
  return renderZscorBarsAs(BarDrawing::kSplit, page, filled, font, label, change, limit_label, step,
                           x, y, label_shift);
}

Status renderZscorBarsAs(BarDrawing how, const Context& page, const std::string& filled,
                         const FontFamily& font, const std::string& label,
                         std::optional<double> change,
                         const std::optional<std::string>& limit_label, int step, double x,
                         double y, double label_shift) {
  const Face big{font, 14, colorBlack};
  const Face small{font, 8, colorBlack};
  auto add_texts = [&](Drawing& bar) {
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
  };
  if (how == BarDrawing::kSplit && placeSplit(page, filled, add_texts, x, y)) return Status();
  Drawing bar = Drawing::Parse(filled);
  add_texts(bar);
  page.Place(bar, kPlacementScale, x, y);
  return Status();
}

std::string zscoreText(const report::Zscore& z) {
  if (z.Tag) return *z.Tag;
  if (const auto v = report::Printable(z.Value)) return Fixed(*v, 2);
  return "";
}

}  // namespace pyra::render::bars
