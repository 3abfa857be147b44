// Whole reports of simulated visits: items recorded by the device simulator, decoded and
// analysed as the service does, then printed by the two report printers in every report
// language and read back with poppler. Each visit is analysed once and rendered once per
// language; the checks share one reading of each PDF. (The binary links the service, for
// its analyses.)
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/base64.h"
#include "calib/store.h"
#include "cfg/config.h"
#include "devsim/scenario.h"
#include "logging/log_fixture.h"
#include "render/core/document.h"
#include "render/custom_headers.h"
#include "render/fallback.h"
#include "render/outputs.h"
#include "render/poppler.h"
#include "render/print_report.h"
#include "render/texts.h"
#include "report/assembly/analyse_simulated.h"
#include "report/assembly/simulated_visit.h"
#include "report/catalog/catalog.h"

namespace pyra::render {
namespace {

using testing::PdfFile;
using Word = PdfFile::Word;

// The report languages: the front end's two-letter setting, or (British English, which the
// settings never reach) the printer's locale override.
struct Language {
  const char* locale;   // the report's
  const char* setting;  // written into the items' front-end settings; empty: override
  const char* face;     // the one font family of its PDFs
};
constexpr Language kLanguages[] = {
    {"en-us", "en", "NotoSans-Regular"},      {"de-de", "de", "NotoSans-Regular"},
    {"nl-nl", "nl", "NotoSans-Regular"},      {"en-gb", "", "NotoSans-Regular"},
    {"zh-cn", "zh", "NotoSansCJKsc-Regular"},
};

// One report as printed and as poppler reads it.
struct Printed {
  reportOutputs out;
  std::string pdf;
  PdfFile::Info info;
  std::vector<PdfFile::Font> fonts;
  std::vector<Word> words;
  std::unique_ptr<PdfFile> file;
};

enum class Kind { kFotPrePost, kSpiroPre, kBothPrePost, kFotVerification, kSpiroVerification };

struct VisitCase {
  Kind kind;
  const char* name;
  int pages;
  const char* serial;  // of the simulated device
};
// The devices ...000038 and ...000122 have custom report headers: a site name in the
// Chinese title and one or two signature lines beside the Chinese footer.
constexpr VisitCase kVisits[] = {
    {Kind::kFotPrePost, "FOT PRE and POST", 1, "ZUNO-VUB-999999"},
    {Kind::kSpiroPre, "spirometry PRE", 2, "ZUNO-VUB-999999"},
    {Kind::kBothPrePost, "FOT and spirometry PRE and POST", 3, "ZUNO-VUB-999999"},
    {Kind::kFotVerification, "FOT verification", 1, "ZUNO-VUB-999999"},
    {Kind::kSpiroVerification, "spirometry verification", 1, "ZUNO-VUB-999999"},
    {Kind::kFotPrePost, "FOT PRE and POST, one signature line", 1, "ZUNO-VUB-000038"},
    {Kind::kBothPrePost, "FOT and spirometry PRE and POST, two signature lines", 3,
     "ZUNO-VUB-000122"},
};

// Whether the Chinese report of this visit carries its device's custom header.
bool customHeader(const VisitCase& v, const char* locale) {
  return std::string(locale) == "zh-cn" && std::string(v.serial) != "ZUNO-VUB-999999";
}

// An airway of the given resistance with the lung's compliance: an adult's reactance.
devsim::FotPatientOptions fotTrial(double resistance, bool post) {
  devsim::FotPatientOptions o;
  o.Airway = {resistance, 0.0005, 0.25};
  o.Post = post;
  return o;
}

class EndToEndTest : public ::testing::Test {
 public:
  static const Printed& Report(const VisitCase& v, const char* locale) {
    return printed_.at({v.name, locale});
  }
  // The visit printed afresh with `code` as the caller's locale override (its items keep the
  // simulator's settings).
  static Printed PrintedWithOverride(const VisitCase& v, const char* code) {
    return print(v, visits_.at(v.name), Language{code, "", ""});
  }
  // The log files written while the reports were made.
  static std::vector<std::string> LogFiles() { return env_->Files(); }

