// The kept templates and pictures: what the report's drawing relies on (placeholders,
// sizes, the geometry at the positions the graphs are laid out by, the picture tables and
// their sharing) and that the generator still makes exactly these files.

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "art.h"
#include "base/base64.h"
#include "base/embedded.h"
#include "json/value.h"

namespace pyra::report_art {
namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// The tests read the kept files from the source tree, whose path the build passes in as a macro,
// so they do not depend on the working directory.
const std::string kDir = std::string(PYRA_SOURCE_DIR) + "/data/render";

// A file that cannot be opened gives an empty string and no error, so a caller has to notice the
// empty text itself. The signature is that of ReadFile, which lets the JSON functions take it
// directly.
std::string readFile(const std::string& dir, const std::string& name) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string readArt(const std::string& name) { return readFile(kDir, name); }

// Placeholders in order of first appearance, each once.
std::vector<std::string> placeholders(const std::string& text) {
  std::vector<std::string> found;
  // Only capitals, digits and underscores count as a name; bracketed text with lower-case letters
  // is not found here.
  static const std::regex kMark(R"(\[([A-Z0-9_]+)\])");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kMark);
       it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    // A linear search instead of a set, because the order of first appearance is compared for the
    // ordered templates.
    if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
  }
  return found;
}

// The lazy match stops at the first end mark, so text between two comments survives. [\s\S] is
// used because a dot would not match line breaks.
std::string withoutComments(const std::string& text) {
  return std::regex_replace(text, std::regex("<!--[\\s\\S]*?-->"), "");
}

// The attributes of the root element.
std::map<std::string, std::string> rootAttributes(const std::string& text) {
  std::map<std::string, std::string> attributes;
  std::smatch tag;
  // Without a root element the map stays empty, and a later at() on it throws.
  if (!std::regex_search(text, tag, std::regex("<svg\\s([^>]*)>"))) return attributes;
  // A copy with a name of its own, because the regex iterators below point into it and need it
  // alive for the whole loop.
  const std::string body = tag[1];
  // The backslash before the last quote keeps the bracket and quote from ending the raw string; to
  // the regex it is just a quote.
  static const std::regex kAttribute(R"(([A-Za-z:_-]+)="([^"]*)\")");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), kAttribute);
       it != std::sregex_iterator(); ++it) {
    attributes[(*it)[1]] = (*it)[2];
  }
  return attributes;
}

// Every placeholder replaced by a neutral value of its kind.
std::string neutral(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& name : placeholders(text)) {
    // The default is a path that draws nothing. The checks below override it by parts of the name,
    // a later one winning: PRE_COLOR_0 becomes "#000000", R5_PRE_Y and PRE_SCALE become "0",
    // STRONG_LINE becomes "5", and R_PRE keeps the path.
    std::string value = "M 0,0";
    if (name.find("COLOR") != std::string::npos) value = "#000000";
    if (name.find("SCALE") != std::string::npos || name.find("TRANS") != std::string::npos ||
        name.find("_Y") != std::string::npos) {
      value = "0";
    }
    if (name.find("LINE") != std::string::npos) value = "5";
    values.emplace_back(name, value);
  }
  return Fill(text, values);
}

// Group opacity is not applied by the report's reader.
std::string opaque(const std::string& text) {
  // The leading space in the pattern limits this to the plain opacity attribute; fill-opacity and
  // stroke-opacity stay.
  return std::regex_replace(text, std::regex(" opacity=\"[^\"]*\""), "");
}

// Converts at 96 units per inch: "90mm" gives 90 * 96 / 25.4 = 340.157, and that number is then
// used as drawing millimetres. std::stod stops at the unit by itself.
double declaredMm(const std::string& length) {
  EXPECT_TRUE(length.size() > 2 && length.substr(length.size() - 2) == "mm") << length;
  return std::stod(length) * 96 / 25.4;
}

// Plain ints instead of bytes, so that Raster::at() can return -1 for a point outside the image.
struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

// Lets a failed comparison print the colours in readable form.
std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << "rgba(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// Takes "#rrggbb" with exactly six digits and gives an opaque colour; "#03cdff" becomes 3, 205,
// 255, 255.
Rgba hexColor(const char* hex) {
  const unsigned v = std::stoul(std::string(hex + 1), nullptr, 16);
  return {int(v >> 16), int((v >> 8) & 255), int(v & 255), 255};
}

