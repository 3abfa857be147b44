// Simulated FOT visits POSTed to the real service, through the real analyses and report
// parameters: the report's FOT section read back with poppler at its places, in the three
// report scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/base64.h"
#include "devsim/scenario.h"
#include "json/codec.h"
#include "render/poppler.h"
#include "visit/service.h"

namespace pyra::render {
namespace {

using render::testing::PdfFile;
using visit::testing::Reply;
using visit::testing::Service;

constexpr char kVisit[] = "6b1e0c2d-7f3a-4c5b-9d8e-1a2b3c4d5e6f";
constexpr double kTolerance = 0.4;  // mm

std::string decoded(const std::string& base64) {
  auto d = Base64Decode(base64);
  return d.ok() ? *d : "<not base64>";
}

// Posts `trials` PRE and as many POST FOT measurements to one visit (one of them with
// pseudo-random noise), optionally a spirometry manoeuvre after them, and returns the last
// answer's report.
std::string fotVisitReport(const std::string& locale, int trials, bool spirometry) {
  Service service(visit::DefaultSteps());
  std::string report;
  uint32_t seed = 1;
  auto send = [&](const Result<devsim::Simulation>& sim) {
    ASSERT_TRUE(sim.ok()) << sim.message();
    Reply r = service.Post("/api/v1/visit", visit::testing::ToJson(sim->Visit));
    ASSERT_EQ(r.status, 200) << r.body;
    auto results = json::Read<model::Results>(r.body);
    ASSERT_TRUE(results.ok()) << results.message();
    report = decoded(results->Report);
  };
  for (bool after : {false, true}) {
    for (int i = 0; i < trials; ++i) {
      devsim::Common c;
      c.VisitId = kVisit;
      c.Locale = locale;
      c.Seed = seed++;
      devsim::FotPatientOptions o;
      o.Airway = {(after ? 0.25 : 0.32) + 0.01 * i, 0.0005, 0.25};
      o.Post = after;
      o.PseudoRandomNoise = i == 1;
      send(devsim::SimulateFotPatient(c, o));
    }
  }
  if (spirometry) {
    devsim::Common c;
    c.VisitId = kVisit;
    c.Locale = locale;
    send(devsim::SimulateSpiroPatient(c, {}));
  }
  EXPECT_NE(report, visit::testing::FallbackPdfFile()) << "the fallback report";
  return report;
}

bool isBlue(uint32_t c) {
  return (c & 0xff) > 200 && ((c >> 16) & 0xff) < 110 && ((c >> 8) & 0xff) < 110;
}

// The first word `text` of a page whose box lies within 0.5 mm of (x, bottom) by its left
// edge and its bottom.
std::optional<PdfFile::Word> wordAt(const std::vector<PdfFile::Word>& words, int page,
                                    const std::string& text, double left, double bottom) {
  for (const auto& w : words) {
    if (w.page == page && w.text == text && std::abs(w.x_min - left) < 0.5 &&
        std::abs(w.y_max - bottom) < 0.5) {
      return w;
    }
  }
  return std::nullopt;
}

// Word boxes that overlap across their width and the middle 60 % of their line height.
std::vector<std::string> overlaps(const std::vector<PdfFile::Word>& words) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = i + 1; j < words.size(); ++j) {
      const auto &a = words[i], &b = words[j];
      const double ca = 0.2 * (a.y_max - a.y_min), cb = 0.2 * (b.y_max - b.y_min);
      if (std::min(a.x_max, b.x_max) - std::max(a.x_min, b.x_min) > 0.05 &&
          std::min(a.y_max - ca, b.y_max - cb) - std::max(a.y_min + ca, b.y_min + cb) > 0.05) {
        out.push_back(a.text + " / " + b.text);
      }
    }
  }
  return out;
}