 protected:
  static void SetUpTestSuite() {
    env_ = new environment;
    for (const VisitCase& v : kVisits) {
      model::VisitOutput visit = simulate(v.kind, v.serial);
      if (::testing::Test::HasFatalFailure()) return;
      for (const Language& l : kLanguages) {
        printed_[{v.name, l.locale}] = print(v, visit, l);
      }
      visits_[v.name] = std::move(visit);
    }
  }
  static void TearDownTestSuite() {
    printed_.clear();
    visits_.clear();
    delete env_;
    env_ = nullptr;
  }

 private:
  // A process with the local provider below a scratch folder and the simulated device's
  // calibration record in its store.
  struct environment : logging::LocalLogTest {
    void TestBody() override {}
    using LocalLogTest::Files;
    ~environment() override { calib::SetCalibDataMap({}); }
  };

  static void add(model::VisitOutput& visit, const Result<devsim::Simulation>& sim) {
    ASSERT_TRUE(sim.ok()) << sim.message();
    const bool first = visit.Id.empty();
    const Status s = report::testing::AnalyseSimulated(visit, *sim);
    ASSERT_TRUE(s.ok()) << s.message();
    if (first) visit.IsIncludeInterpretation = true;
  }

  static model::VisitOutput simulate(Kind kind, const char* serial) {
    model::VisitOutput visit;
    uint32_t seed = 1;
    devsim::Common common;
    common.Device.Serial = serial;
    common.VisitId = "5c0f7f0e-2a51-4b8e-9d3c-6e1f2a3b4c5d";
    common.Now = *ParseRfc3339("2024-03-05T09:05:00+01:00");
    auto next = [&]() {
      common.Seed = seed++;
      common.Now.seconds += 40;
      return common;
    };
    // FOT: a raised resistance that a bronchodilator lowers.
    auto fot = [&]() {
      for (double r5 : {0.62, 0.64, 0.63})
        add(visit, devsim::SimulateFotPatient(next(), fotTrial(r5, false)));
      for (double r5 : {0.40, 0.41, 0.40})
        add(visit, devsim::SimulateFotPatient(next(), fotTrial(r5, true)));
    };
    // Spirometry: an obstructed ratio, better after the bronchodilator.
    auto spiro = [&](bool post) {
      for (double fev1 : {3.00, 3.05, 2.95}) {
        add(visit, devsim::SimulateSpiroPatient(
                       next(), report::testing::PlateauSpiroTrial(4.5, fev1, 7.0, false)));
      }
      if (!post) return;
      for (double fev1 : {3.50, 3.55, 3.45}) {
        add(visit, devsim::SimulateSpiroPatient(
                       next(), report::testing::PlateauSpiroTrial(4.6, fev1, 8.2, true)));
      }
    };
    switch (kind) {
      case Kind::kFotPrePost: fot(); break;
      case Kind::kSpiroPre: spiro(false); break;
      case Kind::kBothPrePost:
        fot();
        spiro(true);
        break;
      case Kind::kFotVerification: {
        devsim::FotVerificationOptions o;
        o.Load = {1.5, 0.001, 0};
        o.SegmentSeconds = 8;
        add(visit, devsim::SimulateFotVerification(next(), o));
        break;
      }
      case Kind::kSpiroVerification: add(visit, devsim::SimulateSyringe(next(), {})); break;
    }
    return visit;
  }

  static Printed print(const VisitCase& v, model::VisitOutput visit, const Language& l) {
    const Kind kind = v.kind;
    std::optional<std::string> override;
    if (*l.setting) {
      const std::string settings = R"({"defaults":{"locale":")" + std::string(l.setting) + R"("}})";
      for (auto& m : visit.Measurements) m.Tev.Settings = settings;
      for (auto& v : visit.Verifications) v.Tev.Settings = settings;
    } else {
      override = l.locale;
    }
    const bool verification = kind == Kind::kFotVerification || kind == Kind::kSpiroVerification;
    Printed p;
    p.out = verification ? PrintVerificationReport(false, override, visit)
                         : PrintMeasurementReport(override, visit);
    auto pdf = Base64Decode(p.out[kReport].value_or(""));
    p.pdf = pdf.ok() ? *pdf : std::string();
    p.file = std::make_unique<PdfFile>(p.pdf, std::string("e2e-") +
                                                  std::to_string(static_cast<int>(kind)) + "-" +
                                                  (v.serial + 9) + "-" + l.locale);
    p.info = p.file->info();
    p.fonts = p.file->fonts();
    p.words = p.file->words();
    return p;
  }