// A template read as the report reads it: its declared size in millimetres taken as
// drawing millimetres, drawn on white at `k` pixels per drawing millimetre with `margin`
// millimetres around it, so that what lies beyond the viewBox can be probed too.
class Raster {
 public:
  Raster(const std::string& svg, double k, double margin) : k_(k), margin_(margin) {
    const auto attributes = rootAttributes(svg);
    width_ = declaredMm(attributes.at("width"));
    height_ = declaredMm(attributes.at("height"));
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    EXPECT_NE(handle, nullptr) << (error ? error->message : "");
    surface_ =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil((width_ + 2 * margin) * k)),
                                   int(std::ceil((height_ + 2 * margin) * k)));
    cairo_t* cr = cairo_create(surface_);
    // Painting the whole surface white first makes each pixel opaque. cairo stores colours
    // multiplied by alpha, so at() can then return the stored channels as they are.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // From here on the units are drawing millimetres, so the viewport below is placed by margin
    // and size without k.
    cairo_scale(cr, k, k);
    const RsvgRectangle viewport{margin, margin, width_, height_};
    // A failed EXPECT does not leave the constructor, so the null handle has to be skipped here;
    // the surface then stays white.
    if (handle) {
      EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &error));
      g_object_unref(handle);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  ~Raster() { cairo_surface_destroy(surface_); }
  // The class owns the surface, so a copy would destroy it a second time.
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

  double width() const { return width_; }
  double height() const { return height_; }

  // The colour at drawing point (x, y), y upward from the drawing's bottom edge.
  Rgba at(double x, double y) const {
    // floor, not a plain cast: a cast would round -0.5 up to 0 and count a point just outside the
    // image as its first pixel.
    const int px = int(std::floor((margin_ + x) * k_));
    // Rows count downward while y counts upward. For the FOT graph at k 4 and margin 10, y 151.18
    // is (10 + 302.362 - 151.18) * 4 = 644.7, so row 644.
    const int py = int(std::floor((margin_ + height_ - y) * k_));
    const int w = cairo_image_surface_get_width(surface_),
              h = cairo_image_surface_get_height(surface_);
    // This value equals no real colour. A probe outside the image therefore fails a comparison
    // with white too, so the margin must be wide enough for the points a test expects to be white.
    if (px < 0 || py < 0 || px >= w || py >= h) return {-1, -1, -1, -1};
    const unsigned char* row =
        cairo_image_surface_get_data(surface_) + py * cairo_image_surface_get_stride(surface_);
    // An ARGB32 pixel is one 32-bit number in the machine's byte order with alpha in the top byte,
    // so it is copied whole and taken apart with shifts.
    uint32_t v;
    std::memcpy(&v, row + 4 * px, 4);
    return {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255), int(v >> 24)};
  }

  // Whether `c` shows exactly within a pixel of (x, y): thin lines have no pixel that
  // they cover fully at every position.
  bool seenAround(Rgba c, double x, double y) const {
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        if (at(x + dx / k_, y + dy / k_) == c) return true;
      }
    }
    return false;
  }
  // Whether `c` shows anywhere along a horizontal or vertical run (to find dashed lines).
  bool seenAlongX(Rgba c, double x0, double x1, double y) const {
    // Steps of half a pixel, so none is passed over. Each step looks a pixel to either side as
    // well, so the run tested is three pixels thick. It needs x0 <= x1; otherwise nothing is
    // tested and the answer is false.
    for (double x = x0; x <= x1; x += 0.5 / k_) {
      if (seenAround(c, x, y)) return true;
    }
    return false;
  }
  bool seenAlongY(Rgba c, double x, double y0, double y1) const {
    for (double y = y0; y <= y1; y += 0.5 / k_) {
      if (seenAround(c, x, y)) return true;
    }
    return false;
  }

 private:
  double k_, margin_, width_ = 0, height_ = 0;
  cairo_surface_t* surface_ = nullptr;
};

// The reference colours of most probes; the grid grey is 211 in each channel, which keeps it apart
// from the predicted area's 222.
const Rgba kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255}, kGrid = hexColor("#d3d3d3");

// ---------------------------------------------------------------------------------------
// Placeholders and sizes.

std::vector<std::string> flowVolumePlaceholders() {
  // Gives 3 + 2 * 6 * 5 = 63 names, such as PRE_IN_A_0: two phases, six curve slots, and four path
  // parts plus a colour per slot.
  std::vector<std::string> names = {"PRED", "STRONG_LINE", "SMALL_LINE"};
  for (const char* phase : {"PRE", "POST"}) {
    for (int n = 0; n < 6; ++n) {
      for (const char* part : {"RESTING", "IN_A", "IN_B", "EX", "COLOR"}) {
        names.push_back(std::string(phase) + "_" + part + "_" + std::to_string(n));
      }
    }
  }
  return names;
}

std::vector<std::string> volumeTimePlaceholders() {
  // Gives 2 * 6 * 2 = 24 names: a path such as POST_5 and its colour POST_COLOR_5 for each slot.
  std::vector<std::string> names;
  for (const char* phase : {"PRE", "POST"}) {
    for (int n = 0; n < 6; ++n) {
      names.push_back(std::string(phase) + "_" + std::to_string(n));
      names.push_back(std::string(phase) + "_COLOR_" + std::to_string(n));
    }
  }
  return names;
}

struct TemplateCase {
  std::string file;
  // Compared as text with the root attributes, so "4.0mm" and "4mm" would differ.
  std::string width, height, view_box;
  // In the order the report fills them; for the graphs whose filling has no order, a set.
  std::vector<std::string> names;
  // True where the sequence in `names` is checked, false where only the set of names is.
  bool ordered;
  double drawing_width, drawing_height;  // drawing millimetres
};

std::vector<TemplateCase> templateCases() {
  std::vector<TemplateCase> cases = {
      {"fot_graph.svg",
       "90mm",
       "80mm",
       "0 0 900 800",
       {"R_50P", "X_50P", "R_95P", "X_5P", "R_PRE", "X_PRE", "R_POST", "X_POST", "R5_PRE_Y",
        "R10_PRE_Y", "R20_PRE_Y", "X5_PRE_Y", "X10_PRE_Y", "X20_PRE_Y"},
       true,
       340.157,
       302.362},
      {"fot_legend.svg", "10mm", "30mm", "0 0 100 300", {}, true, 37.795, 113.386},
      {"zscore_bar.svg",
       "30mm",
       "4.0mm",
       "0 0 875 90",
       {"PRE_TRANS", "PRE_SCALE", "PRE_SCALE_MAX", "PRE_SCALE_MIN", "POST_TRANS", "POST_SCALE",
        "POST_SCALE_MAX", "POST_SCALE_MIN", "TREND_1_SCALE", "TREND_1_COLOR", "TREND_2_SCALE",
        "TREND_2_COLOR", "TREND_3_SCALE"},
       true,
       113.386,
       15.118},
      {"spiro_legend.svg", "10mm", "30mm", "0 0 100 300", {}, true, 37.795, 113.386},
      {"volume_time.svg", "400mm", "71mm", "0 0 4000 714", volumeTimePlaceholders(), false,
       1511.811, 268.346},
      {"volume_time_zh_cn.svg", "400mm", "71mm", "0 0 8000 714", volumeTimePlaceholders(), false,
       1511.811, 268.346},
  };
  // The six variants share size, viewBox and placeholders and differ in the file name; their
  // different axis ranges are checked in the flow/volume geometry test.
  for (int flow : {14, 12, 10, 8, 6, 4}) {
    cases.push_back({"flow_volume_" + std::to_string(flow) + ".svg", "40mm", "120mm",
                     "0 0 400 2400", flowVolumePlaceholders(), false, 151.181, 453.543});
  }
  return cases;
}

