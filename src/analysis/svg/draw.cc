/*
 * Writes line and point plots as SVG text, either one plot or a page of several. The two public
 * entry points each create an Out, draw through drawPlot or drawPage, and return the status of
 * finish(). drawPlot first settles the value ranges, then the ticks, then the layout, and bundles
 * range and layout in a pixelMap that the grid, series and axes share to turn values into pixels.
 * Text and colours supplied by the caller pass through appendEscaped. Elements are written in
 * painting order, since later SVG elements cover earlier ones.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/svg/axis.h"
#include "analysis/svg/document.h"
#include "analysis/svg/layout.h"
#include "analysis/svg/svg.h"

namespace pyra::svg {

static_assert(kMaxCoordinate == 1e300, "the left-out note spells the limit");

namespace {

constexpr std::string_view kStyle =
    "<style>"
    ".legend-text{text-anchor:middle;dominant-baseline:middle}"
    ".axis,.axis-tick{stroke:black}"
    ".x-axis-tick-text,.y-axis-tick-text{text-anchor:end;dominant-baseline:middle}"
    ".x-axis-label,.y-axis-label{text-anchor:middle;dominant-baseline:middle}"
    ".grid-x-major,.grid-y-major{stroke:lightgray}"
    ".grid-x-minor,.grid-y-minor{stroke:lightgray;stroke-width:0.5}"
    "*{vector-effect:non-scaling-stroke;font-size:16px;font-family:'Courier New',monospace}"
    "</style>\n";
static_assert(kFontSize == 16, "the style block spells the font size");

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at s[i] that XML may hold, or 0.
size_t xmlCharLength(std::string_view s, size_t i) {
  // Plain char may be signed, and then bytes from 0x80 up would be negative and pass for ASCII
  // below.
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
  size_t n;
  uint32_t cp;
  // The lead byte gives the length and the top bits. C0 and C1 could only start overlong forms,
  // and bytes above F4 only code points past 10FFFF, so they fall through to the refusal, as does
  // a stray continuation byte.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  // The text ends inside the sequence; without this test the loop would read past its end.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (d & 0x3F);
  }
  // Two-byte forms need no test here, as a lead byte of C2 or more already means at least 0x80.
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (overlong || surrogate || cp > 0x10FFFF || cp == 0xFFFE || cp == 0xFFFF) return 0;
  return n;
}

}  // namespace

void appendEscaped(std::string& b, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    switch (text[i]) {
      case '&':
        b += "&amp;";
        ++i;
        continue;
      case '"':
        b += "&quot;";
        ++i;
        continue;
      case '\'':
        b += "&apos;";
        ++i;
        continue;
      case '<':
        b += "&lt;";
        ++i;
        continue;
      case '>':
        b += "&gt;";
        ++i;
        continue;
      default: break;
    }
    const size_t n = xmlCharLength(text, i);
    if (n == 0) {
      b += kReplacement;
      // Skips one byte only, so that valid text right after a broken sequence survives: E2 82 41
      // gives two replacement characters and then "A".
      ++i;
    } else {
      b.append(text.substr(i, n));
      i += n;
    }
  }
}

double cellsToPixels(double cells) {
  // The test comes after the multiplication, so a finite size whose product overflows also becomes
  // 0.
  const double px = cells * kCellWidth;
  return std::isfinite(px) && px > 0 ? px : 0;
}

void svgHead(std::string& b, double W, double H) {
  // Leaves the svg element open: the caller must append the closing tag after its content.
  put(b, "<svg width=\"", W, "\" height=\"", H, "\" viewBox=\"0 0 ", W, " ", H,
      "\" xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\">\n");
  b += kStyle;
}

namespace {

// Maps values linearly to pixels. Both ranges must have a width other than 0, or the divisions
// break down; valueRange sees to that by widening an empty range to -1 to 1.
struct pixelMap {
  dataRange r;
  plotLayout l;
  double x(double v) const {
    return l.plotLeft + (v - r.xmin) / (r.xmax - r.xmin) * (l.plotRight - l.plotLeft);
  }
  double y(double v) const {
    // Pixel rows grow downwards, so the fraction is reversed and ymin lands on plotBottom. With a
    // range of -0.5 to 10.5 between top 20 and bottom 220, the value 5 is halfway and gives 120;
    // 10.5 gives 20.
    return l.plotTop + (l.plotBottom - l.plotTop) * (1 - (v - r.ymin) / (r.ymax - r.ymin));
  }
};

void legend(std::string& b, std::span<const Series> series, const plotLayout& l) {
  // Counts only the series that have a label, so unlabelled ones leave no gap in the legend.
  int k = 0;
  for (const Series& s : series) {
    if (s.label.empty()) continue;
    const double top = l.legendTop + k * (kLegendSlot + kLegendGap);
    const double inner_top = top + kLegendBorder;
    const double inner_height = kLegendSlot - 2 * kLegendBorder;
    // A legend narrower than its two borders would give a negative width, which SVG does not
    // allow.
    const double inner_width = std::max(0.0, l.legendRight - l.legendLeft - 2 * kLegendBorder);
    put(b, "<rect x=\"", l.legendLeft, "\" y=\"", top, "\" width=\"",
        std::max(0.0, l.legendRight - l.legendLeft), "\" height=\"", kLegendSlot, "\" fill=\"");
    appendEscaped(b, s.color);
    // The white rectangle lies over the coloured one and leaves a border in the series colour
    // visible around the label.
    put(b, "\"/>\n<rect x=\"", l.legendLeft + kLegendBorder, "\" y=\"", inner_top, "\" width=\"",
        inner_width, "\" height=\"", inner_height, "\" fill=\"white\"/>\n");
    put(b, "<text class=\"legend-text\" fill=\"black\" x=\"", (l.legendLeft + l.legendRight) / 2,
        "\" y=\"", inner_top + inner_height / 2, "\">");
    appendEscaped(b, s.label);
    b += "</text>\n";
    ++k;
  }
}

// Minor lines every fifth of a step from one step before the first tick, then the majors.
void grid(std::string& b, std::span<const axisTick> ticks, double min, double max, bool vertical,
          const pixelMap& m) {
  if (ticks.empty()) return;
  // Must use the same range as axisTicks did, so that the minor lines fall between the ticks and
  // on them.
  const double step = tickStep(std::fabs(max - min));
  const double minor = step / 5;
  auto line = [&](std::string_view cls, double v) {
    if (vertical) {
      const double x = m.x(v);
      put(b, "<line class=\"", cls, "\" x1=\"", x, "\" y1=\"", m.l.plotBottom, "\" x2=\"", x,
          "\" y2=\"", m.l.plotTop, "\"/>\n");
    } else {
      const double y = m.y(v);
      put(b, "<line class=\"", cls, "\" x1=\"", m.l.plotLeft, "\" y1=\"", y, "\" x2=\"",
          m.l.plotRight, "\" y2=\"", y, "\"/>\n");
    }
  };
  const std::string_view minor_class = vertical ? "grid-x-minor" : "grid-y-minor";
  const std::string_view major_class = vertical ? "grid-x-major" : "grid-y-major";
  // Starting a step early covers the stretch between the edge and the first tick. For -0.5 to 10.5
  // the step is 2 and the first tick 0, so the walk goes from -2 in steps of 0.4, and -0.4 is the
  // first line inside the range.
  double t = ticks.front().value - step;
  // Five minor lines go with each of at most kMaxTicks steps; the factor 6 leaves room for the
  // extra step in front.
  for (int n = 0; t < max && n < 6 * kMaxTicks; ++n) {
    if (t >= min) line(minor_class, t);
    const double next = t + minor;
    if (!(next > t)) break;
    t = next;
  }
  // Drawn last, so that a major line covers the minor one at the same position.
  for (const axisTick& tick : ticks) line(major_class, tick.value);
}

// Returns the number of points left out for a coordinate that cannot be placed.
size_t drawSeries(Out& out, const Series& s, const pixelMap& m) {
  // The reference stays good across maybeFlush, which empties this same string without replacing
  // it.
  std::string& b = out.buf();
  size_t left_out = 0;
  // Serves as the circle radius for points and as the stroke width for lines. Negative and
  // non-finite values become 0.
  const double thickness = std::isfinite(s.thickness) ? std::max(0.0, s.thickness) : 0;
  if (s.drawAsPoints) {
    for (const Point& p : s.points) {
      if (!isPlottable(p)) {
        ++left_out;
        continue;
      }
      put(b, "<circle cx=\"", m.x(p.x), "\" cy=\"", m.y(p.y), "\" r=\"", thickness, "\" fill=\"");
      appendEscaped(b, s.color);
      b += "\" stroke=\"none\"/>\n";
      out.maybeFlush();
    }
    return left_out;
  }
  if (s.points.empty()) return 0;
  b += "<path d=\"";
  // A point that cannot be placed breaks the line; the next one starts a new piece.
  bool pen_down = false;
  for (const Point& p : s.points) {
    if (!isPlottable(p)) {
      ++left_out;
      pen_down = false;
      continue;
    }
    // Two good points, a bad one and another good one give "M .. L .. M ..", so no line bridges
    // the gap.
    put(b, pen_down ? "L " : "M ", m.x(p.x), " ", m.y(p.y), " ");
    pen_down = true;
    // Flushing in the middle of the path is fine, because the pieces reach the writer in order; it
    // keeps a long series from piling up in memory.
    out.maybeFlush();
  }
  b += "\" fill=\"none\" stroke=\"";
  appendEscaped(b, s.color);
  put(b, "\" stroke-width=\"", thickness, "\"/>\n");
  return left_out;
}

void axes(std::string& b, std::span<const axisTick> xTicks, std::span<const axisTick> yTicks,
          std::string_view xAxisLabel, std::string_view yAxisLabel, const pixelMap& m) {
  constexpr double f = kFontSize;
  const plotLayout& l = m.l;
  put(b, "<line class=\"axis\" x1=\"", l.plotLeft, "\" y1=\"", l.plotBottom, "\" x2=\"",
      l.plotRight, "\" y2=\"", l.plotBottom, "\"/>\n");
  put(b, "<line class=\"axis\" x1=\"", l.plotLeft, "\" y1=\"", l.plotBottom, "\" x2=\"", l.plotLeft,
      "\" y2=\"", l.plotTop, "\"/>\n");
  for (const axisTick& t : xTicks) {
    // Maps ymin instead of reading plotBottom; both give the same height, and the tick reaches
    // half a font size to either side of the axis.
    const double X = m.x(t.value), Y = m.y(m.r.ymin);
    put(b, "<line class=\"axis-tick\" x1=\"", X, "\" y1=\"", Y - f / 2, "\" x2=\"", X, "\" y2=\"",
        Y + f / 2, "\"/>\n");
    // The label goes in unescaped because tickLabel yields only digits, a minus sign and a point.
    // The style anchors the text at its end, so it rises from the lower left towards its tick.
    put(b, "<text class=\"x-axis-tick-text\" transform=\"translate(", X, ",", Y + f,
        ") rotate(-45)\">", t.label, "</text>\n");
  }
  for (const axisTick& t : yTicks) {
    const double X = m.x(m.r.xmin), Y = m.y(t.value);
    put(b, "<line class=\"axis-tick\" x1=\"", X - f / 2, "\" y1=\"", Y, "\" x2=\"", X + f / 2,
        "\" y2=\"", Y, "\"/>\n");
    put(b, "<text class=\"y-axis-tick-text\" x=\"", X - f / 2, "\" y=\"", Y, "\">", t.label,
        "</text>\n");
  }
  put(b, "<text class=\"x-axis-label\" x=\"", l.xLabelX, "\" y=\"", l.xLabelY, "\">");
  appendEscaped(b, xAxisLabel);
  put(b, "</text>\n<text class=\"y-axis-label\" transform=\"translate(", l.yLabelX, ",", l.yLabelY,
      ") rotate(-90)\">");
  appendEscaped(b, yAxisLabel);
  b += "</text>\n";
}

}  // namespace

void drawPlot(Out& out, std::span<const Series> series, std::string_view xAxisLabel,
              std::string_view yAxisLabel, bool hideLegend, double W, double H) {
  pixelMap m;
  m.r = valueRange(series);
  const std::vector<axisTick> x_ticks = axisTicks(m.r.xmin, m.r.xmax);
  const std::vector<axisTick> y_ticks = axisTicks(m.r.ymin, m.r.ymax);
  // The layout takes the ticks as input, so both axes must have theirs before this call, and
  // nothing can be placed in pixels until it returns.
  m.l = computeLayout(W, H, series, x_ticks, y_ticks, hideLegend);
  const plotLayout& l = m.l;

  std::string& b = out.buf();
  svgHead(b, W, H);
  if (!hideLegend) legend(b, series, l);
  put(b, "<rect x=\"", l.plotLeft, "\" y=\"", l.plotTop, "\" width=\"", l.plotRight - l.plotLeft,
      "\" height=\"", l.plotBottom - l.plotTop, "\" fill=\"none\" stroke=\"black\"/>\n");
  put(b, "<circle cx=\"", l.yLabelX, "\" cy=\"", l.yLabelY,
      "\" r=\"1\" fill=\"black\" stroke=\"none\"/>\n");
  // The grid comes before the series and the axes after them, so data covers the grid lines while
  // axes and tick labels stay on top.
  grid(b, x_ticks, m.r.xmin, m.r.xmax, true, m);
  grid(b, y_ticks, m.r.ymin, m.r.ymax, false, m);
  out.maybeFlush();
  size_t left_out = 0, total = 0;
  for (const Series& s : series) {
    left_out += drawSeries(out, s, m);
    total += s.points.size();
  }
  // Records dropped points as an XML comment, so the picture itself does not change but the loss
  // can be traced in the output.
  if (left_out > 0) {
    put(out.buf(), "<!-- ", double(left_out), " of ", double(total),
        " points left out: a coordinate not finite or beyond 1e300 -->\n");
  }
  if (m.r.xmin != m.r.xmax && m.r.ymin != m.r.ymax) {
    axes(out.buf(), x_ticks, y_ticks, xAxisLabel, yAxisLabel, m);
  }
  out.buf() += "</svg>\n";
  out.maybeFlush();
}

void drawPage(Out& out, const Split& root, std::span<const SubPlotDescription> plots, double width,
              double height) {
  const double W = cellsToPixels(width), H = cellsToPixels(height);
  svgHead(out.buf(), W, H);
  const std::vector<rect> leaves = splitRects(root, {{0, 0}, {W, H}});
  // Leaves and plots are paired by position. Surplus leaves stay blank; surplus plots are dropped
  // and counted below, so 5 plots on 3 leaves give "2 of 5 plots left out".
  const size_t n = std::min(leaves.size(), plots.size());
  for (size_t i = 0; i < n; ++i) {
    const rect& r = leaves[i];
    const double w = r.lowerRight.x - r.upperLeft.x, h = r.lowerRight.y - r.upperLeft.y;
    // drawPlot works from its own origin at 0,0, so the group moves it to the leaf; it must be
    // closed after each plot.
    put(out.buf(), "<rect x=\"", r.upperLeft.x, "\" y=\"", r.upperLeft.y, "\" width=\"", w,
        "\" height=\"", h, "\" fill=\"none\" stroke=\"black\"/>\n<g transform=\"translate(",
        r.upperLeft.x, ",", r.upperLeft.y, ")\">\n");
    const SubPlotDescription& p = plots[i];
    drawPlot(out, p.Series, p.XAxisLabel, p.YAxisLabel, p.HideLegend, w, h);
    out.buf() += "</g>\n";
  }
  if (plots.size() > n) {
    put(out.buf(), "<!-- ", double(plots.size() - n), " of ", double(plots.size()),
        " plots left out: the layout has ", double(leaves.size()), " places -->\n");
  }
  out.buf() += "</svg>\n";
}

Status DrawSvg(std::span<const Series> series, std::string_view xAxisLabel,
               std::string_view yAxisLabel, bool hideLegend, double width, double height,
               Writer& w) {
  Out out(w);
  drawPlot(out, series, xAxisLabel, yAxisLabel, hideLegend, cellsToPixels(width),
           cellsToPixels(height));
  // Needed on every path: Out has no destructor that flushes, so the text still in its buffer
  // would be lost without this call. It also reports a write that failed earlier, since drawing
  // goes on regardless.
  return out.finish();
}

Status DrawComplexSvg(const Split& root, std::span<const SubPlotDescription> plots, Writer& w,
                      double width, double height) {
  Out out(w);
  // Takes the size in character cells and converts it itself, whereas drawPlot expects pixels;
  // converting here too would scale the page twice.
  drawPage(out, root, plots, width, height);
  return out.finish();
}

}  // namespace pyra::svg
