/*
 * Draws whole plots and pages into memory, parses the result as XML and checks it with XPath
 * queries and plain text searches. Single plots come first: element counts, worked pixel
 * positions, legend slots, escaping and degenerate input. Then a writer that fails on demand
 * checks how errors travel back, and the last tests check how a tree of splits shares a page among
 * several plots. Well-formedness is asserted before the queries, because their answers mean
 * nothing on a document that did not parse.
 */
#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/svg/svg.h"
#include "analysis/svg/xml_tool.h"

namespace pyra::svg {
namespace {

using testing::XmlDoc;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Removes line ends only, so spaces that belong to a label would still show up in a comparison.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Sizes are in cells of 9.6 px, so the default 100 x 50 gives a 960 x 480 px document.
std::string drawSvg(const std::vector<Series>& series, bool hide, double width = 100,
                    double height = 50, std::string_view xl = "x", std::string_view yl = "y") {
  StringWriter w;
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(DrawSvg(series, xl, yl, hide, width, height, w).ok());
  return w.Take();
}

// Every number written must be one a reader accepts.
void expectNoNonFinite(const std::string& doc, const std::string& name) {
  // The leading group keeps letters inside a word from matching: "dominant" passes, while "-nan"
  // or a quoted "inf" is caught. A label starting with "inf", such as "info", would be caught too,
  // so test texts must avoid such words.
  static const std::regex kNonFinite("(^|[^a-z])(nan|inf)", std::regex::icase);
  EXPECT_FALSE(std::regex_search(doc, kNonFinite)) << name;
}

// Relies on path data with blanks around each command and number. In "M120 5" the first token
// would make std::stod throw, which fails the test.
std::vector<double> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> out;
  std::string tok;
  while (in >> tok) {
    if (tok != "M" && tok != "L") out.push_back(std::stod(tok));
  }
  return out;
}

// Counts whole tokens only, so a letter joined to a number is not counted.
int countWord(const std::string& text, const std::string& word) {
  std::istringstream in(text);
  std::string tok;
  int n = 0;
  while (in >> tok) n += tok == word;
  return n;
}

// The single default point is enough for a series to be drawn, while an explicit {} gives a series
// that has a label but no data.
Series labelled(std::string label, std::string color, std::vector<Point> points = {{1, 1}}) {
  Series s;
  s.label = std::move(label);
  s.color = std::move(color);
  s.points = std::move(points);
  return s;
}

TEST(DrawSvgTest, DocumentsParseAndHoldTheirElements) {
  const std::vector<double> x5{0, 1, 2, 3, 4}, y3{0, 1, 2};
  const struct {
    const char* name;
    std::vector<Series> series;
    bool hide;
    // Each document has one circle of its own besides the data dots, so three points drawn as dots
    // give 4. Tick counts follow from the range: x up to 3 widens to -0.15..3.15, the step is 0.5,
    // and 0 to 3 holds 7 ticks.
    int paths, circles, x_ticks, y_ticks, legend;
    // A point that cannot be placed ends the current stretch, and the next good one starts with a
    // new M. In the row with gaps the good points 0, 2 and 4 are all isolated, which gives three
    // moves and no line.
    int moves, lines;  // of the first path
  } cases[] = {
      {"ramp",
       {SeriesFromXYs(std::vector<double>{0, 10}, std::vector<double>{0, 100},
                      {WithLabel("a"), WithColor("blue")})},
       false,
       1,
       1,
       6,
       6,
       1,
       1,
       1},
      {"dots",
       {SeriesFromXYs(std::vector<double>{1, 2, 3}, std::vector<double>{1, 4, 9},
                      {WithDrawAsPoints(true), WithThickness(2), WithColor("blue")})},
       true,
       0,
       4,
       7,
       10,
       0,
       0,
       0},
      {"no series", {}, false, 0, 1, 9, 9, 0, 0, 0},
      {"a labelled series without points",
       {labelled("empty", "red", {})},
       false,
       0,
       1,
       9,
       9,
       1,
       0,
       0},
      {"points that cannot be placed break the line",
       {SeriesFromXYs(std::vector<double>{0, kNaN, 2, 3, 4, 1e308},
                      std::vector<double>{0, 1, 2, kInf, 4, 5}, {WithColor("black")})},
       false,
       1,
       1,
       9,
       9,
       0,
       3,
       0},
      {"mismatched lengths: the shorter wins",
       {SeriesFromXYs(x5, y3, {WithColor("green")})},
       true,
       1,
       1,
       9,
       9,
       0,
       1,
       2},
      {"NaN thickness and no colour",
       {SeriesFromXYs(x5, x5, {WithThickness(kNaN)}),
        SeriesFromXYs(x5, x5, {WithThickness(-3), WithDrawAsPoints(true)})},
       false,
       1,
       6,
       9,
       9,
       0,
       1,
       4},
  };
  for (const auto& c : cases) {
    const std::string doc = drawSvg(c.series, c.hide);
    // The case name goes into the document's name, which keeps the cases apart.
    const XmlDoc xml(std::string("plot_") + c.name, doc);
    ASSERT_TRUE(xml.wellFormed()) << c.name << "\n" << xml.parserOutput();
    expectNoNonFinite(doc, c.name);
    EXPECT_EQ(xml.XPath("string(/*/@width)"), "960") << c.name;
    EXPECT_EQ(xml.XPath("string(/*/@height)"), "480") << c.name;
    EXPECT_EQ(xml.Count("path"), c.paths) << c.name;
    EXPECT_EQ(xml.Count("circle"), c.circles) << c.name;
    EXPECT_EQ(xml.CountClass("x-axis-tick-text"), c.x_ticks) << c.name;
    EXPECT_EQ(xml.CountClass("y-axis-tick-text"), c.y_ticks) << c.name;
    // Each x tick has one major grid line, so both counts must change together.
    EXPECT_EQ(xml.CountClass("grid-x-major"), c.x_ticks) << c.name;
    // Tick marks of both axes share one class, hence the sum.
    EXPECT_EQ(xml.CountClass("axis-tick"), c.x_ticks + c.y_ticks) << c.name;
    EXPECT_EQ(xml.CountClass("axis"), 2) << c.name;
    EXPECT_EQ(xml.CountClass("legend-text"), c.legend) << c.name;
    if (c.paths > 0) {
      // An unprefixed name in XPath 1.0 matches only elements without a namespace, so the query
      // tests local-name() instead. string() takes the first match in document order, here the
      // first path.
      const std::string d = xml.XPath("string(//*[local-name()='path']/@d)");
      EXPECT_EQ(countWord(d, "M"), c.moves) << c.name << ": " << d;
      EXPECT_EQ(countWord(d, "L"), c.lines) << c.name << ": " << d;
    }
  }
}

TEST(DrawSvgTest, HandWorkedRampPlot) {
  // 100 x 50 cells = 960 x 480 px; the frame runs from 82.376.. to 910.4 and from 16 to
  // 410.42.. px over the widened ranges -0.5..10.5 and -5..105.
  const std::string doc =
      drawSvg({SeriesFromXYs(std::vector<double>{0, 10}, std::vector<double>{0, 100},
                             {WithLabel("a"), WithColor("blue"), WithThickness(2)})},
              false);
  const XmlDoc xml("ramp_hand", doc);
  ASSERT_TRUE(xml.wellFormed()) << xml.parserOutput();
  // One move and one line give four numbers: x and y of the first point, then of the second.
  const std::vector<double> d = numbers(xml.XPath("string(//*[local-name()='path']/@d)"));
  // x = 0 lies 0.5 / 11 into a frame about 828.02 px wide: 82.376 + 37.637 = 120.013. Pixel y
  // grows downwards, so y = 0 lies 5 / 110 of about 394.42 px above the lower edge: 410.42 - 17.93
  // = 392.49.
  const std::vector<double> want{120.01388428065528, 392.49520662843565, 872.7625659181265,
                                 33.92834317278263};
  // Stops here on a wrong count, since the loop indexes both lists by the size of the first.
  ASSERT_EQ(d.size(), want.size());
  for (size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], want[i], 1e-9) << i;
  EXPECT_EQ(xml.XPath("string(//*[local-name()='path']/@stroke)"), "blue");
  EXPECT_EQ(xml.XPath("string(//*[local-name()='path']/@stroke-width)"), "2");
  EXPECT_EQ(xml.XPath("string(//*[local-name()='path']/@fill)"), "none");
  // Tick texts in order, 0 at the first tick (never "-0").
  std::string x_labels;
  // XPath positions start at 1, not 0.
  for (int i = 1; i <= 6; ++i) {
    x_labels +=
        trimmed(xml.XPath("string((//*[@class='x-axis-tick-text'])[" + std::to_string(i) + "])")) +
        " ";
  }
  EXPECT_EQ(x_labels, "0 2 4 6 8 10 ");
  EXPECT_EQ(xml.XPath("string((//*[@class='y-axis-tick-text'])[6])"), "100");
  // 28 is the number of multiples of 0.4, a fifth of the major step 2, between -0.5 and 10.5: from
  // -0.4 to 10.4, including those that coincide with major lines. On the y axis the same holds for
  // multiples of 4 from -4 to 104.
  EXPECT_EQ(xml.CountClass("grid-x-minor"), 28);
  EXPECT_EQ(xml.CountClass("grid-y-minor"), 28);
  // Head, legend, frame, dot, grid, series, axes, in this order.
  const char* order[] = {
      "<style>",        "class=\"legend-text\"", "fill=\"none\" stroke=\"black\"",
      "r=\"1\"",        "grid-x-minor",          "grid-x-major",
      "grid-y-minor",   "grid-y-major",          "<path",
      "class=\"axis\"", "x-axis-tick-text",      "y-axis-tick-text",
      "x-axis-label",   "y-axis-label",          "</svg>"};
  size_t at = 0;
  for (const char* piece : order) {
    // Each search starts at the previous match, so a piece that occurs only earlier in the
    // document counts as missing. Later elements cover earlier ones in SVG, which makes this order
    // visible in the picture.
    const size_t next = doc.find(piece, at);
    ASSERT_NE(next, std::string::npos) << piece << " missing or out of order";
    at = next;
  }
}