TEST(ReportArtTemplates, PlaceholdersSizesAndRoot) {
  for (const TemplateCase& c : templateCases()) {
    SCOPED_TRACE(c.file);
    const std::string text = readArt("templates/" + c.file);
    // readFile gives an empty text for a missing file, so this is where a missing template shows.
    ASSERT_FALSE(text.empty());
    const auto root = rootAttributes(text);
    EXPECT_EQ(root.count("width") ? root.at("width") : "", c.width);
    EXPECT_EQ(root.count("height") ? root.at("height") : "", c.height);
    EXPECT_EQ(root.count("viewBox") ? root.at("viewBox") : "", c.view_box);
    // Needed because viewBox and size have different proportions: 400 by 2400 units on 40 by 120
    // mm is 1:6 against 1:3, so the two axes must scale separately.
    EXPECT_EQ(root.count("preserveAspectRatio") ? root.at("preserveAspectRatio") : "", "none");
    // The graphs draw axes and grid lines beyond their viewBox; without this attribute they would
    // be cut off at its edge.
    EXPECT_EQ(root.count("overflow") ? root.at("overflow") : "", "visible");
    EXPECT_NEAR(declaredMm(c.width), c.drawing_width, 0.001);
    EXPECT_NEAR(declaredMm(c.height), c.drawing_height, 0.001);

    const auto found = placeholders(text);
    // Compared first so that a missing or extra name shows as a plain difference of counts before
    // the lists are printed.
    EXPECT_EQ(found.size(), c.names.size());
    if (c.ordered) {
      EXPECT_THAT(found, ElementsAreArray(c.names));
    } else {
      EXPECT_THAT(found, UnorderedElementsAreArray(c.names));
    }

    // Filled with neutral values, nothing of a placeholder is left and the text parses.
    const std::string filled = neutral(text);
    // Looks for any bracket at all, which also finds marks whose spelling placeholders() does not
    // recognise.
    EXPECT_EQ(filled.find('['), std::string::npos);
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(filled.data()),
                                                   filled.size(), &error);
    EXPECT_NE(handle, nullptr) << (error ? error->message : "");
    if (handle) g_object_unref(handle);
    if (error) g_error_free(error);

    // The service carries the same text.
    const auto embedded = EmbeddedFile("render/templates/" + c.file);
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(embedded.has_value());
    EXPECT_EQ(*embedded, text);
  }
}

TEST(ReportArtTemplates, TenHertzMarkersAreFilledButNeverDrawn) {
  // The two names must stand in the file, as the placeholder test requires, but only inside XML
  // comments. Taking the comments out first shows that nothing drawn uses them.
  const std::string text = withoutComments(readArt("templates/fot_graph.svg"));
  const auto drawn = placeholders(text);
  EXPECT_THAT(drawn, ::testing::Not(::testing::Contains("R10_PRE_Y")));
  EXPECT_THAT(drawn, ::testing::Not(::testing::Contains("X10_PRE_Y")));
  EXPECT_THAT(drawn, ::testing::IsSupersetOf({"R5_PRE_Y", "R20_PRE_Y", "X5_PRE_Y", "X20_PRE_Y"}));
}

TEST(ReportArtTemplates, GeneratorMakesTheKeptFiles) {
  const auto files = GeneratedTemplates();
  // One FOT graph, six flow/volume graphs and two volume/time graphs.
  EXPECT_EQ(files.size(), 9u);
  for (const ArtFile& f : files) {
    SCOPED_TRACE(f.name);
    // EXPECT_TRUE on the comparison instead of EXPECT_EQ, so a difference does not print two whole
    // SVG files.
    EXPECT_TRUE(readArt(f.name) == f.content) << "run report_art on data/render and commit";
  }
}

// ---------------------------------------------------------------------------------------
// Geometry at the positions the graphs are laid out by (drawing millimetres, y upward).

TEST(ReportArtFotGraph, AxesGridCurvesAndMarkers) {
  // The values under test go in first and neutral() fills what is left. SVG y grows downward, so
  // -250 lies above the frequency axis.
  const std::string filled =
      Fill(readArt("templates/fot_graph.svg"), {{"R_PRE", "M 0,-250 900,-250"},
                                                {"R_50P", "M 0,-150 900,-150"},
                                                {"R5_PRE_Y", "-300.0"},
                                                {"X20_PRE_Y", "200.0"}});
  // Four pixels per millimetre, with a margin of 10 that holds the probe at y 305, above the
  // drawing's top edge at 302.36.
  const Raster r(neutral(filled), 4, 10);
  // The frequency axis at 151.18, the value axis from 0 to 302.36 at x 0.38.
  EXPECT_EQ(r.at(160, 151.18), kBlack);
  // Three millimetres above the axis is white again, so the line found is a thin axis and not a
  // filled area.
  EXPECT_EQ(r.at(160, 151.18 + 3), kWhite);
  EXPECT_EQ(r.at(0.38, 20), kBlack);
  EXPECT_EQ(r.at(0.38, 300), kBlack);
  EXPECT_EQ(r.at(0.38, 305), kWhite);
  // Dashed grey grid at 0.1·s steps (37.8 mm) and every 2.5 Hz (37.8 mm).
  EXPECT_TRUE(r.seenAlongX(kGrid, 160, 168, 151.18 + 37.795));
  // x is 2 * 75.59 = 151.18, the 10 Hz grid line, given that 5 Hz lies at 75.59.
  EXPECT_TRUE(r.seenAlongY(kGrid, 75.59 * 2, 160, 168));
  // A PRE resistance of 0.25 at scale 1 lies 250 units above the frequency axis.
  EXPECT_EQ(r.at(150, 151.18 + 250 * 0.377953), hexColor("#03cdff"));
  EXPECT_EQ(r.at(150, 151.18 + 150 * 0.377953), kBlack);
  // Markers at 5 Hz (x 75.59) and 20 Hz (x 302.36).
  EXPECT_EQ(r.at(75.59, 151.18 + 300 * 0.377953), hexColor("#03cdff"));
  // The value 200 points downward, so this marker lies below the axis at 151.18 - 75.59 = 75.59.
  EXPECT_EQ(r.at(302.36, 151.18 - 200 * 0.377953), hexColor("#ffa203"));
}

