/*
 * Draws one page of five plots with DrawComplexSvgHtml and judges the text it writes. Both tests
 * get the page from frequencyPage. One parses it as XML, counts elements by XPath and searches the
 * raw text for ways to load something; the other cuts out the policy and the script with between
 * and compares hashes. The tests run xmllint and openssl through a shell.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/svg/svg.h"
#include "analysis/svg/xml_tool.h"

namespace pyra::svg {
namespace {

using testing::RunCommand;
using testing::WriteTemp;
using testing::XmlDoc;

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// An empty result means a missing marker or nothing between the two, so callers test for it. The
// search for close starts behind open, so both may be the same text.
std::string between(const std::string& s, const std::string& open, const std::string& close) {
  const size_t a = s.find(open);
  if (a == std::string::npos) return "";
  const size_t b = s.find(close, a + open.size());
  if (b == std::string::npos) return "";
  return s.substr(a + open.size(), b - a - open.size());
}

// A page shaped like the frequency pages: two columns of two and three plots.
std::string frequencyPage(const std::string& label) {
  // Times run from 0 to 1995, scaled to 0 to 1.995 when drawn; the values form a sawtooth from
  // -0.5 to 0.475 that repeats every 40 samples.
  std::vector<double> t(400), v(400);
  for (size_t i = 0; i < t.size(); ++i) t[i] = 5.0 * double(i), v[i] = double(i % 40) / 40 - 0.5;
  std::vector<SubPlotDescription> plots;
  for (int i = 0; i < 5; ++i) {
    plots.push_back(
        {{SeriesFromXYs(t, v, {WithLabel("Full signal"), WithColor("black"), WithScaleX(0.001)}),
          SeriesFromXYs(t, v, {WithLabel(label), WithColor("green"), WithThickness(2)})},
         "time in s",
         label,
         false});
  }
  const Split root{
      false, 1, {Split{true, 1, {Split{}, Split{}}}, Split{true, 1, {Split{}, Split{}, Split{}}}}};
  StringWriter w;
  EXPECT_TRUE(DrawComplexSvgHtml(root, plots, w, 240, 135).ok());
  return w.Take();
}

TEST(DrawComplexSvgHtmlTest, WellFormedAndSelfContained) {
  const std::string page = frequencyPage("|impedance| <in> kPa*s/l & \"more\"");
  // The page is also well-formed XML, so a strict parser can judge all of it.
  const XmlDoc xml("page.html", page);
  // Stops on malformed input, because the queries below would then return parser messages, and
  // Count hands its result to std::stoi, which throws without a number.
  ASSERT_TRUE(xml.wellFormed()) << xml.parserOutput();
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
  EXPECT_EQ(xml.XPath("string(/html/head/meta[1]/@charset)"), "UTF-8");
  EXPECT_EQ(xml.XPath("count(/html/head/title)"), "1");
  EXPECT_EQ(xml.XPath("string(/html/head/title)"), "");
  EXPECT_EQ(xml.XPath("string(/html/head/style)"), "svg{border:1px solid red}");
  // The first svg of the page, the one the script acts on, is the whole page.
  EXPECT_EQ(xml.XPath("string((//*[local-name()='svg'])[1]/@width)"), "2304");
  EXPECT_EQ(xml.XPath("string((//*[local-name()='svg'])[1]/@height)"), "1296");
  EXPECT_EQ(xml.XPath("count(/html/body/*[local-name()='svg'])"), "1");
  // The outer svg plus one for each of five plots; two series per plot give the ten paths.
  EXPECT_EQ(xml.Count("svg"), 6);
  EXPECT_EQ(xml.Count("path"), 10);
  EXPECT_EQ(xml.XPath("count(/html/body/script)"), "1");
  EXPECT_EQ(xml.XPath("count(//@src | //@href | //*[local-name()='link' or local-name()='img' or "
                      "local-name()='iframe' or local-name()='object' or local-name()='use'])"),
            "0");

  // Nothing is fetched from elsewhere: the namespace name is the only URL-shaped text.
  std::string rest = lower(page);
  const std::string ns = "http://www.w3.org/2000/svg";
  // Each pass shortens the text, so the loop ends. Left in, the namespace would match both http:
  // and // below.
  for (size_t at; (at = rest.find(ns)) != std::string::npos;) rest.erase(at, ns.size());
  for (const char* banned : {"http:", "https:", "//", "url(", "@import", "import(", "fetch(",
                             "xmlhttprequest", "src=", "href", "eval(", "new function"}) {
    EXPECT_EQ(rest.find(banned), std::string::npos) << banned;
  }
}

TEST(DrawComplexSvgHtmlTest, PolicyPinsTheInlineScriptByHash) {
  const std::string page = frequencyPage("flow in l/s");
  const std::string policy =
      between(page, "http-equiv=\"Content-Security-Policy\" content=\"", "\"");
  ASSERT_FALSE(policy.empty());
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
  const std::string hash = between(policy, "script-src 'sha256-", "'");
  ASSERT_FALSE(hash.empty()) << policy;

  // Browsers hash the exact text between the tags, so line breaks and spaces count too.
  const std::string script = between(page, "<script>", "</script>");
  ASSERT_FALSE(script.empty());
  const std::string path = WriteTemp("script.js", script);
  // With -A the base64 text has no line breaks, not even at its end, so it compares directly with
  // the policy's hash.
  const auto r = RunCommand("openssl dgst -sha256 -binary '" + path + "' | openssl base64 -A");
  std::remove(path.c_str());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, hash);
  // The behaviour the page needs: wheel zoom, drag pan, on the first svg.
  for (const char* needed :
       {"\"wheel\"", "\"mousedown\"", "\"mousemove\"", "\"mouseup\"", "preventDefault", "viewBox",
        "getElementsByTagName(\"svg\")[0]", "1.1"}) {
    EXPECT_NE(script.find(needed), std::string::npos) << needed;
  }
}

}  // namespace
}  // namespace pyra::svg