// The colours serve as keys here: each series has its own fill, so a query can pick out the legend
// rectangle of one series.
TEST(DrawSvgTest, LegendSlotsSkipUnlabelledSeries) {
  const std::string doc = drawSvg(
      {labelled("", "c0"), labelled("one", "c1"), labelled("", "c2"), labelled("two", "c3")},
      false);
  const XmlDoc xml("legend", doc);
  ASSERT_TRUE(xml.wellFormed()) << xml.parserOutput();
  EXPECT_EQ(xml.CountClass("legend-text"), 2);
  // An unlabelled series gets no rectangle at all, not merely an empty text.
  EXPECT_EQ(xml.XPath("count(//*[local-name()='rect' and @fill='c0'])"), "0");
  // Slot k starts at 16 + k x (35.2 + 4.8) px.
  EXPECT_NEAR(std::stod(xml.XPath("string(//*[local-name()='rect' and @fill='c1']/@y)")), 16, 1e-9);
  // c3 is the fourth series but only the second with a label, so it takes slot 1: 16 + 40 = 56.
  // Counting unlabelled series would put it at 136.
  EXPECT_NEAR(std::stod(xml.XPath("string(//*[local-name()='rect' and @fill='c3']/@y)")), 56, 1e-9);
  EXPECT_EQ(xml.XPath("string((//*[@class='legend-text'])[2])"), "two");
}