TEST(ReportArtFotGraph, ReferenceCurvesLieOverTheMeasuredOnes) {
  const std::string filled = Fill(readArt("templates/fot_graph.svg"),
                                  {{"R_PRE", "M 0,-250 900,-250"}, {"R_50P", "M 0,-250 900,-250"}});
  // Both curves follow the same path. The centre shows the reference's black, while 4 mm above it
  // the wider measured curve still shows, so the reference must have been drawn later.
  const Raster r(neutral(filled), 4, 10);
  EXPECT_EQ(r.at(150, 151.18 + 250 * 0.377953), kBlack);
  EXPECT_EQ(r.at(150, 151.18 + 250 * 0.377953 + 4), hexColor("#03cdff"));
}

// Group units of the bar to drawing millimetres.
double barX(double gx) { return (635.5 + gx) * 30 * 96 / 25.4 / 875; }
// Group y grows downward, so the result is flipped to count from the bottom edge: barY(30) = (90 -
// 31) * 0.16798 = 9.911. Values below -1 land above the drawing's top edge.
double barY(double gy) { return (90 - (gy + 1)) * 4.0 * 96 / 25.4 / 90; }

TEST(ReportArtZscoreBar, BandsOpaqueAtTheirZPositions) {
  // Group opacity is removed so that the bands show their exact colours; the margin of 5 leaves
  // room for the limit line above the drawing.
  const Raster r(opaque(neutral(readArt("templates/zscore_bar.svg"))), 20, 5);
  // These four checks pin the helper functions to known positions, so that a failing probe below
  // points at the template and not at barX or barY.
  EXPECT_NEAR(barX(-600), 4.600, 0.001);
  EXPECT_NEAR(barX(200), 108.267, 0.001);
  EXPECT_NEAR(barY(30), 9.911, 0.001);
  EXPECT_NEAR(barY(0), 14.950, 0.001);
  const double y = barY(15);
  // A z-score lies at group x -100 * z, so high values stand on the left: -450 is 4.5.
  EXPECT_EQ(r.at(barX(-450), y), hexColor("#FA1E25"));  // z 4.5 of a normal bar
  EXPECT_EQ(r.at(barX(-325), y), hexColor("#FFA500"));  // 3.25
  EXPECT_EQ(r.at(barX(-210), y), hexColor("#FFFF00"));  // 2.1
  EXPECT_EQ(r.at(barX(-175), y), hexColor("#FFFF00"));  // 1.75
  EXPECT_EQ(r.at(barX(-150), y), hexColor("#3EB812"));  // 1.5
  EXPECT_EQ(r.at(barX(150), y), hexColor("#3EB812"));   // -1.5
  EXPECT_EQ(r.at(barX(210), y), kWhite);                // beyond the band
  // The limit line at x 61.099 crosses the band and stands out above and below it.
  EXPECT_EQ(r.at(61.099, barY(-15)), kBlack);
  EXPECT_EQ(r.at(61.099, barY(40)), kBlack);
  // With every scale 0 nothing of the markers, arrows or trends shows.
  EXPECT_EQ(r.at(barX(224), barY(15)), kWhite);
  EXPECT_EQ(r.at(barX(200), barY(-5)), kWhite);
}

TEST(ReportArtZscoreBar, MarkersArrowsAndTrends) {
  struct Case {
    // Only the placeholders the case is about; the probe point gx, gy is in group units and goes
    // through barX and barY.
    std::vector<std::pair<std::string, std::string>> values;
    double gx, gy;
    Rgba expected;
  };
  const std::vector<Case> cases = {
      // PRE z = 1.234 of a normal bar: the white marker above and into the band.
      {{{"PRE_TRANS", "-123.4"}, {"PRE_SCALE", "1.5"}}, -123.4, -5, kWhite},
      {{{"PRE_TRANS", "-123.4"}, {"PRE_SCALE", "1.5"}}, -123.4, 4, kWhite},
      {{{"PRE_TRANS", "-123.4"}, {"PRE_SCALE", "0"}}, -123.4, 4, hexColor("#3EB812")},
      // POST marker: black, below and into the band.
      {{{"POST_TRANS", "-123.4"}, {"POST_SCALE", "1.4"}}, -123.4, 27, kBlack},
      {{{"POST_TRANS", "-123.4"}, {"POST_SCALE", "1.4"}}, -123.4, 40, kBlack},
      // Arrows at the band's ends.
      {{{"PRE_SCALE_MAX", "1.5"}}, 196, 5, kWhite},
      {{{"PRE_SCALE_MIN", "1.5"}}, -594, 5, kWhite},
      {{{"PRE_SCALE_MIN", "0"}}, -594, 5, hexColor("#FA1E25")},
      {{{"POST_SCALE_MAX", "1.5"}}, 196, 28, kBlack},
      {{{"POST_SCALE_MIN", "1.5"}}, -594, 28, kBlack},
      // Trends right of the band.
      {{{"TREND_1_SCALE", "1"}, {"TREND_1_COLOR", "#FA1E25"}}, 224, 8, hexColor("#FA1E25")},
      {{{"TREND_2_SCALE", "1"}, {"TREND_2_COLOR", "#3EB812"}}, 224, 22, hexColor("#3EB812")},
      {{{"TREND_3_SCALE", "1"}}, 224, 17, kBlack},
      {{{"TREND_3_SCALE", "0"}}, 224, 17, kWhite},
  };
  const std::string text = readArt("templates/zscore_bar.svg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.front().first + "=" + c.values.front().second);
    // Drawn anew for each case. The scales a case does not name become 0 through neutral(), so no
    // other marker can cover the probe.
    const Raster r(opaque(neutral(Fill(text, c.values))), 20, 5);
    EXPECT_EQ(r.at(barX(c.gx), barY(c.gy)), c.expected);
  }
}

