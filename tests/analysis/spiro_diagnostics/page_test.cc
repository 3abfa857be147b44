/*
 * Checks how strokes and signals turn into plot descriptions and then into the finished
 * verification page. Synthetic signals go through doSubPlot, whose series, colours and labels are
 * inspected directly, and through SpiroVerificationPage, whose markup is parsed and queried with
 * XPath. A stroke is a triple of sample indices into the shared time, flow and volume vectors:
 * start of expiration, its end, and the end of the inspiration that follows.
 */
#include "analysis/spiro_diagnostics/spiro_diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/svg/xml_tool.h"

namespace pyra::spiro_diagnostics {
namespace {

using svg::testing::XmlDoc;

// 1000 samples every 5 ms of a slow volume swing and its flow.
struct Signals {
  // One swing takes 600 samples, or 3 s, and the flow is the derivative of the volume in l/s. The
  // volume is 3.0 l at sample 0, 0 at 300 and 3.0 again at 600, so strokes cut at these samples
  // have exact volumes.
  std::vector<double> time, flow, vol;
  Signals() {
    for (int i = 0; i < 1000; ++i) {
      time.push_back(5.0 * i);
      vol.push_back(1.5 + 1.5 * std::cos(2 * M_PI * i / 600));
      flow.push_back(-1.5 * 2 * M_PI / 3 * std::sin(2 * M_PI * i / 600));
    }
  }
};

TEST(DoSubPlotTest, WholeCurveThenOneColouredSeriesPerStroke) {
  const Signals s;
  const std::vector<Stroke> strokes = {{100, 400, 700}, {0, 10, 20}, {300, 350, 999}};
  const svg::SubPlotDescription d = doSubPlot(strokes, s.time, s.flow, s.vol, "flow in l/s");
  EXPECT_EQ(d.XAxisLabel, "time in s");
  EXPECT_EQ(d.YAxisLabel, "flow in l/s");
  EXPECT_FALSE(d.HideLegend);
  ASSERT_EQ(d.Series.size(), 4u);
  EXPECT_EQ(d.Series[0].color, "black");
  EXPECT_EQ(d.Series[0].label, "");
  EXPECT_EQ(d.Series[0].points.size(), s.time.size());
  EXPECT_DOUBLE_EQ(d.Series[0].points.back().x, 4.995);  // seconds
  // The hue is the stroke's place times 360 divided by the number of strokes, here steps of 120.
  const char* colors[] = {"hsl(0.000000, 100%, 30%)", "hsl(120.000000, 100%, 30%)",
                          "hsl(240.000000, 100%, 30%)"};
  for (size_t i = 0; i < strokes.size(); ++i) {
    const svg::Series& series = d.Series[i + 1];
    EXPECT_EQ(series.color, colors[i]);
    EXPECT_EQ(series.thickness, 2);
    // Both ends are drawn, hence the + 1; the middle index does not affect the points.
    EXPECT_EQ(series.points.size(), strokes[i].ivcIdxA - strokes[i].volIdx + 1);
    EXPECT_DOUBLE_EQ(series.points.front().x, s.time[strokes[i].volIdx] / 1000);
    EXPECT_DOUBLE_EQ(series.points.back().y, s.flow[strokes[i].ivcIdxA]);
  }
  // Samples 100 to 700 inclusive.
  EXPECT_EQ(d.Series[1].points.size(), 601u);
}

TEST(DoSubPlotTest, LabelHoldsBothVolumes) {
  std::vector<double> time(10), y(10, 0), vol(10, 0);
  for (int i = 0; i < 10; ++i) time[i] = 10.0 * i;
  vol[2] = 3.0;
  vol[5] = 0.01;
  vol[8] = 2.995;
  const std::vector<Stroke> strokes = {{2, 5, 8}};
  const svg::SubPlotDescription d = doSubPlot(strokes, time, y, vol, "volume in l");
  ASSERT_EQ(d.Series.size(), 2u);
  // FVC is the fall from sample 2 to 5, 3.0 - 0.01 = 2.99, and IVC the rise from 5 to 8, 2.995 -
  // 0.01 = 2.985.
  EXPECT_EQ(d.Series[1].label, "IVC: 2.9850 l, FVC: 2.9900 l");
}

// A bad stroke is skipped without disturbing the others. The third one could be drawn, as samples
// 100 to 200 exist, but its middle index lies outside the volume. The survivor keeps the hue of
// the fourth of four places, 3 * 360 / 4 = 270.
TEST(DoSubPlotTest, StrokeOutsideTheSignalsIsLeftOut) {
  const Signals s;
  const std::vector<Stroke> strokes = {{500, 600, 400},   // ends before it starts
                                       {900, 950, 1000},  // beyond the last sample
                                       {100, 2000, 200},  // end beyond the last sample
                                       {10, 20, 30}};
  const svg::SubPlotDescription d = doSubPlot(strokes, s.time, s.vol, s.vol, "volume in l");
  ASSERT_EQ(d.Series.size(), 2u);
  EXPECT_EQ(d.Series[1].color, "hsl(270.000000, 100%, 30%)");  // the colour of its place
  EXPECT_EQ(d.Series[1].points.size(), 21u);
}

TEST(SpiroVerificationPageTest, FourPlotsInOneSelfContainedPage) {
  const Signals s;
  const std::vector<Stroke> strokes = {{0, 300, 600}, {300, 600, 900}};
  const std::string page = SpiroVerificationPage(strokes, s.time, s.flow, s.vol);
  const XmlDoc xml("spiro_page.html", page);
  ASSERT_TRUE(xml.wellFormed()) << xml.parserOutput();
  // Finding the text at position 0 means the page starts with it.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  // Nothing is loaded from elsewhere.
  EXPECT_EQ(xml.XPath("count(//*[@src or @href])"), "0");
  EXPECT_EQ(xml.XPath("count(//*[local-name()='link'])"), "0");

  // XPath counts from 1 in document order, so the enclosing drawing is 1 and the plots are 2 to 5.
  auto svgAt = [](int i) { return "(//*[local-name()='svg'])[" + std::to_string(i) + "]"; };
  EXPECT_EQ(xml.Count("svg"), 5);
  EXPECT_EQ(xml.XPath("string(" + svgAt(1) + "/@width)"), "2304");
  EXPECT_EQ(xml.XPath("string(" + svgAt(1) + "/@height)"), "1296");
  // Two rows, each a wide time plot and a narrow loop, in this order.
  const struct {
    const char* width;
    const char* height;
    const char* x_label;
    const char* y_label;
    // One legend per stroke in the time plots; the whole curve has an empty label and adds none.
    // The sizes tile the outer drawing: 1536 + 768 = 2304 and 2 * 648 = 1296.
    const char* legends;
  } plots[] = {{"1536", "648", "time in s", "volume in l", "2"},
               {"768", "648", "flow", "volume", "0"},
               {"1536", "648", "time in s", "flow in l/s", "2"},
               {"768", "648", "volume", "flow", "0"}};
  for (int i = 0; i < 4; ++i) {
    const std::string plot = svgAt(i + 2);
    SCOPED_TRACE(plot);
    EXPECT_EQ(xml.XPath("string(" + plot + "/@width)"), plots[i].width);
    EXPECT_EQ(xml.XPath("string(" + plot + "/@height)"), plots[i].height);
    EXPECT_EQ(xml.XPath("string(" + plot + "//*[@class='x-axis-label'])"), plots[i].x_label);
    EXPECT_EQ(xml.XPath("string(" + plot + "//*[@class='y-axis-label'])"), plots[i].y_label);
    EXPECT_EQ(xml.XPath("count(" + plot + "//*[@class='legend-text'])"), plots[i].legends);
  }
  EXPECT_EQ(xml.XPath("string(" + svgAt(2) + "//*[@class='legend-text'][1])"),
            "IVC: 3.0000 l, FVC: 3.0000 l");
  // The loops are single black lines.
  EXPECT_EQ(xml.XPath("count(" + svgAt(3) + "//*[local-name()='path'])"), "1");
  EXPECT_EQ(xml.XPath("string(" + svgAt(3) + "//*[local-name()='path']/@stroke)"), "black");
}

}  // namespace
}  // namespace pyra::spiro_diagnostics
