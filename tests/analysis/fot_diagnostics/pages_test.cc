/*
 * Checks the HTML pages that present a verification's FOT diagnostics: their names and order, that
 * they parse, how many paths and dots their plots hold, and that they load nothing from elsewhere.
 * Synthetic segments from signals.h go through VerificationPages, or straight into the single page
 * builders for degenerate input, and the resulting bytes are wrapped in a Page that XPath
 * expressions then query. The shared assertions sit in expectParsesAs and expectSelfContained. The
 * tests share only constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "analysis/fot_diagnostics/fot_diagnostics.h"
#include "analysis/fot_diagnostics/page_check.h"
#include "analysis/fot_diagnostics/signals.h"

namespace pyra::fot_diagnostics {
namespace {

using testing::CountOf;
using testing::Page;
using testing::PlotContext;
using testing::XPathValues;

constexpr char kVisit[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Ten frequencies for one segment. The expected page names and the `+ 10` in the dot counts below
// depend on this list and must change with it.
const std::vector<int64_t> kPrn = {5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

struct orderCase {
  const char* name;
  std::vector<std::vector<int64_t>> frequencies;  // one list per segment
  std::vector<std::string> pages;                 // the names after "<serial>_fot_<visit>_<item>_"
  const char* pressureVerdict;                    // which pressure check the summaries hold
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// orderCase. Failures then print the case name instead of the raw bytes of the struct.
void PrintTo(const orderCase& c, std::ostream* os) { *os << c.name; }

class FotDiagPageOrder : public ::testing::TestWithParam<orderCase> {};

// Each segment gives its summary first, then one page per frequency in list order, and a single
// page without a segment prefix closes the set. Three segments of one frequency make 3 * 2 + 1 = 7
// pages; one segment of ten makes 1 + 10 + 1 = 12.
TEST_P(FotDiagPageOrder, NamesFollowTheAnalysis) {
  const orderCase& c = GetParam();
  const model::VerificationOutput item = testing::Item();
  const auto pages = VerificationPages(kVisit, item, testing::Verification(2000, c.frequencies));
  std::vector<std::string> names;
  for (const auto& p : pages) names.push_back(p.Name);
  std::vector<std::string> expected;
  for (const std::string& p : c.pages) {
    expected.push_back(std::string("PYRA00000000042_fot_") + kVisit + "_item-7_" + p);
  }
  EXPECT_EQ(names, expected);
  for (const auto& p : pages) {
    // The closing page also ends with `_summary` but holds no plots, so the `_seg` test keeps it
    // out of the search for a verdict.
    if (p.Name.ends_with("_summary") && p.Name.find("_seg") != std::string::npos) {
      EXPECT_NE(p.Data.find(c.pressureVerdict), std::string::npos) << p.Name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Verifications, FotDiagPageOrder,
    ::testing::Values(orderCase{"SingleFrequencySegments",
                                {{5}, {10}, {20}},
                                {"seg0_summary", "seg0_5Hz", "seg1_summary", "seg1_10Hz",
                                 "seg2_summary", "seg2_20Hz", "summary"},
                                "Signal within bounds"},
                      orderCase{"PseudoRandomNoise",
                                {kPrn},
                                {"seg0_summary", "seg0_5Hz", "seg0_7Hz", "seg0_11Hz", "seg0_13Hz",
                                 "seg0_17Hz", "seg0_19Hz", "seg0_23Hz", "seg0_29Hz", "seg0_31Hz",
                                 "seg0_37Hz", "summary"},
                                "RMS within bounds"}),
    [](const auto& info) { return std::string(info.param.name); });

// Paths and dots per plot of a page. Every plot also draws one dot at its y-axis label.
struct pageShape {
  // Entry i of both lists describes the same plot. expectParsesAs indexes dots by the length of
  // paths, so dots must not be shorter.
  std::vector<int> paths;
  std::vector<int> dots;
};

void expectParsesAs(const Page& page, const std::string& name, const pageShape& shape) {
  EXPECT_EQ(page.XmlProblems(), "") << name;
  EXPECT_EQ(page.HtmlProblems(), "") << name;
  std::vector<std::string> exprs = {CountOf("svg")};
  for (size_t i = 0; i < shape.paths.size(); ++i) {
    exprs.push_back(CountOf("path", PlotContext(i + 1)));
    exprs.push_back(CountOf("circle", PlotContext(i + 1)));
  }
  // The expected strings follow the order of the expressions above: the svg count, then paths and
  // dots plot by plot. A page has one svg more than it has plots, so four plots give 5.
  std::vector<std::string> expected = {std::to_string(1 + shape.paths.size())};
  for (size_t i = 0; i < shape.paths.size(); ++i) {
    expected.push_back(std::to_string(shape.paths[i]));
    expected.push_back(std::to_string(shape.dots[i]));
  }
  EXPECT_EQ(XPathValues(page, exprs), expected) << name;
}

// Nothing is fetched from elsewhere: no reference attributes, and the only address is the
// SVG namespace name of each svg element.
void expectSelfContained(const Page& page, const std::string& bytes, const std::string& name) {
  // local-name() finds link elements whatever namespace the parser puts them in.
  EXPECT_EQ(XPathValues(page, {"count(//@src|//@href|//*[local-name()='link'])"}),
            std::vector<std::string>{"0"})
      << name;
  // Each namespace declaration contains `://` once, so equal counts leave no room for another
  // address, while an additional one makes the first count larger.
  size_t addresses = 0, namespaces = 0;
  for (size_t at = bytes.find("://"); at != std::string::npos; at = bytes.find("://", at + 1)) {
    ++addresses;
  }
  const std::string ns = "xmlns=\"http://www.w3.org/2000/svg\"";
  for (size_t at = bytes.find(ns); at != std::string::npos; at = bytes.find(ns, at + 1))
    ++namespaces;
  EXPECT_EQ(addresses, namespaces) << name;
  // CSS names outside resources with `url(`, which the attribute query above would not see.
  EXPECT_EQ(bytes.find("url("), std::string::npos) << name;
}

TEST(FotDiagPages, EveryPageParsesAndHoldsItsPlots) {
  // 2000 samples: the spectra show the 419 bins from 3.1 to 44.9 Hz.
  constexpr int kBins = 419;
  struct verificationCase {
    std::vector<std::vector<int64_t>> frequencies;
    pageShape summary;
  };
  // Dots add up from the axis label, the bins and one mark per stimulus frequency: 1 + 419 = 420
  // for the flow spectrum, 421 for the pressure spectrum with one frequency and 430 with ten. The
  // verdict counts as a path, not as a dot.
  const verificationCase cases[] = {
      // flow; flow spectrum; signal, two bounds, verdict; bound line
      {{{5}, {10}, {20}}, {{1, 0, 4, 1}, {1, 1 + kBins, 1, 1 + kBins + 1}}},
      // flow; flow spectrum; signal, two RMS lines, two bounds, verdict; bound line
      {{kPrn}, {{1, 0, 6, 1}, {1, 1 + kBins, 1, 1 + kBins + 10}}},
  };
  // Full signal and analysed range; the pressure plot adds its two bounds.
  const pageShape frequency{{2, 4, 2, 2, 2}, {1, 1, 1, 1, 1}};
  // The single reactance at 5 Hz gives the closing page its header and one row, the two `tr`
  // expected below.
  const model::VerificationOutput item = [] {
    model::VerificationOutput v = testing::Item();
    v.Parameters.Fot.Values.Reactances = {{5, {{}, {}, -0.02}}};
    v.Parameters.Fot.Values.Resistances = {{5, {{}, {}, 0.3}}};
    return v;
  }();
  for (const verificationCase& c : cases) {
    const auto pages = VerificationPages(kVisit, item, testing::Verification(2000, c.frequencies));
    for (const auto& p : pages) {
      const Page page(p.Name, p.Data);
      expectSelfContained(page, p.Data, p.Name);
      // Frequency pages carry `_seg` in their names too, so this branch has to come before the one
      // for segment summaries.
      if (p.Name.ends_with("Hz")) {
        expectParsesAs(page, p.Name, frequency);
      } else if (p.Name.find("_seg") != std::string::npos) {
        expectParsesAs(page, p.Name, c.summary);
      } else {
        EXPECT_EQ(page.XmlProblems(), "") << p.Name;
        EXPECT_EQ(page.HtmlProblems(), "") << p.Name;
        EXPECT_EQ(XPathValues(page, {"count(//tr)", CountOf("svg")}),
                  (std::vector<std::string>{"2", "0"}));
      }
    }
  }
}

TEST(FotDiagPages, TableHoldsTheMeansOfTheReactanceFrequencies) {
  // Only the third number of an entry, the mean, reaches the table: the 0.9 and 0.8 at 5 Hz appear
  // in no expected cell.
  model::FotValues v;
  // 100 Hz sorts after 20 Hz by number, before it as text.
  v.Reactances = {{20, {{}, {}, std::nullopt}},
                  {100, {{}, {}, 1.5}},
                  {5, {0.9, 0.8, -0.0123456}},
                  {11, {{}, {}, 0.1}}};
  // Rows come from the reactances alone, so 37 Hz, which has only a resistance, gets none.
  v.Resistances = {{5, {{}, {}, 0.123456}}, {20, {{}, {}, 0.3}}, {37, {{}, {}, 0.4}}};
  const std::string bytes = createReactanceResistanceReport(v);
  const Page page("table", bytes);
  EXPECT_EQ(page.XmlProblems(), "");
  EXPECT_EQ(page.HtmlProblems(), "");
  EXPECT_EQ(page.HtmlXPath("string(/html/head/title)"), "Reactance and Resistance");
  const std::vector<std::vector<std::string>> rows = {
      {"Frequency", "Resistance", "Reactance"},
      {"5", "0.12346", "-0.01235"},
      {"11", "-", "0.10000"},  // no resistance at 11 Hz
      {"20", "0.30000", "-"},  // a reactance without mean
      {"100", "-", "1.50000"},
  };
  EXPECT_EQ(page.HtmlXPath("count(//table)"), "1");
  EXPECT_EQ(page.HtmlXPath("count(//tr)"), std::to_string(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      // XPath counts positions from 1, and `*` matches th and td alike, so the header goes through
      // the same loop as the data rows.
      const std::string cell =
          "string(//tr[" + std::to_string(r + 1) + "]/*[" + std::to_string(c + 1) + "])";
      EXPECT_EQ(page.HtmlXPath(cell), rows[r][c]) << "row " << r << " cell " << c;
    }
  }
  EXPECT_EQ(page.HtmlXPath("count(//th)"), "3");
}

// Signals that give no spectrum, and ranges and impedance lists that do not fit the segment.
TEST(FotDiagPages, DegenerateInputGivesValidPagesWithoutNonFiniteNumbers) {
  const auto with_nan = [] {
    numeric::TimeSeries s = testing::Segment(400, {10}, 0.1);
    s.Pressure[17] = std::nan("");
    s.Flow[3] = std::numeric_limits<double>::infinity();
    return s;
  }();
  // With every bin at 0 there is no largest bin to scale by; 0 / 0 would put a NaN on the page.
  const auto zeros = [] {
    numeric::TimeSeries s;
    s.Time = testing::Segment(2000, {}, 0).Time;
    s.Pressure.assign(2000, 0);
    s.Flow.assign(2000, 0);
    return s;
  }();
  // Values near 1e-310 are subnormal. The reciprocal of such a maximum, about 1e310, exceeds the
  // largest double and becomes infinity.
  const auto tiny = [] {
    numeric::TimeSeries s = testing::Segment(400, {10}, 1e-310);
    for (double& f : s.Flow) f *= 1e-310;
    return s;
  }();
  const auto uneven = [] {
    numeric::TimeSeries s = testing::Segment(500, {10}, 0.1);
    s.Pressure.resize(320);
    s.Flow.resize(410);
    return s;
  }();
  struct degenerateCase {
    const char* name;
    numeric::TimeSeries signal;
    bool spectrum;  // whether the spectra can be shown
  };
  const degenerateCase cases[] = {
      {"empty", {}, false},
      {"one_sample", {{0}, {0.1}, {0.2}}, false},
      {"all_zero", zeros, false},
      {"not_finite", with_nan, false},
      {"too_small_to_scale", tiny, false},
      {"uneven_lengths", uneven, true},
  };
  // The word boundaries keep `inf` inside a longer word such as `information` from matching.
  static const std::regex non_finite(R"(\b-?(nan|inf|infinity)\b)", std::regex::icase);
  for (const degenerateCase& c : cases) {
    FrequencyDiagnostics odd;
    odd.Frequency = 10;
    // In turn: a start before the first sample, a reversed range, an end far past the signal, and
    // a range wholly outside it. 2^40 needs more than 32 bits; cut to 32 it would become 0 and
    // pass for a valid index.
    odd.Ranges = {{-5, 3}, {10, 5}, {0, int64_t{1} << 40}, {int64_t{1} << 40, int64_t{1} << 41}};
    odd.Resistance = {0.3, 0.3};  // shorter than the segment
    for (bool single : {true, false}) {
      const std::string summary = doSummaryPlot(c.signal, single, std::vector<int64_t>{10});
      const Page page(std::string(c.name) + "_summary", summary);
      EXPECT_EQ(page.XmlProblems(), "") << c.name;
      EXPECT_FALSE(std::regex_search(summary, non_finite)) << c.name;
      EXPECT_EQ(XPathValues(page, {CountOf("svg")}), std::vector<std::string>{"5"}) << c.name;
      // The text `no spectrum` must appear exactly when the case's flag is false, so both a
      // missing and a needless notice fail.
      EXPECT_EQ(summary.find("no spectrum") == std::string::npos, c.spectrum) << c.name;
    }
    const std::string frequency = doFrequencyPlot(c.signal, odd);
    const Page page(std::string(c.name) + "_frequency", frequency);
    EXPECT_EQ(page.XmlProblems(), "") << c.name;
    EXPECT_FALSE(std::regex_search(frequency, non_finite)) << c.name;
    EXPECT_EQ(XPathValues(page, {CountOf("svg")}), std::vector<std::string>{"6"}) << c.name;
  }
  // These means are present but not finite, unlike the absent mean in the table test, and must not
  // be printed as numbers either.
  model::FotValues not_finite;
  not_finite.Reactances = {{5, {{}, {}, std::nan("")}}};
  not_finite.Resistances = {{5, {{}, {}, std::numeric_limits<double>::infinity()}}};
  EXPECT_FALSE(std::regex_search(createReactanceResistanceReport(not_finite), non_finite));
}

}  // namespace
}  // namespace pyra::fot_diagnostics