TEST(ReportArtLegends, LineSamplesAndMarkers) {
  // The legends have no placeholders, so neither Fill nor neutral() is needed.
  const Raster fot(opaque(readArt("templates/fot_legend.svg")), 8, 5);
  const double unit = 0.377953;
  // Rows lie 30 units apart, counted from the top: row 0 is at (300 - 30) * 0.377953 = 102.05 and
  // each further row 11.34 lower.
  auto rowY = [&](int row) { return (300 - 30 - 30 * row) * unit; };
  EXPECT_EQ(fot.at(10, rowY(0)), hexColor("#03cdff"));
  EXPECT_EQ(fot.at(10, rowY(1)), hexColor("#ffa203"));
  // Dashed samples are searched along the whole run, because a single point could fall into a gap.
  EXPECT_TRUE(fot.seenAlongX(hexColor("#0331ff"), 0, 22, rowY(2)));
  EXPECT_TRUE(fot.seenAlongX(hexColor("#c96d04"), 0, 22, rowY(3)));
  EXPECT_EQ(fot.at(10, rowY(4)), kBlack);
  // The limit line's dashes; the markers stand clear below it, each level with its label
  // (PRE at drawing y 38, POST at 25, reading downward).
  EXPECT_TRUE(fot.seenAlongX(kWhite, 0, 22, rowY(5)));
  EXPECT_TRUE(fot.seenAlongX(kBlack, 0, 22, rowY(5)));
  EXPECT_EQ(fot.at(30 * unit, (300 - 200) * unit), kWhite);  // nothing between line and marker
  EXPECT_EQ(fot.at(30 * unit, (300 - 215) * unit), kWhite);  // PRE marker, white
  EXPECT_TRUE(fot.seenAlongX(kBlack, 20 * unit, 40 * unit, (300 - 211) * unit));  // its outline
  EXPECT_EQ(fot.at(30 * unit, (300 - 255) * unit), kBlack);  // POST marker, black
  EXPECT_EQ(fot.at(30 * unit, (300 - 235) * unit), kWhite);  // between them

  const Raster spiro(readArt("templates/spiro_legend.svg"), 8, 5);
  EXPECT_EQ(spiro.at(10, rowY(0)), hexColor("#0000ff"));
  EXPECT_EQ(spiro.at(10, rowY(1)), hexColor("#ff0000"));
  // White where the FOT legend has its third sample: this legend has only two.
  EXPECT_EQ(spiro.at(10, rowY(2)), kWhite);
}

TEST(ReportArtFlowVolume, AxesGridAndAreaOfEveryVariant) {
  struct Variant {
    // The last flow in L/s on either side of the volume axis, and the last litre on it.
    int flow, volume;
  };
  // The volume axis at y 226.77; f L/s at 226.77 + 18.898·f; v litres at 37.795 + 37.795·v.
  auto vx = [](double v) { return 37.795 + 37.795 * v; };
  // One L/s is 100 units of the template and 453.543 * 100 / 2400 = 18.898 mm. The same 100 units
  // are one litre across, so a path point 100,-100 means 1 l and 1 L/s.
  auto fy = [](double f) { return 226.77 + 18.898 * f; };
  for (const Variant& v : {Variant{14, 9}, Variant{12, 9}, Variant{10, 7}, Variant{8, 6},
                           Variant{6, 4}, Variant{4, 3}}) {
    SCOPED_TRACE(v.flow);
    const std::string text = readArt("templates/flow_volume_" + std::to_string(v.flow) + ".svg");
    const std::string filled =
        Fill(text, {{"PRED", "M 0 0 L 0.00 -300.00 L 300.00 -300.00 L 300.00 0.00 L 0 0"},
                    {"PRE_EX_0", "M 0,-100 100,-100"},
                    {"PRE_COLOR_0", "#0000FF"},
                    {"POST_EX_0", "M 0,-100 100,-100"},
                    {"POST_COLOR_0", "#FF0000"},
                    {"POST_IN_A_0", "M 0,100 100,100"},
                    {"STRONG_LINE", "15"},
                    {"SMALL_LINE", "15"}});
    // The wide margin is for the long axes: with 9 litres the volume axis ends at 377.95 while the
    // drawing is only 151.18 wide, so 226.77 mm of it lie outside.
    const Raster r(neutral(filled), 2, 260);
    EXPECT_TRUE(r.seenAround(kBlack, vx(0.5), 226.77));  // volume axis
    // Each axis end is probed in pairs, just inside for black and just outside for white, which
    // fixes its length and not only its presence.
    EXPECT_TRUE(r.seenAround(kBlack, vx(v.volume) - 1, 226.77));
    EXPECT_EQ(r.at(vx(v.volume) + 2, 226.77), kWhite);
    EXPECT_TRUE(r.seenAround(kBlack, vx(-1) + 0.2, 226.77));
    EXPECT_EQ(r.at(vx(-1) - 2, 226.77), kWhite);
    EXPECT_TRUE(r.seenAround(kBlack, vx(0) + 0.38, fy(v.flow - 0.5)));  // flow axis
    EXPECT_TRUE(r.seenAround(kBlack, vx(0) + 0.38, fy(-v.flow + 0.5)));
    EXPECT_EQ(r.at(vx(0) + 0.38, fy(v.flow) + 2), kWhite);
    // Grid lines every 2 L/s and every litre, out to the last one and no further, also
    // beyond the drawing's own edges.
    EXPECT_TRUE(r.seenAlongX(kGrid, vx(1.6), vx(1.9), fy(v.flow)));
    // The run from 1.6 to 1.9 litres lies between two vertical grid lines, so any grid grey found
    // on it belongs to a horizontal one.
    EXPECT_TRUE(r.seenAlongX(kGrid, vx(1.6), vx(1.9), fy(-v.flow)));
    EXPECT_FALSE(r.seenAlongX(kGrid, vx(1.6), vx(1.9), fy(v.flow + 2)));
    // There must be no line at an odd flow, which proves the spacing of 2 L/s.
    EXPECT_FALSE(r.seenAlongX(kGrid, vx(1.6), vx(1.9), fy(1)));
    EXPECT_TRUE(r.seenAlongY(kGrid, vx(v.volume), fy(2.5), fy(3.5)));
    EXPECT_TRUE(r.seenAlongY(kGrid, vx(-1), fy(2.5), fy(3.5)));
    EXPECT_FALSE(r.seenAlongY(kGrid, vx(v.volume + 1), fy(2.5), fy(3.5)));
    EXPECT_FALSE(r.seenAlongY(kGrid, vx(0.5), fy(2.5), fy(3.5)));
    // The predicted area: black at 33/255 over white.
    const Rgba area = r.at(vx(1.5), fy(1));
    // Black at 33/255 over white leaves 255 - 33 = 222; one step is allowed for rounding in the
    // blending.
    EXPECT_NEAR(area.r, 222, 1);
    EXPECT_EQ(area.r, area.g);
    EXPECT_EQ(area.r, area.b);
    // PRE over POST; the curves in their slot colour; inspiration below the axis.
    EXPECT_EQ(r.at(vx(0.5), fy(1)), hexColor("#0000FF"));
    // The POST inspiration path has positive y, which points downward in SVG and so shows at -1
    // L/s.
    EXPECT_EQ(r.at(vx(0.5), fy(-1)), hexColor("#FF0000"));
  }
}

