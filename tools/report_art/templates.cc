// The regular templates, written line by line so that every grid line is where its graph
// needs it. Placeholders are filled by plain text replacement at render time.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "art.h"

namespace pyra::report_art {

namespace {

// The root element: the declared size in millimetres, stretched separately along each axis
// and never clipped (grids and axes run beyond the viewBox on purpose).
std::string svgOpen(std::string_view width, std::string_view height, std::string_view view_box) {
  return fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"{}\" height=\"{}\" viewBox=\"{}\" preserveAspectRatio=\"none\" "
      "overflow=\"visible\">\n",
      width, height, view_box);
}

std::string line(int indent, int x1, int y1, int x2, int y2) {
  return fmt::format("{:{}}<line x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/>\n", "", indent, x1, y1,
                     x2, y2);
}

// Resistance and reactance against frequency: 40 units per hertz, 100 units per 0.1 kPa·s/L
// at scale 1, the frequency axis at y 0 of the translated group.
std::string fotGraph() {
  std::string s = svgOpen("90mm", "80mm", "0 0 900 800");
  // The curves are defined in the order they are filled and drawn below in layer order:
  // PRE under POST under the reference curves.
  s += "  <defs>\n";
  for (const auto& [id, name] :
       std::vector<std::pair<const char*, const char*>>{{"r-50p", "R_50P"},
                                                        {"x-50p", "X_50P"},
                                                        {"r-95p", "R_95P"},
                                                        {"x-5p", "X_5P"},
                                                        {"r-pre", "R_PRE"},
                                                        {"x-pre", "X_PRE"},
                                                        {"r-post", "R_POST"},
                                                        {"x-post", "X_POST"}}) {
    s += fmt::format("    <path id=\"{}\" d=\"[{}]\"/>\n", id, name);
  }
  s += "  </defs>\n";
  s += "  <g transform=\"translate(0,400)\" stroke=\"#000000\">\n";
  s += "    <g id=\"axes\" stroke-width=\"10\">\n";
  s += line(6, 0, 0, 900, 0);
  s += line(6, 1, -400, 1, 400);
  s += "    </g>\n";
  s += "    <g id=\"grid\" stroke=\"#d3d3d3\" stroke-width=\"5\" stroke-dasharray=\"10 10\">\n";
  for (int y : {-400, -300, -200, -100, 100, 200, 300, 400}) s += line(6, 0, y, 900, y);
  for (int x = 100; x <= 900; x += 100) s += line(6, x, -400, x, 400);
  s += "    </g>\n";
  s += "    <g id=\"pre\" fill=\"none\" stroke-width=\"30\" stroke-linecap=\"round\">\n";
  s += "      <use xlink:href=\"#r-pre\" stroke=\"#03cdff\"/>\n";
  s += "      <use xlink:href=\"#x-pre\" stroke=\"#ffa203\"/>\n";
  s += "    </g>\n";
  s += "    <g id=\"post\" fill=\"none\" stroke-width=\"20\" stroke-linecap=\"round\" "
       "stroke-dasharray=\"50 50\">\n";
  s += "      <use xlink:href=\"#r-post\" stroke=\"#0331ff\"/>\n";
  s += "      <use xlink:href=\"#x-post\" stroke=\"#c96d04\"/>\n";
  s += "    </g>\n";
  s += "    <g id=\"reference\" fill=\"none\" stroke-width=\"8\" stroke-linecap=\"round\">\n";
  s += "      <use xlink:href=\"#r-50p\"/>\n";
  s += "      <use xlink:href=\"#x-50p\"/>\n";
  s += "      <use xlink:href=\"#r-95p\" stroke-dasharray=\"50 50\"/>\n";
  s += "      <use xlink:href=\"#x-5p\" stroke-dasharray=\"50 50\"/>\n";
  s += "    </g>\n";
  // The 10-Hz markers stay in comments: they are filled but never drawn.
  s += "    <g id=\"markers\">\n";
  s += "      <circle cx=\"200\" cy=\"[R5_PRE_Y]\" r=\"20\" fill=\"#03cdff\"/>\n";
  s += "      <!-- <circle cx=\"400\" cy=\"[R10_PRE_Y]\" r=\"20\" fill=\"#03cdff\"/> -->\n";
  s += "      <circle cx=\"800\" cy=\"[R20_PRE_Y]\" r=\"20\" fill=\"#03cdff\"/>\n";
  s += "      <circle cx=\"200\" cy=\"[X5_PRE_Y]\" r=\"20\" fill=\"#ffa203\"/>\n";
  s += "      <!-- <circle cx=\"400\" cy=\"[X10_PRE_Y]\" r=\"20\" fill=\"#ffa203\"/> -->\n";
  s += "      <circle cx=\"800\" cy=\"[X20_PRE_Y]\" r=\"20\" fill=\"#ffa203\"/>\n";
  s += "    </g>\n";
  s += "  </g>\n";
  s += "</svg>\n";
  return s;
}

// One flow/volume variant: flow range ±flow L/s, grid up to `volume` litres.
struct FlowVolume {
  int flow, volume;
  int horizontal_width, vertical_width, axis_width;
};

// The six variants, largest first.
constexpr FlowVolume kFlowVolume[] = {
    {14, 9, 10, 5, 10}, {12, 9, 10, 5, 10}, {10, 7, 10, 5, 10},
    {8, 6, 10, 5, 10},  {6, 4, 8, 4, 8},    {4, 3, 5, 3, 5},
};

// The curve slots of one phase: resting and inspiratory paths thin, expiration strong.
std::string flowVolumeSlots(std::string_view phase) {
  std::string s = fmt::format(
      "    <g id=\"{}\" fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n",
      phase == "PRE" ? "pre" : "post");
  for (int n = 0; n < 6; ++n) {
    s += fmt::format("      <g stroke=\"[{}_COLOR_{}]\">\n", phase, n);
    s += "        <g stroke-width=\"[SMALL_LINE]\">\n";
    for (const char* part : {"RESTING", "IN_A", "IN_B"}) {
      s += fmt::format("          <path d=\"[{}_{}_{}]\"/>\n", phase, part, n);
    }
    s += "        </g>\n";
    s += fmt::format("        <path d=\"[{}_EX_{}]\" stroke-width=\"[STRONG_LINE]\"/>\n", phase, n);
    s += "      </g>\n";
  }
  s += "    </g>\n";
  return s;
}

// Volume at 100 units per litre to the right, flow at 100 units per L/s with expiration up;
// the graph origin at (100, 1200) of the viewBox.
std::string flowVolume(const FlowVolume& v) {
  const int top = -100 * v.flow, bottom = 100 * v.flow, right = 100 * v.volume;
  std::string s = svgOpen("40mm", "120mm", "0 0 400 2400");
  s += "  <g transform=\"translate(100,1200)\">\n";
  s += "    <g id=\"grid\" stroke=\"#d3d3d3\">\n";
  s +=
      fmt::format("      <g stroke-width=\"{}\" stroke-dasharray=\"10 10\">\n", v.horizontal_width);
  for (int y = top; y <= bottom; y += 200) {
    if (y != 0) s += line(8, -100, y, right, y);
  }
  s += "      </g>\n";
  s += fmt::format("      <g stroke-width=\"{}\" stroke-dasharray=\"20 20\">\n", v.vertical_width);
  s += line(8, -100, top, -100, bottom);
  for (int x = 100; x <= right; x += 100) s += line(8, x, top, x, bottom);
  s += "      </g>\n";
  s += "    </g>\n";
  s += "    <path id=\"predicted\" d=\"[PRED]\" fill=\"#00000021\" stroke-width=\"0\"/>\n";
  s += "    <g id=\"axes\" stroke=\"#000000\">\n";
  s += fmt::format("      <line x1=\"-100\" y1=\"0\" x2=\"{}\" y2=\"0\" stroke-width=\"{}\"/>\n",
                   right, v.axis_width);
  s += fmt::format("      <line x1=\"1\" y1=\"{}\" x2=\"1\" y2=\"{}\" stroke-width=\"5\"/>\n", top,
                   bottom);
  s += "    </g>\n";
  s += flowVolumeSlots("POST");
  s += flowVolumeSlots("PRE");
  s += "  </g>\n";
  s += "</svg>\n";
  return s;
}

// Time at 100 units per second (x = 0 one second into the window), volume at 100 units per
// 2 L upward; the origin at (100, 1000), below the viewBox's bottom edge at 714.
std::string volumeTime(bool zh_cn) {
  std::string s = svgOpen("400mm", "71mm", zh_cn ? "0 0 8000 714" : "0 0 4000 714");
  s += "  <g id=\"graph\" transform=\"translate(100,1000)\" stroke=\"#000000\">\n";
  s += "    <g id=\"grid\" stroke=\"#d3d3d3\" stroke-width=\"3\" stroke-dasharray=\"8,8\">\n";
  const int step = zh_cn ? 50 : 100;
  for (int y = -step; y >= -500; y -= step) s += line(6, -100, y, 1600, y);
  s += line(6, -100, -500, -100, 0);
  for (int x = 100; x <= 1600; x += 100) s += line(6, x, -500, x, 0);
  s += "    </g>\n";
  s += "    <g id=\"axes\" stroke-width=\"4\">\n";
  s += line(6, -100, 0, 1600, 0);
  s += line(6, 1, 0, 1, -500);
  s += "    </g>\n";
  for (const char* phase : {"POST", "PRE"}) {
    s += fmt::format(
        "    <g id=\"{}\" stroke-width=\"3\" fill=\"none\" stroke-linejoin=\"round\">\n",
        std::string_view(phase) == "PRE" ? "pre" : "post");
    for (int n = 0; n < 6; ++n) {
      s += fmt::format("      <path d=\"[{0}_{1}]\" stroke=\"[{0}_COLOR_{1}]\"/>\n", phase, n);
    }
    s += "    </g>\n";
  }
  s += "  </g>\n";
  s += "</svg>\n";
  return s;
}

}  // namespace

std::vector<ArtFile> GeneratedTemplates() {
  std::vector<ArtFile> files;
  files.push_back({"templates/fot_graph.svg", fotGraph()});
  for (const FlowVolume& v : kFlowVolume) {
    files.push_back({fmt::format("templates/flow_volume_{}.svg", v.flow), flowVolume(v)});
  }
  files.push_back({"templates/volume_time.svg", volumeTime(false)});
  files.push_back({"templates/volume_time_zh_cn.svg", volumeTime(true)});
  return files;
}

}  // namespace pyra::report_art