  static environment* env_;
  static std::map<std::pair<std::string, std::string>, Printed> printed_;
  static std::map<std::string, model::VisitOutput> visits_;  // as simulated, by name
};

EndToEndTest::environment* EndToEndTest::env_ = nullptr;
std::map<std::pair<std::string, std::string>, Printed> EndToEndTest::printed_;
std::map<std::string, model::VisitOutput> EndToEndTest::visits_;

bool measurementReport(Kind kind) {
  return kind != Kind::kFotVerification && kind != Kind::kSpiroVerification;
}
bool hasFot(Kind kind) { return kind == Kind::kFotPrePost || kind == Kind::kBothPrePost; }
bool hasSpiro(Kind kind) { return kind == Kind::kSpiroPre || kind == Kind::kBothPrePost; }

std::string decoded(const Printed& p, const char* key) {
  auto it = p.out.find(key);
  if (it == p.out.end() || !it->second) return "<absent>";
  auto d = Base64Decode(*it->second);
  return d.ok() ? *d : "<not base64>";
}

std::string firstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

// The first word of `page` with that text whose top lies in [y0, y1).
const Word* find(const std::vector<Word>& words, int page, const std::string& text, double y0 = 0,
                 double y1 = 297) {
  for (const Word& w : words) {
    if (w.page == page && w.text == text && w.y_min >= y0 && w.y_min < y1) return &w;
  }
  return nullptr;
}

// Where a text box's first word is expected: its left edge and its top. The word may carry
// what the box adds after the catalogue text (a colon).
void expectAt(const std::vector<Word>& words, int page, const std::string& text, double x, double y,
              const std::string& what) {
  const Word* w = nullptr;
  for (const Word& c : words) {
    if (c.page == page && c.text.rfind(text, 0) == 0 && c.y_min >= y - 1 && c.y_min < y + 1) {
      w = &c;
      break;
    }
  }
  ASSERT_NE(w, nullptr) << what << ": no \"" << text << "\" at page " << page << " y " << y;
  EXPECT_NEAR(w->x_min, x, 0.3) << what << ": " << text;
  EXPECT_NEAR(w->y_min, y, 0.3) << what << ": " << text;
}

// No report fell back, and nothing was logged on the way.
void checkNoReportStepFailed() {
  EXPECT_TRUE(EndToEndTest::LogFiles().empty());
  for (const VisitCase& v : kVisits) {
    for (const Language& l : kLanguages) {
      EXPECT_NE(EndToEndTest::Report(v, l.locale).out.at(kReport).value_or(""), fallbackReport())
          << v.name << " " << l.locale;
    }
  }
}

void checkPagesAndFonts() {
  for (const VisitCase& v : kVisits) {
    for (const Language& l : kLanguages) {
      const std::string what = std::string(v.name) + " " + l.locale;
      const Printed& p = EndToEndTest::Report(v, l.locale);
      ASSERT_NE(p.pdf.rfind("%PDF-", 0), std::string::npos) << what;
      EXPECT_EQ(p.info.pages, v.pages) << what;
      EXPECT_NEAR(p.info.width_mm, 210, 0.1) << what;
      EXPECT_NEAR(p.info.height_mm, 297, 0.1) << what;
      ASSERT_FALSE(p.fonts.empty()) << what;
      for (const PdfFile::Font& f : p.fonts) {
        EXPECT_TRUE(f.embedded) << what << ": " << f.name;
        EXPECT_TRUE(f.subset) << what << ": " << f.name;
        // A subset's name is six letters, "+" and the face's own name.
        ASSERT_GT(f.name.size(), 7u) << what;
        EXPECT_EQ(f.name[6], '+') << what << ": " << f.name;
        const std::string face = f.name.substr(7);
        // cairo embeds the synthesised bold of the spirometry details headers as a font
        // of its own, made from the face's outlines.
        const bool bold = face.rfind("CairoFont-", 0) == 0 && hasSpiro(v.kind);
        EXPECT_TRUE(face == l.face || bold) << what << ": " << f.name;
      }
    }
  }
}

void checkEverySectionAtItsPlace() {
  for (const VisitCase& v : kVisits) {
    for (const Language& l : kLanguages) {
      const std::string what = std::string(v.name) + " " + l.locale;
      const Printed& p = EndToEndTest::Report(v, l.locale);
      const report::TextCatalog c = report::Translate(report::ReportLocale(l.locale));
      const auto& w = p.words;
      // Header titles are bottom-aligned in their 8 mm box from (15, 10).
      auto expectTitle = [&](int page, const std::string& text) {
        const Word* title = find(w, page, firstWord(text), 10, 20);
        ASSERT_NE(title, nullptr) << what << " page " << page;
        EXPECT_NEAR(title->x_min, 15, 0.3) << what;
        EXPECT_NEAR(title->y_max, 18, 0.3) << what;
      };
      if (!measurementReport(v.kind)) {
        // The verification report: header, body at (20, 30), footer line at (20, 280).
        expectTitle(1, T(c, "Verification.Title"));
        const std::string body = v.kind == Kind::kFotVerification ? "Verification.Body.Fot.Body.1"
                                                                  : "Verification.Body.SpiroBody.1";
        expectAt(w, 1, firstWord(T(c, body)), 20, 30, what);
        expectAt(w, 1, firstWord(T(c, "Legend.General.ReportId")), 20, 280, what);
        continue;
      }
      const bool both = hasFot(v.kind) && hasSpiro(v.kind);
      for (int page = 1; page <= p.info.pages; ++page) {
        // The header and, in the band below, the patient identifier.
        expectTitle(page, T(c, "Pages.Titles.Lufu"));
        const Word* id = find(w, page, "SIM-0001", 20, 40);
        ASSERT_NE(id, nullptr) << what << " page " << page;
        EXPECT_NEAR(id->x_min, 18, 0.3) << what;
        EXPECT_NEAR((id->y_min + id->y_max) / 2, 27.5, 0.3) << what;
      }
      // Page 1: the sections at their origins, the interpretation and the footer.
      if (hasFot(v.kind)) {
        expectAt(w, 1, firstWord(T(c, "Pages.Headers.Sections.Fot")), 15, both ? 49 : 47, what);
      }
      if (hasSpiro(v.kind)) {
        expectAt(w, 1, firstWord(T(c, "Pages.Headers.Sections.Spiro")), 15, both ? 139 : 49, what);
      }
      expectAt(w, 1, firstWord(T(c, "Pages.Headers.Sections.Result")), 15, 222, what);
      expectAt(w, 1, firstWord(T(c, "General.Responsibility")), 15, 272, what);
      // The legend is 140 mm wide, 90 mm beside the signature lines of a custom header.
      const bool custom = customHeader(v, l.locale);
      double legend_end = 0;
      for (const Word& x : w) {
        if (x.page == 1 && x.x_max < (custom ? 106 : 156))
          legend_end = std::max(legend_end, x.y_max);
      }
      EXPECT_NEAR(legend_end, 286.5, 0.1) << what;
      if (custom) {
        std::string key = v.serial;
        std::replace(key.begin(), key.end(), '-', '_');
        const report::CustomRecord& record = customReportHeaders().at(key);
        for (int page = 1; page <= p.info.pages; ++page) {
          EXPECT_NE(p.file->text(page).find(*record.Header), std::string::npos)
              << what << " " << page;
        }
        // The signature caption, before its colon and line.
        const std::string& caption = record.Signature->Physician;
        EXPECT_NE(p.file->text(1).find(caption.substr(0, caption.find("\uFF1A"))),
                  std::string::npos)
            << what;
      }
      EXPECT_NE(find(w, 1, "5c0f7f0e-2a51-4b8e-9d3c-6e1f2a3b4c5d", 270), nullptr) << what;
      if (both) {
        // Page 2: the two details tables with their titles; page 3 the trials graphs.
        expectAt(w, 2, firstWord(T(c, "Pages.Headers.Sections.Fot.Details")), 15, 45, what);
        expectAt(w, 2, firstWord(T(c, "Pages.Headers.Sections.Spiro.Details")), 15, 148, what);
        EXPECT_NE(find(w, 3, "1", 47), nullptr) << what;  // an axis of the trials graphs
      } else {
        // Page 1 carries the details table of its one kind, without title.
        const std::string details = hasFot(v.kind) ? "Pages.Headers.Sections.Fot.Details"
                                                   : "Pages.Headers.Sections.Spiro.Details";
        for (const Word& x : w) {
          EXPECT_FALSE(x.text == firstWord(T(c, details)) && x.y_min > 120 && x.y_min < 218 &&
                       x.x_min < 16)
              << what;
        }
        EXPECT_EQ(find(w, 1, hasFot(v.kind) ? "R5" : "FVC", 140.5, 141.5) != nullptr, true) << what;
      }
    }
  }
}

// The words' letters: pdftotext boxes run from the font's ascent to its descent, so the
// boxes of lines set close touch where their letters do not.
struct Ink {
  double x0, x1, y0, y1;
};
Ink ink(const Word& w) {
  const double h = w.y_max - w.y_min;
  return {w.x_min + 0.05, w.x_max - 0.05, w.y_min + 0.2 * h, w.y_max - 0.04 * h};
}

// Words keep 1 mm clear of the frame's sides and top; the footer legend ends on purpose
// just above the frame's bottom edge, at 286.5.
constexpr double kFrameClearance = 1;

void checkNoTextOverlapsOrLeavesTheDrawingArea() {
  for (const VisitCase& v : kVisits) {
    for (const Language& l : kLanguages) {
      const std::string what = std::string(v.name) + " " + l.locale;
      const Printed& p = EndToEndTest::Report(v, l.locale);
      for (int page = 1; page <= p.info.pages; ++page) {
        std::vector<const Word*> on;
        for (const Word& w : p.words) {
          if (w.page == page) on.push_back(&w);
        }
        for (const Word* w : on) {
          EXPECT_TRUE(w->x_min >= 10 + kFrameClearance && w->x_max <= 200 - kFrameClearance &&
                      w->y_min >= 10 + kFrameClearance && ink(*w).y1 <= 286.75)
              << what << " page " << page << ": " << w->text << " at (" << w->x_min << ", "
              << w->y_min << ")-(" << w->x_max << ", " << w->y_max << ")";
        }
        for (size_t i = 0; i < on.size(); ++i) {
          for (size_t j = i + 1; j < on.size(); ++j) {
            const Ink a = ink(*on[i]), b = ink(*on[j]);
            EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                << what << " page " << page << ": \"" << on[i]->text << "\" (" << on[i]->x_min
                << ", " << on[i]->y_min << ") and \"" << on[j]->text << "\" (" << on[j]->x_min
                << ", " << on[j]->y_min << ")";
          }
        }
      }
    }
  }
}

void checkOutputsOfTheResults() {
  const std::regex quality("^[A-FU](-[A-FU])?$");
  for (const VisitCase& v : kVisits) {
    for (const Language& l : kLanguages) {
      const std::string what = std::string(v.name) + " " + l.locale;
      const Printed& p = EndToEndTest::Report(v, l.locale);
      const report::TextCatalog c = report::Translate(report::ReportLocale(l.locale));
      std::set<std::string> keys;
      for (const auto& [key, value] : p.out) {
        if (value) keys.insert(key);
      }
      if (!measurementReport(v.kind)) {
        EXPECT_EQ(keys, (std::set<std::string>{kReport, kQuick})) << what;
        // The FOT verdict has no statement, the spirometry verdict one empty statement.
        const bool fot = v.kind == Kind::kFotVerification;
        EXPECT_EQ(decoded(p, kQuick),
                  T(c, fot ? "Verification.Body.Fot" : "Verification.Body.Spiro") +
                      (fot ? ": " : ":  ") + T(c, "Verification.Conclusion.Passed"))
            << what;
        continue;
      }
      EXPECT_EQ(keys, (std::set<std::string>{kReport, kInterpretationImage, kInterpretation,
                                             kQualityScore, kQuick, kText}))
          << what;
      EXPECT_TRUE(std::regex_match(*p.out.at(kQualityScore), quality))
          << what << ": " << *p.out.at(kQualityScore);

      // The conclusion on page 1 is the interpretation text.
      const std::string conclusion = decoded(p, kInterpretation);
      ASSERT_FALSE(conclusion.empty()) << what;
      std::string page_text;
      for (const Word& w : p.words) {
        if (w.page == 1 && w.y_min >= 229.5 && w.y_min < 250 && w.x_max < 136) page_text += w.text;
      }
      std::string joined = conclusion;
      joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
      EXPECT_EQ(page_text.rfind(joined, 0), 0u) << what << ": " << conclusion << " / " << page_text;

      // The picture: its size, and its pictograms when the page shows them.
      auto png = testing::ReadPng(decoded(p, kInterpretationImage));
      ASSERT_TRUE(png.has_value()) << what;
      EXPECT_EQ(png->width, 1181) << what;
      EXPECT_EQ(png->height, 591) << what;
      const size_t drawn = static_cast<size_t>(std::count_if(
          png->rgba.begin(), png->rgba.end(), [](uint32_t px) { return (px & 0xff) > 0; }));
      const bool pictograms =
          find(p.words, 1, firstWord(T(c, "Interpretation.Severity")), 260, 270) != nullptr;
      EXPECT_EQ(drawn > 10000, pictograms) << what;

      // The quick answer and the plain-text report.
      const std::string kind = hasSpiro(v.kind) ? "Spiro" : "Fot";
      // Chinese sets no blank beside its characters.
      EXPECT_EQ(decoded(p, kQuick).rfind(
                    WithoutBlanksBesideChinese(T(c, "Tables.Quality") + " " +
                                               T(c, "Interpretation." + kind) + " - "),
                    0),
                0u)
          << what << ": " << decoded(p, kQuick);
      const std::string text = decoded(p, kText);
      EXPECT_EQ(text.rfind(WithoutBlanksBesideChinese(T(c, "Pages.Titles.Lufu") + " SIM-0001 "), 0),
                0u)
          << what << ": " << text;
      EXPECT_NE(text.find("\n" + conclusion + "\n"), std::string::npos) << what << ": " << text;
      if (pictograms) {
        EXPECT_NE(text.find("\n" + T(c, "Interpretation.Severity") + ":"), std::string::npos)
            << what;
      }
    }
  }
}

// A caller's "zh" or "cn" is Chinese throughout: the report is the one that the settings'
// "zh" give, word for word and place for place, so the texts, the face and the layouts (the
// site in the title, the signature lines, the FOT summary's tenth row, the narrower
// volume/time graphs) all follow the code.
void checkCallersChineseCodes() {
  const VisitCase& v = kVisits[std::size(kVisits) - 1];
  ASSERT_EQ(v.kind, Kind::kBothPrePost);
  ASSERT_TRUE(customHeader(v, "zh-cn"));
  const Printed& chinese = EndToEndTest::Report(v, "zh-cn");
  ASSERT_EQ(chinese.info.pages, v.pages);
  for (const char* code : {"zh", "cn"}) {
    SCOPED_TRACE(code);
    const Printed p = EndToEndTest::PrintedWithOverride(v, code);
    EXPECT_EQ(p.info.pages, chinese.info.pages);
    // The subsets' six-letter tags differ from PDF to PDF; the faces must not.
    ASSERT_EQ(p.fonts.size(), chinese.fonts.size());
    bool chinese_face = false;
    for (size_t i = 0; i < p.fonts.size(); ++i) {
      EXPECT_EQ(p.fonts[i].name.substr(6), chinese.fonts[i].name.substr(6));
      chinese_face = chinese_face || p.fonts[i].name.ends_with("+NotoSansCJKsc-Regular");
    }
    EXPECT_TRUE(chinese_face);
    ASSERT_EQ(p.words.size(), chinese.words.size());
    for (size_t i = 0; i < p.words.size(); ++i) {
      const Word& got = p.words[i];
      const Word& want = chinese.words[i];
      SCOPED_TRACE(want.text);
      EXPECT_EQ(got.page, want.page);
      EXPECT_EQ(got.text, want.text);
      EXPECT_NEAR(got.x_min, want.x_min, 0.01);
      EXPECT_NEAR(got.y_min, want.y_min, 0.01);
      EXPECT_NEAR(got.x_max, want.x_max, 0.01);
      EXPECT_NEAR(got.y_max, want.y_max, 0.01);
    }
  }
}

// One test, so that the visits are analysed and printed once for all the checks.
TEST_F(EndToEndTest, EveryVisitInEveryLanguage) {
  {
    SCOPED_TRACE("no report step failed");
    checkNoReportStepFailed();
  }
  {
    SCOPED_TRACE("pages and fonts");
    checkPagesAndFonts();
  }
  {
    SCOPED_TRACE("every section at its place");
    checkEverySectionAtItsPlace();
  }
  {
    SCOPED_TRACE("no text overlaps or leaves the drawing area");
    checkNoTextOverlapsOrLeavesTheDrawingArea();
  }
  {
    SCOPED_TRACE("the outputs of the results");
    checkOutputsOfTheResults();
  }
  {
    SCOPED_TRACE("a caller's zh or cn gives the Chinese report");
    checkCallersChineseCodes();
  }
}

}  // namespace
}  // namespace pyra::render