TEST(ReportArtVolumeTime, AxesBeyondTheDrawingEdgeAndGrid) {
  for (bool zh_cn : {false, true}) {
    SCOPED_TRACE(zh_cn ? "zh-cn" : "other");
    // The zh-cn template has 8000 units on the same 400 mm where the other has 4000, so each
    // horizontal unit is half as wide; the vertical scale is the same in both.
    const double c = zh_cn ? 0.5 : 1;
    const std::string text =
        readArt(zh_cn ? "templates/volume_time_zh_cn.svg" : "templates/volume_time.svg");
    const std::string filled = Fill(text, {{"PRE_0", "M 0,-200 300,-200"},
                                           {"PRE_COLOR_0", "#0000FF"},
                                           {"POST_0", "M 0,-200 300,-200"},
                                           {"POST_COLOR_0", "#FF0000"}});
    // The margin of 130 is needed for the time axis, which lies 107.49 mm below the drawing.
    const Raster r(neutral(filled), 2, 130);
    const double ux = 0.377953 * c, uy = 268.346 / 714;
    // Time zero lies 100 units right of the left edge, 37.795 mm in the wide scale and half of
    // that for zh-cn.
    auto tx = [&](double units) { return 37.795 * c + ux * units; };
    // 50 units are one litre: vy(500) = -107.49 + 0.37583 * 500 = 80.43, the 10 L line.
    auto vy = [&](double units) { return -107.49 + uy * units; };
    // The time axis lies 107.49 mm below the drawing's bottom edge and still shows.
    EXPECT_TRUE(r.seenAround(kBlack, tx(550), -107.49));
    EXPECT_TRUE(r.seenAround(kBlack, tx(1599), -107.49));
    EXPECT_EQ(r.at(tx(1605), -107.49), kWhite);
    EXPECT_TRUE(r.seenAround(kBlack, tx(-99), -107.49));
    // The volume axis, 0.76 mm wide for zh-cn: no pixel of it need be fully covered.
    const Rgba axis = r.at(tx(1), vy(250));
    // Only dark, not exactly black: an edge pixel of the narrow line is mixed with the white
    // beside it.
    EXPECT_LT(std::max({axis.r, axis.g, axis.b}), 64) << axis;
    EXPECT_EQ(r.at(tx(1), vy(505)), kWhite);
    // 10 L at the top (80.43), a grid line every 2 L, every litre for zh-cn.
    EXPECT_NEAR(vy(500), 80.43, 0.01);
    EXPECT_TRUE(r.seenAlongX(kGrid, tx(150), tx(170), vy(500)));
    EXPECT_TRUE(r.seenAlongX(kGrid, tx(150), tx(170), vy(100)));
    // 50 units is 1 L, where only the zh-cn graph has a line, so the flag itself is the expected
    // answer.
    EXPECT_EQ(r.seenAlongX(kGrid, tx(150), tx(170), vy(50)), zh_cn);
    EXPECT_TRUE(r.seenAlongY(kGrid, tx(1600), vy(120), vy(140)));
    EXPECT_FALSE(r.seenAlongY(kGrid, tx(1700), vy(120), vy(140)));
    // PRE over POST at 4 L.
    EXPECT_TRUE(r.seenAround(hexColor("#0000FF"), tx(150), vy(200)));
    // Both curves have the same path, so PRE must hide POST completely, even within a pixel of the
    // line.
    EXPECT_FALSE(r.seenAround(hexColor("#FF0000"), tx(150), vy(200)));
  }
}

// ---------------------------------------------------------------------------------------
// Pictures and their tables.

struct Image {
  int width = 0, height = 0;
  // Row by row from the top left, width * height entries; empty if the PNG could not be read.
  std::vector<Rgba> pixels;  // unpremultiplied
  bool operator==(const Image&) const = default;
};

// A read position in bytes that belong to the caller, who must keep them alive while cairo reads.
struct PngSource {
  std::string_view bytes;
  size_t at = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
  auto* s = static_cast<PngSource*>(closure);
  // cairo wants exactly `length` bytes per call. Too few left is reported as an error, so a
  // truncated PNG ends in a failed surface instead of a read past the end. `at` never passes the
  // size, so the subtraction cannot wrap.
  if (s->bytes.size() - s->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, s->bytes.data() + s->at, length);
  s->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// Bytes that are no readable PNG give an image of 0 by 0, which the tests notice through their
// size checks.
Image decodePng(std::string_view bytes) {
  PngSource source{bytes};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &source);
  Image image;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    image.width = cairo_image_surface_get_width(s);
    image.height = cairo_image_surface_get_height(s);
    // Rows may be padded, so each is found by the stride and not by 4 * width.
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        uint32_t v;
        std::memcpy(&v, data + y * stride + 4 * x, 4);
        const int a = v >> 24;
        // Undoes cairo's multiplication by alpha, rounding to the nearest: a stored 64 at alpha
        // 128 gives (64 * 255 + 64) / 128 = 128. Alpha 0 carries no colour and would divide by
        // zero.
        auto un = [a](int c) { return a == 0 ? 0 : (c * 255 + a / 2) / a; };
        image.pixels.push_back({un((v >> 16) & 255), un((v >> 8) & 255), un(v & 255), a});
      }
    }
  }
  cairo_surface_destroy(s);
  return image;
}