TEST(DrawSvgTest, TextsAreEscapedAndReadBackUnchanged) {
  const struct {
    const char* name;
    std::string label, x_label, y_label;
    std::string raw;                          // as it must appear in the document
    std::string legend_read, x_read, y_read;  // as a parser reads them back
  } cases[] = {
      {"specials", "a<b & \"c\" 'd' >", "&", "<y>", "a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt;",
       "a<b & \"c\" 'd' >", "&", "<y>"},
      {"already an entity", "&amp;", "x", "y", "&amp;amp;", "&amp;", "x", "y"},
      {"bytes XML cannot hold", std::string("ok\x01\xff"), std::string("\xc3\xa9t\xc3"),
       std::string("\xed\xa0\x80"), "ok\xef\xbf\xbd\xef\xbf\xbd", "ok\xef\xbf\xbd\xef\xbf\xbd",
       "\xc3\xa9t\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    const std::string doc =
        drawSvg({labelled(c.label, "red")}, false, 100, 50, c.x_label, c.y_label);
    // Checks the raw bytes as well, since parsing alone would not show which escape was written.
    EXPECT_NE(doc.find(c.raw), std::string::npos) << c.name;
    const XmlDoc xml(std::string("escape_") + c.name, doc);
    ASSERT_TRUE(xml.wellFormed()) << c.name << "\n" << xml.parserOutput();
    // The shell passes the output through unchanged; quotes need no escaping there.
    EXPECT_EQ(xml.XPath("string(//*[@class='legend-text'])"), c.legend_read) << c.name;
    EXPECT_EQ(xml.XPath("string(//*[@class='x-axis-label'])"), c.x_read) << c.name;
    EXPECT_EQ(xml.XPath("string(//*[@class='y-axis-label'])"), c.y_read) << c.name;
  }
}

TEST(DrawSvgTest, DegenerateSizesAndValuesGiveValidDocuments) {
  // Mixes non-finite values with very large ones and with 5e-324, the smallest positive double, so
  // that sums, differences and divisions are pushed to their limits.
  std::vector<double> wild{kNaN, -kInf, kInf, 1e300, -1e300, 5e-324, 0};
  const struct {
    const char* name;
    std::vector<Series> series;
    double width, height;
  } cases[] = {
      {"zero size", {SeriesFromXYs(wild, wild)}, 0, 0},
      {"NaN size", {SeriesFromXYs(wild, wild)}, kNaN, kInf},
      {"negative size", {SeriesFromXYs(wild, wild)}, -10, -10},
      {"extreme values",
       {SeriesFromXYs(wild, wild), SeriesFromXYs(wild, wild, {WithDrawAsPoints(true)})},
       240,
       135},
      {"only tiny values",
       {SeriesFromXYs(std::vector<double>{1e-310, 2e-310}, std::vector<double>{0, 0})},
       240,
       135},
      {"long label on a small plot", {labelled(std::string(500, 'w'), "red")}, 3, 2},
  };
  for (const auto& c : cases) {
    const std::string doc = drawSvg(c.series, false, c.width, c.height);
    const XmlDoc xml(std::string("degenerate_") + c.name, doc);
    ASSERT_TRUE(xml.wellFormed()) << c.name << "\n" << xml.parserOutput();
    expectNoNonFinite(doc, c.name);
    // The search also hits stroke-width, because that attribute ends in the same text, so negative
    // line widths are caught too.
    EXPECT_EQ(doc.find("width=\"-"), std::string::npos) << c.name;
    EXPECT_EQ(doc.find("height=\"-"), std::string::npos) << c.name;
  }
}

// Fails the chosen call and every later one, and counts the calls it saw.
class FailingWriter final : public Writer {
 public:
  // Calls are numbered from 1: fail_at 1 fails the very first write.
  explicit FailingWriter(int fail_at) : fail_at_(fail_at) {}
  Status Write(std::string_view bytes) override {
    ++calls_;
    // The count is raised before this test, so the failing call is itself included in calls().
    if (calls_ >= fail_at_) return Error("disk full");
    bytes_ += bytes.size();
    return Status::Ok();
  }
  int calls() const { return calls_; }

 private:
  int fail_at_;
  int calls_ = 0;
  size_t bytes_ = 0;
};

TEST(WriterFailureTest, FirstFailureIsReturnedAndWritingStops) {
  std::vector<double> t(20000), v(20000);
  // 20000 points make a document too long for a single write, which the cases failing at a second
  // or third write depend on. The values form a sawtooth from 0 to 96 / 7.
  for (size_t i = 0; i < t.size(); ++i) t[i] = double(i), v[i] = double(i % 97) / 7;
  const std::vector<Series> big{SeriesFromXYs(t, v, {WithColor("black")})};
  const std::vector<Series> small{labelled("a", "red")};
  // Two rows of one plot each, the large one first, so the page is still being written when the
  // later failures strike.
  const Split page{true, 1, {Split{}, Split{}}};
  const std::vector<SubPlotDescription> plots{{big, "x", "y", false}, {small, "x", "y", true}};
  using Draw = std::function<Status(Writer&)>;
  const struct {
    const char* name;
    Draw draw;
    int fail_at;
  } cases[] = {
      {"plot, first write", [&](Writer& w) { return DrawSvg(small, "x", "y", false, 100, 50, w); },
       1},
      {"large plot, second write",
       [&](Writer& w) { return DrawSvg(big, "x", "y", false, 100, 50, w); }, 2},
      {"page", [&](Writer& w) { return DrawComplexSvg(page, plots, w, 240, 135); }, 1},
      {"page, second write", [&](Writer& w) { return DrawComplexSvg(page, plots, w, 240, 135); },
       2},
      {"html page", [&](Writer& w) { return DrawComplexSvgHtml(page, plots, w, 240, 135); }, 1},
      {"html page, third write",
       [&](Writer& w) { return DrawComplexSvgHtml(page, plots, w, 240, 135); }, 3},
  };
  for (const auto& c : cases) {
    // A fresh writer for each case, because the call count is never reset.
    FailingWriter w(c.fail_at);
    const Status s = c.draw(w);
    ASSERT_FALSE(s.ok()) << c.name;
    // The writer's own message must come back unchanged, not wrapped in another text.
    EXPECT_EQ(s.message(), "disk full") << c.name;
    // Equality proves that writing stopped: one more attempt after the error would raise the count
    // above fail_at.
    EXPECT_EQ(w.calls(), c.fail_at) << c.name;
  }
  // A limit far above the number of writes, so this run succeeds and shows that the failures above
  // came from the writer alone.
  FailingWriter never(1 << 30);
  EXPECT_TRUE(DrawComplexSvgHtml(page, plots, never, 240, 135).ok());
  EXPECT_GE(never.calls(), 3);  // the large plot does arrive in pieces
}

// A split without children is a leaf and holds one plot. Its weight counts only in relation to its
// siblings.
Split leaf(double weight) { return Split{false, weight, {}}; }

// Every series gets a label, so a legend that is absent from the page can only be due to hide.
SubPlotDescription plotWith(int series, bool hide) {
  SubPlotDescription p;
  for (int i = 0; i < series; ++i) {
    p.Series.push_back(SeriesFromXYs(std::vector<double>{0, 1, 2},
                                     std::vector<double>{double(i), 1.0 + i, 0},
                                     {WithLabel("s" + std::to_string(i)), WithColor("blue")}));
  }
  p.XAxisLabel = "time in s";
  p.YAxisLabel = "flow in l/s";
  p.HideLegend = hide;
  return p;
}

// The plots have one, two and three series, so the number of paths in a group tells which
// description landed in which leaf.
TEST(DrawComplexSvgTest, ThreePlotPage) {
  // One column of a third, then two rows of a quarter and three quarters.
  const Split root{false, 1, {leaf(1), Split{true, 2, {leaf(1), leaf(3)}}}};
  const std::vector<SubPlotDescription> plots{plotWith(1, false), plotWith(2, true),
                                              plotWith(3, false)};
  StringWriter w;
  ASSERT_TRUE(DrawComplexSvg(root, plots, w, 240, 135).ok());
  const std::string doc = w.Take();
  const XmlDoc xml("page3", doc);
  ASSERT_TRUE(xml.wellFormed()) << xml.parserOutput();
  expectNoNonFinite(doc, "page3");
  // 240 and 135 cells of 9.6 px are 2304 x 1296 px.
  EXPECT_EQ(xml.XPath("string(/*/@width)"), "2304");
  EXPECT_EQ(xml.XPath("string(/*/@viewBox)"), "0 0 2304 1296");
  // The outer document plus one nested svg per plot.
  EXPECT_EQ(xml.Count("svg"), 4);
  EXPECT_EQ(xml.Count("g"), 3);
  EXPECT_EQ(xml.Count("path"), 6);
  EXPECT_EQ(xml.CountClass("legend-text"), 1 + 3);  // the second plot hides its legend
  EXPECT_EQ(xml.XPath("count(/*/*[local-name()='rect'])"), "3");  // the leaf frames
  const struct {
    const char* transform;
    const char* width;
    const char* height;
  } want[] = {{"translate(0,0)", "768", "1296"},
              {"translate(768,0)", "1536", "324"},
              {"translate(768,324)", "1536", "972"}};
  for (int i = 0; i < 3; ++i) {
    const std::string g = "(/*/*[local-name()='g'])[" + std::to_string(i + 1) + "]";
    EXPECT_EQ(xml.XPath("string(" + g + "/@transform)"), want[i].transform) << i;
    EXPECT_EQ(xml.XPath("string(" + g + "/*[local-name()='svg']/@width)"), want[i].width) << i;
    EXPECT_EQ(xml.XPath("string(" + g + "/*[local-name()='svg']/@height)"), want[i].height) << i;
    EXPECT_EQ(xml.XPath("count(" + g + "//*[local-name()='path'])"), std::to_string(i + 1)) << i;
  }
}

// Descriptions fill the leaves in order and the smaller count decides the number of groups.
// Surplus leaves stay empty without a remark, while surplus descriptions leave a note in the
// document. Neither is an error, so the returned status stays ok.
TEST(DrawComplexSvgTest, DescriptionsAndLeavesOutOfStep) {
  const Split three{false, 1, {leaf(1), leaf(1), leaf(1)}};
  const struct {
    const char* name;
    Split root;
    size_t plots;
    int groups;
    bool note;
  } cases[] = {
      {"more descriptions than leaves", three, 5, 3, true},
      {"fewer descriptions than leaves", three, 1, 1, false},
      {"no descriptions", three, 0, 0, false},
      {"a lone leaf", Split{}, 2, 1, true},
  };
  for (const auto& c : cases) {
    std::vector<SubPlotDescription> plots(c.plots, plotWith(1, false));
    StringWriter w;
    ASSERT_TRUE(DrawComplexSvg(c.root, plots, w, 240, 135).ok()) << c.name;
    const std::string doc = w.Take();
    const XmlDoc xml(std::string("out_of_step_") + c.name, doc);
    ASSERT_TRUE(xml.wellFormed()) << c.name << "\n" << xml.parserOutput();
    EXPECT_EQ(xml.Count("g"), c.groups) << c.name;
    // The added one is the outer svg, which is written even when there is nothing to draw.
    EXPECT_EQ(xml.Count("svg"), c.groups + 1) << c.name;
    EXPECT_EQ(doc.find("plots left out") != std::string::npos, c.note) << c.name;
  }
}

}  // namespace
}  // namespace pyra::svg