TEST(FotServiceReportTest, APreAndPostVisitFillsPageOneWithTheFotSection) {
  for (const char* locale : {"en", "de", "zh"}) {
    SCOPED_TRACE(locale);
    PdfFile pdf(fotVisitReport(locale, 3, false), std::string("fot-service-") + locale);
    ASSERT_EQ(pdf.info().pages, 1);
    const auto page = pdf.raster(1);
    // The graph, 2 mm higher without spirometry: the frequency axis at 75.35 mm, seen left of
    // the curves' first frequency (1.965 mm a hertz from x 22), and the PRE R5 marker above
    // it at 5 Hz in the PRE resistance colour.
    for (double hz : {1.0, 2.0, 3.0}) {
      EXPECT_TRUE(page.DarkNear(22 + 1.965 * hz, 75.35, 0.1)) << hz;
      EXPECT_FALSE(page.DarkNear(22 + 1.965 * hz, 74.6, 0.1)) << hz;
    }
    bool marker = false;
    for (double y = 56; y < 75; y += 0.1) marker = marker || page.At(31.83, y) == 0x03cdffu;
    EXPECT_TRUE(marker);
    const auto words = pdf.words();
    // The summary's first row label ends on 61, the R5 bar's label hangs from 93.12, the
    // details table's R10 row ends on 149.
    EXPECT_TRUE(wordAt(words, 1, "R5", 73, 61).has_value());
    bool bar = false;
    for (const auto& w : words) {
      bar = bar || (w.text == "R5" && std::abs(w.y_min - (297 - 189 - 0.93 * 16)) < kTolerance);
    }
    EXPECT_TRUE(bar);
    EXPECT_TRUE(wordAt(words, 1, "R10", 13, 149).has_value());
    // Three trials a phase, the second of each pseudo-random noise, the averaged values blue.
    int prn = 0;
    for (const auto& w : words) prn += w.text == "PRN";
    EXPECT_EQ(prn, 2);
    bool blue = false;
    for (double y = 141; y < 145; y += 0.1) {
      for (double x = 65; x < 95; x += 0.1) blue = blue || isBlue(page.At(x, y));
    }
    EXPECT_TRUE(blue);
    // From the patient band to the interpretation nothing overlaps and all stays inside
    // the drawing area.
    std::vector<PdfFile::Word> section;
    for (const auto& w : words) {
      if (w.y_min >= 41 && w.y_max <= 218) section.push_back(w);
    }
    EXPECT_GT(section.size(), 250u);
    EXPECT_TRUE(overlaps(section).empty()) << ::testing::PrintToString(overlaps(section));
    for (const auto& w : section) {
      EXPECT_GE(w.x_min, 10.5) << w.text;
      EXPECT_LE(w.x_max, 199.5) << w.text;
    }
  }
}

TEST(FotServiceReportTest, EightTrialsAPhaseListOnlyTheAveragedOnes) {
  PdfFile pdf(fotVisitReport("en", 8, false), "fot-service-eight");
  const auto words = pdf.words();
  int starred = 0;
  for (const auto& w : words) starred += w.text.size() == 2 && w.text[1] == '*';
  EXPECT_EQ(starred, 6);  // three in each phase
  EXPECT_NE(
      pdf.text(1).find("* More than six trials: only the trials that enter the mean are listed."),
      std::string::npos);
}

TEST(FotServiceReportTest, BesideSpirometryTheDetailsTableOpensPageTwo) {
  PdfFile pdf(fotVisitReport("en", 3, true), "fot-service-spiro");
  ASSERT_GE(pdf.info().pages, 2);
  const auto words = pdf.words();
  // Page 1 holds the graph with shift 0 (axis at 77.35) and no details table.
  EXPECT_TRUE(pdf.raster(1).DarkNear(22 + 1.965 * 2, 77.35, 0.1));
  EXPECT_FALSE(wordAt(words, 1, "R10", 13, 149).has_value());
  // Page 2: the title at (15, 45), the R10 row ending on 47 + 4 + 20.
  bool title = false;
  for (const auto& w : words) {
    title = title || (w.page == 2 && w.text == "Oscillometry" &&
                      std::abs(w.x_min - 15) < kTolerance && std::abs(w.y_min - 45) < kTolerance);
  }
  EXPECT_TRUE(title);
  EXPECT_TRUE(wordAt(words, 2, "R10", 13, 71).has_value());
}

}  // namespace
}  // namespace pyra::render