// The mean hue in degrees (0 red, 60 yellow, 120 green) of the clearly coloured, opaque
// pixels, and how many there are.
std::pair<double, int> colouredHue(const Image& image) {
  // Hues are averaged as unit vectors because they wrap around: 350 and 10 degrees must give 0,
  // while their plain mean is 180.
  double sx = 0, sy = 0;
  int n = 0;
  for (const Rgba& p : image.pixels) {
    const int mx = std::max({p.r, p.g, p.b}), mn = std::min({p.r, p.g, p.b});
    // A pixel counts when its channels spread over at least half of the largest one. The yellow
    // tint 230, 194, 60 spreads by 170 and counts; the pale tissue 226, 234, 240 spreads by 14 and
    // does not. Black is excluded by itself, since its zero spread would pass the test and then
    // divide by zero.
    if (p.a < 255 || mx == 0 || (mx - mn) < 0.5 * mx) continue;
    double h;
    if (mx == p.r) {
      h = 60.0 * (p.g - p.b) / (mx - mn);
    } else if (mx == p.g) {
      h = 120 + 60.0 * (p.b - p.r) / (mx - mn);
    } else {
      h = 240 + 60.0 * (p.r - p.g) / (mx - mn);
    }
    sx += std::cos(h * std::numbers::pi / 180);
    sy += std::sin(h * std::numbers::pi / 180);
    ++n;
  }
  double hue = std::atan2(sy, sx) * 180 / std::numbers::pi;
  // atan2 gives -180 to 180; negative angles move up to 180 to 360. Without counted pixels both
  // sums are zero and the hue is 0, so callers look at the count too.
  if (hue < 0) hue += 360;
  return {hue, n};
}

class ReportArtTables : public ::testing::Test {
 protected:
  // Decodes both tables once for the whole suite. The tests compare the pictures inside the JSON,
  // not the PNG files beside it, so they see what a reader of the tables gets.
  static void SetUpTestSuite() {
    images_ = new std::map<std::string, std::vector<Image>>;
    icons_ = new std::map<std::string, Image>;
    auto doc = json::Document::Parse(readArt("pictures/interpretation_images.json"));
    ASSERT_TRUE(doc.ok()) << doc.message();
    ASSERT_TRUE(doc->root()
                    .ForEachMember([&](std::string_view code, const json::Value& list) -> Status {
                      auto& images = (*images_)[std::string(code)];
                      return list.ForEachElement([&](const json::Value& v) -> Status {
                        auto png = Base64Decode(v.GetString());
                        // A string that is not valid base64 is returned as a failed status, to be
                        // reported by the ASSERT around the walk.
                        if (!png.ok()) return png.status();
                        images.push_back(decodePng(*png));
                        return Status();
                      });
                    })
                    .ok());
    auto icons = json::Document::Parse(readArt("pictures/summary_icons.json"));
    ASSERT_TRUE(icons.ok()) << icons.message();
    ASSERT_TRUE(icons->root()
                    .ForEachMember([&](std::string_view name, const json::Value& v) -> Status {
                      auto png = Base64Decode(v.GetString());
                      if (!png.ok()) return png.status();
                      (*icons_)[std::string(name)] = decodePng(*png);
                      return Status();
                    })
                    .ok());
  }
  // Frees what SetUpTestSuite allocated; the tests only read the maps, so they may run in any
  // order.
  static void TearDownTestSuite() {
    delete images_;
    delete icons_;
  }
  // at() throws for an unknown code instead of adding an empty entry that would change the key
  // set.
  static const std::vector<Image>& images(const std::string& code) { return images_->at(code); }
  static std::map<std::string, std::vector<Image>>* images_;
  static std::map<std::string, Image>* icons_;
};
std::map<std::string, std::vector<Image>>* ReportArtTables::images_ = nullptr;
std::map<std::string, Image>* ReportArtTables::icons_ = nullptr;

// The codes that have four lung pictures each. "BD" is left out because it has two pictures of
// other sizes and is checked separately.
const std::vector<std::string> kPatternCodes = {"CO", "PO", "PCO", "O",  "R",  "OR",
                                                "PL", "A",  "N",   "NR", "NS", "NRS"};

TEST_F(ReportArtTables, CodesCountsAndSizes) {
  std::vector<std::string> keys;
  for (const auto& [code, list] : *images_) keys.push_back(code);
  std::vector<std::string> expected = kPatternCodes;
  expected.push_back("BD");
  EXPECT_THAT(keys, UnorderedElementsAreArray(expected));
  for (const std::string& code : kPatternCodes) {
    SCOPED_TRACE(code);
    // An ASSERT, since the other tests index these lists by grade.
    ASSERT_EQ(images(code).size(), 4u);
    for (const Image& image : images(code)) {
      EXPECT_EQ(image.width, 177);
      EXPECT_EQ(image.height, 177);
      EXPECT_EQ(image.pixels.front().a, 0);  // transparent background
    }
  }
  // The order matters: index 0 is the downward inhaler, 270 high, and index 1 the other, 239 high.
  ASSERT_EQ(images("BD").size(), 2u);
  EXPECT_EQ(images("BD")[0].width, 150);
  EXPECT_EQ(images("BD")[0].height, 270);
  EXPECT_EQ(images("BD")[1].width, 150);
  EXPECT_EQ(images("BD")[1].height, 239);
}

TEST_F(ReportArtTables, SharedPictures) {
  // Grade 0 of any graded pattern is the normal lung, so this one serves as the reference for all
  // of them.
  const Image& untinted = images("CO")[0];
  for (const std::string& code : kPatternCodes) {
    SCOPED_TRACE(code);
    // These two codes use the stippled lung at each grade, which must differ from the normal one.
    if (code == "NS" || code == "NRS") {
      EXPECT_FALSE(images(code)[0] == untinted);
    } else {
      EXPECT_TRUE(images(code)[0] == untinted);
    }
  }
  for (int grade = 0; grade < 4; ++grade) {
    SCOPED_TRACE(grade);
    EXPECT_TRUE(images("N")[grade] == untinted);
    EXPECT_TRUE(images("NR")[grade] == untinted);
    EXPECT_TRUE(images("NS")[grade] == images("NS")[0]);
    EXPECT_TRUE(images("NRS")[grade] == images("NS")[0]);
    // Compared by pixels, so the sharing is proved in the table's content and not only in the file
    // names.
    EXPECT_TRUE(images("O")[grade] == images("PCO")[grade]);
    EXPECT_TRUE(images("OR")[grade] == images("PL")[grade]);
  }
  // Every other pattern and grade has a picture of its own.
  const std::vector<std::string> own = {"CO", "PO", "O", "R", "OR", "A"};
  for (size_t i = 0; i < own.size(); ++i) {
    for (int g = 1; g < 4; ++g) {
      for (size_t j = i; j < own.size(); ++j) {
        // Within one code h starts after g, and j never runs below i, so each pair is compared
        // once and no picture with itself: 18 pictures make 153 pairs.
        for (int h = (j == i ? g + 1 : 1); h < 4; ++h) {
          EXPECT_FALSE(images(own[i])[g] == images(own[j])[h])
              << own[i] << g << " and " << own[j] << h;
        }
      }
    }
  }
}

TEST_F(ReportArtTables, GradeTints) {
  // Grade 0 and the untinted pictures carry no clear colour; grades 1 to 3 are tinted
  // yellow, orange and red.
  EXPECT_LT(colouredHue(images("CO")[0]).second, 50);
  EXPECT_LT(colouredHue(images("NS")[0]).second, 50);
  struct Tint {
    double low, high;  // hue range in degrees
  };
  // Entry 0 is a filler so that the grade is the index. The tints' own hues lie inside the ranges:
  // yellow 47, orange 29 and red 3 degrees.
  const Tint tints[] = {{}, {42, 58}, {22, 36}, {-8, 8}};
  // One code from each shared pair is enough, since SharedPictures shows that the partner is
  // identical.
  for (const std::string code : {"CO", "PO", "O", "R", "OR", "A"}) {
    for (int grade = 1; grade < 4; ++grade) {
      SCOPED_TRACE(code + std::to_string(grade));
      auto [hue, count] = colouredHue(images(code)[grade]);
      // The red range spans zero, so a hue of 355 has to be read as -5 to fall between -8 and 8.
      if (hue > 180) hue -= 360;
      // The mean hue must rest on a real area; with a handful of pixels it would say little.
      EXPECT_GT(count, 200);
      EXPECT_GE(hue, tints[grade].low);
      EXPECT_LE(hue, tints[grade].high);
    }
  }
}

TEST_F(ReportArtTables, SummaryIcons) {
  struct Icon {
    const char* name;
    int width, height;
    double hue_low, hue_high;  // of its coloured pixels; no range for the grey one
  };
  const Icon icons[] = {
      {"NEXT", 50, 50, 0, 0}, {"ATTENTION", 286, 268, -10, 10}, {"OK", 120, 120, 100, 150}};
  EXPECT_EQ(icons_->size(), 3u);
  for (const Icon& icon : icons) {
    SCOPED_TRACE(icon.name);
    ASSERT_EQ(icons_->count(icon.name), 1u);
    const Image& image = icons_->at(icon.name);
    EXPECT_EQ(image.width, icon.width);
    EXPECT_EQ(image.height, icon.height);
    EXPECT_EQ(image.pixels.front().a, 0);
    auto [hue, count] = colouredHue(image);
    if (hue > 180) hue -= 360;
    // A zero upper limit marks the grey icon, which must have no coloured pixel at all.
    if (icon.hue_high == 0) {
      EXPECT_EQ(count, 0);
    } else {
      // More than a tenth of the picture must be coloured: for the OK icon 14400 / 10 = 1440
      // pixels.
      EXPECT_GT(count, image.width * image.height / 10);
      EXPECT_GE(hue, icon.hue_low);
      EXPECT_LE(hue, icon.hue_high);
    }
  }
}

TEST(ReportArtPictures, GeneratorMakesTheKeptPicturesAndTables) {
  const std::string dir = kDir + "/pictures";
  for (const PictureSpec& p : Pictures()) {
    SCOPED_TRACE(p.png);
    const Image kept = decodePng(readFile(dir, p.png));
    // ASSERTs, because the pixel loop below indexes both images with one counter.
    ASSERT_EQ(kept.width, p.width);
    ASSERT_EQ(kept.height, p.height);
    const Image made =
        decodePng(RenderPng(Fill(readFile(dir, p.source), p.values), p.width, p.height));
    ASSERT_EQ(made.pixels.size(), kept.pixels.size());
    // Anti-aliasing may move by a step between library releases; a changed drawing moves
    // far more.
    int worst = 0;
    for (size_t i = 0; i < made.pixels.size(); ++i) {
      const Rgba &a = made.pixels[i], &b = kept.pixels[i];
      // Where both pixels are fully transparent nothing is visible, so there is no colour to
      // compare.
      if (a.a == 0 && b.a == 0) continue;
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                        std::abs(a.a - b.a)});
    }
    // The largest difference of any channel, alpha included, over the whole picture; a single
    // pixel that is off by more than 3 fails it.
    EXPECT_LE(worst, 3) << "run report_art on data/render and commit";
    // Fails when a source has a placeholder that its value list in Pictures() lacks.
    EXPECT_EQ(placeholders(Fill(readFile(dir, p.source), p.values)).size(), 0u);
  }
  // Compared exactly, without the tolerance above: both tables are built from the kept PNG files
  // and not from freshly drawn ones, so a different library release does not change them.
  EXPECT_TRUE(InterpretationImagesJson(dir, readFile) ==
              readFile(dir, "interpretation_images.json"));
  EXPECT_TRUE(SummaryIconsJson(dir, readFile) == readFile(dir, "summary_icons.json"));
}

}  // namespace
}  // namespace pyra::report_art
