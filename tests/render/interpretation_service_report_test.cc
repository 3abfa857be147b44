// The interpretation of simulated visits as a clinician reads it: airways and lungs of known
// physics recorded by the device simulator, analysed item by item as the service does, then
// printed. The conclusion, the severity and bronchodilator words, the plain-text report and
// the page must tell the same story.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "devsim/scenario.h"
#include "render/outputs.h"
#include "render/poppler.h"
#include "render/print_report.h"
#include "render/texts.h"
#include "report/assembly/simulated_visit.h"
#include "report/catalog/catalog.h"
#include "visit/service.h"

namespace pyra::render {
namespace {

using testing::PdfFile;

// An airway of the given resistance (kPa*s/L) with an adult's lung: X5 about -0.06 kPa*s/L,
// resonance near 11 Hz, AX5 well inside its limit.
devsim::FotPatientOptions fotTrial(double resistance, bool post) {
  devsim::FotPatientOptions o;
  o.Airway = {resistance, 0.0005, 0.4};
  o.Post = post;
  return o;
}

// A clean manoeuvre ending on a plateau with a PEF of 7 L/s.
devsim::SpiroPatientOptions spiroTrial(double fvc, double fev1, bool post) {
  return report::testing::PlateauSpiroTrial(fvc, fev1, 7, post);
}

std::string decoded(const reportOutputs& out, const char* key) {
  auto it = out.find(key);
  if (it == out.end() || !it->second) return "<absent>";
  auto d = Base64Decode(*it->second);
  return d.ok() ? *d : "<not base64>";
}

// The text report's line that starts with `label`, or "<none>".
std::string lineOf(const std::string& text, const std::string& label) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind(label, 0) == 0) return line;
    at = end + 1;
  }
  return "<none>";
}

std::string oneLine(std::string s) {
  for (char& c : s) {
    if (c == '\n') c = ' ';
  }
  return s;
}

class InterpretationServiceReportTest : public report::testing::SimulatedVisitTest {
 public:
  using SimulatedVisitTest::Add;
  using Build = std::function<void(InterpretationServiceReportTest&, model::VisitOutput&)>;

  // Trials of one phase, each a seed of its own so that the phase has a spread to grade.
  void Fot(model::VisitOutput& visit, const std::vector<double>& resistances, bool post,
           devsim::Common common = {}) {
    for (double r : resistances) {
      common.Seed = seed_++;
      Add(visit, devsim::SimulateFotPatient(common, fotTrial(r, post)));
    }
  }
  void Spiro(model::VisitOutput& visit, double fvc, const std::vector<double>& fev1s, bool post) {
    for (double fev1 : fev1s) {
      devsim::Common common;
      common.Seed = seed_++;
      Add(visit, devsim::SimulateSpiroPatient(common, spiroTrial(fvc, fev1, post)));
    }
  }

  reportOutputs Print(model::VisitOutput& visit, const std::string& locale) {
    visit.IsIncludeInterpretation = true;
    return PrintMeasurementReport(locale, visit);
  }

 private:
  uint32_t seed_ = 1;
};

devsim::Common child() {
  devsim::Common c;
  c.Patient.Age = 12;
  c.Patient.AgeDisplay = 12;
  c.Patient.Height = {"CM", 150};
  c.Patient.Weight = {"KG", 40};
  return c;
}

struct Case {
  const char* name;
  InterpretationServiceReportTest::Build build;
  std::vector<const char*> conclusion;  // sentences (or parts) in this order
  const char* severity;                 // the severity line's word
  const char* bd_response;              // the response word; "" when there is no line
  const char* caption;                  // of the picture's pattern code
};

TEST_F(InterpretationServiceReportTest, ConclusionSeverityAndResponseAgree) {
  using T = InterpretationServiceReportTest;
  const Case cases[] = {
      // PRE ratio about 60 %, FVC normal: an obstruction. POST FVC +12 % but FEV1 +5 %: the
      // path ends where FEV1 did not rise, yet FVC did by more than 10 %.
      {"spirometry obstruction, FVC up by 12 %",
       [](T& t, model::VisitOutput& v) {
         t.Spiro(v, 4.5, {2.70, 2.72, 2.68}, false);
         t.Spiro(v, 5.04, {2.835, 2.85, 2.82}, true);
       },
       {"Spirometry indicates", "airway obstruction.", "The bronchodilator response is positive."},
       nullptr,
       "positive",
       "Obstruction"},
      // A uniform resistance of 0.62 above both limits: central obstruction; after the
      // bronchodilator 0.33, a fall of about 47 %, back to normal.
      {"FOT central obstruction, R5 down by 47 %",
       [](T& t, model::VisitOutput& v) {
         t.Fot(v, {0.62, 0.63, 0.61}, false);
         t.Fot(v, {0.33, 0.335, 0.325}, true);
       },
       {"central", "The bronchodilator response is positive."},
       nullptr,
       "positive",
       nullptr},
      // A child whose resistance falls by about 10 %: every change below its threshold.
      {"child FOT, changes below their thresholds",
       [](T& t, model::VisitOutput& v) {
         t.Fot(v, {0.80, 0.81, 0.79}, false, child());
         t.Fot(v, {0.72, 0.73, 0.71}, true, child());
       },
       {"The bronchodilator response is negative."},
       nullptr,
       "negative",
       nullptr},
      // An adult whose resistance rises by about 30 % after the bronchodilator.
      {"adult FOT, worse after the bronchodilator",
       [](T& t, model::VisitOutput& v) {
         t.Fot(v, {0.62, 0.63, 0.61}, false);
         t.Fot(v, {0.81, 0.82, 0.80}, true);
       },
       {"The bronchodilator response is negative."},
       nullptr,
       "negative",
       nullptr},
      // X5 of -0.5 kPa*s/L (at or below -0.4 the adult model gives z = -inf), R5 0.40 and a
      // resonance at 7 Hz: the most abnormal reactance there is, graded severe.
      {"adult FOT, X5 -0.5",
       [](T& t, model::VisitOutput& v) {
         for (uint32_t s = 1; s <= 3; ++s) {
           devsim::Common c;
           c.Seed = 100 + s;
           devsim::FotPatientOptions o;
           o.Airway = {0.40, 0.01658, 0.0312};
           t.Add(v, devsim::SimulateFotPatient(c, o));
         }
       },
       {"severe"},
       "severe",
       "",
       nullptr},
      // An air leak before and after the bronchodilator (R5 about 0.04, then 0.02): the walk
      // stops at the questionable results, and no response is claimed from the halved R5.
      {"FOT leak before and after",
       [](T& t, model::VisitOutput& v) {
         t.Fot(v, {0.040, 0.041, 0.039}, false);
         t.Fot(v, {0.020, 0.021, 0.019}, true);
       },
       {"physiologically questionable"},
       nullptr,
       "",
       nullptr},
      // A normal FOT, then a spirometry with its ratio under the limit: both results read.
      {"normal FOT, then obstructive spirometry",
       [](T& t, model::VisitOutput& v) {
         t.Fot(v, {0.30, 0.31, 0.29}, false);
         t.Spiro(v, 4.5, {2.70, 2.72, 2.68}, false);
       },
       {"FOT results are within normal limits", "Spirometry indicates", "airway obstruction."},
       nullptr,
       "",
       "Obstruction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::VisitOutput visit;
    c.build(*this, visit);
    ASSERT_FALSE(HasFatalFailure());
    const reportOutputs out = Print(visit, "en-us");
    const std::string conclusion = decoded(out, kInterpretation);
    size_t at = 0;
    for (const char* part : c.conclusion) {
      const size_t found = conclusion.find(part, at);
      EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in order in: " << conclusion;
      if (found != std::string::npos) at = found;
    }
    const std::string text = decoded(out, kText);
    EXPECT_NE(text.find(conclusion), std::string::npos) << text;
    if (c.severity) {
      EXPECT_EQ(lineOf(text, "Severity: "), std::string("Severity: ") + c.severity);
    }
    if (*c.bd_response) {
      EXPECT_EQ(lineOf(text, "BD response"), std::string("BD response: ") + c.bd_response) << text;
    } else {
      EXPECT_EQ(lineOf(text, "BD response"), "<none>") << text;
      EXPECT_EQ(conclusion.find("bronchodilator response"), std::string::npos) << conclusion;
    }
    // No pictogram (pattern "A", as for questionable results): no severity line either.
    const std::string severity_line = lineOf(text, "Severity: ");
    const std::string severity = severity_line == "<none>" ? "" : severity_line.substr(10);

    // The page shows the same words beside the pictogram.
    auto pdf = Base64Decode(out.at(kReport).value_or(""));
    ASSERT_TRUE(pdf.ok());
    PdfFile file(*pdf, std::string("interpretation-") + std::to_string(&c - cases));
    const std::string page = oneLine(file.text(1));
    EXPECT_NE(page.find(severity), std::string::npos) << page;
    if (*c.bd_response) {
      EXPECT_NE(page.find(c.bd_response), std::string::npos) << page;
    }
    if (c.caption) {
      EXPECT_NE(page.find(c.caption), std::string::npos) << page;
    }
  }
}

// The severity that an infinite z-score earns reaches every language's words.
TEST_F(InterpretationServiceReportTest, SevereReactanceInEveryLanguage) {
  model::VisitOutput visit;
  for (uint32_t s = 1; s <= 3; ++s) {
    devsim::Common c;
    c.Seed = 200 + s;
    devsim::FotPatientOptions o;
    o.Airway = {0.40, 0.01658, 0.0312};
    Add(visit, devsim::SimulateFotPatient(c, o));
  }
  ASSERT_FALSE(HasFatalFailure());
  for (const char* locale : {"en-us", "en-gb", "de-de", "nl-nl", "zh-cn"}) {
    SCOPED_TRACE(locale);
    const report::TextCatalog catalog = report::Translate(report::ReportLocale(locale));
    const reportOutputs out = Print(visit, locale);
    const std::string text = decoded(out, kText);
    const std::string severity = report::TextOf(catalog, "Interpretation.SeverityMap[3]");
    // Chinese sets no blank beside its characters.
    const std::string label = report::TextOf(catalog, "Interpretation.Severity") + ": ";
    EXPECT_EQ(lineOf(text, report::TextOf(catalog, "Interpretation.Severity") + ":"),
              WithoutBlanksBesideChinese(label + severity))
        << text;
    // The X5 line carries the z-score's tag, as the PDF's table does.
    EXPECT_NE(text.find("|<-6"), std::string::npos) << text;
  }
}

// A severe reactance (X5 -0.5) beside an obstructive spirometry of lesser severity: each
// test's sentence tells its own severity, in every language, while the severity word under
// the pictogram is the visit's (the larger).
TEST_F(InterpretationServiceReportTest, EachTestsSentenceTellsItsOwnSeverity) {
  model::VisitOutput visit;
  for (uint32_t s = 1; s <= 3; ++s) {
    devsim::Common c;
    c.Seed = 300 + s;
    devsim::FotPatientOptions o;
    o.Airway = {0.40, 0.01658, 0.0312};
    Add(visit, devsim::SimulateFotPatient(c, o));
  }
  Spiro(visit, 4.5, {2.70, 2.72, 2.68}, false);
  ASSERT_FALSE(HasFatalFailure());

  const reportOutputs en = Print(visit, "en-us");
  const std::string conclusion = decoded(en, kInterpretation);
  EXPECT_NE(conclusion.find("FOT indicates a severe"), std::string::npos) << conclusion;
  // The spirometry alone would read "mild" or "moderate" for these numbers.
  const size_t spiro_at = conclusion.find("Spirometry indicates a ");
  ASSERT_NE(spiro_at, std::string::npos) << conclusion;
  const std::string spiro_sentence = conclusion.substr(spiro_at);
  EXPECT_EQ(spiro_sentence.find("severe"), std::string::npos) << conclusion;
  int spiro_grade = 0;
  for (int g : {1, 2}) {
    if (spiro_sentence.rfind(
            std::string("Spirometry indicates ") + (g == 1 ? "a mild " : "a moderate "), 0) == 0) {
      spiro_grade = g;
    }
  }
  ASSERT_NE(spiro_grade, 0) << conclusion;
  EXPECT_EQ(lineOf(decoded(en, kText), "Severity: "), "Severity: severe");

  for (const char* locale : {"en-us", "en-gb", "de-de", "nl-nl", "zh-cn"}) {
    SCOPED_TRACE(locale);
    const report::TextCatalog catalog = report::Translate(report::ReportLocale(locale));
    const reportOutputs out = Print(visit, locale);
    const std::string text = decoded(out, kInterpretation);
    const std::string severe = report::TextOf(catalog, "Interpretation.SeverityProveMap.ACC[3]");
    const std::string lesser = report::TextOf(
        catalog, "Interpretation.SeverityProveMap.ACC[" + std::to_string(spiro_grade) + "]");
    // The FOT sentence first with the severe words, then the spirometry's with its own.
    const size_t severe_at = text.find(severe);
    ASSERT_NE(severe_at, std::string::npos) << text;
    EXPECT_EQ(text.find(severe, severe_at + severe.size()), std::string::npos) << text;
    EXPECT_NE(text.find(lesser, severe_at + severe.size()), std::string::npos) << text;
    // The page prints the same conclusion.
    auto pdf = Base64Decode(out.at(kReport).value_or(""));
    ASSERT_TRUE(pdf.ok());
    PdfFile file(*pdf, std::string("own-severity-") + locale);
    std::string page = file.text(1);
    std::string flat;
    for (char ch : page) {
      if (ch != '\n' && ch != ' ') flat += ch;
    }
    std::string wanted;
    for (char ch : lesser) {
      if (ch != ' ') wanted += ch;
    }
    EXPECT_NE(flat.find(wanted), std::string::npos) << page;
  }
}

// Patients at the edges of the reference equations, each printed in US English and one
// more language. `reference` stands for what the page must say: the catalogue texts are
// looked up in the report's language.
devsim::Common patient(double age, const char* gender, int64_t height, double weight) {
  devsim::Common c;
  c.Patient.Age = age;
  c.Patient.AgeDisplay = static_cast<int64_t>(age);
  c.Patient.Gender = gender;
  c.Patient.Height = {"CM", height};
  c.Patient.Weight = {"KG", weight};
  return c;
}

// The text of a PDF page with blanks and line breaks taken out, so that a sentence can be
// found however the box wrapped it.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch != ' ' && ch != '\n') out += ch;
  }
  return out;
}

class AgesServiceReportTest : public InterpretationServiceReportTest {
 public:
  void FotAt(model::VisitOutput& visit, const devsim::Common& who, double r, double c,
             bool post = false) {
    AddFotTrials(visit, who, r, c, post, seed_);
  }
  void SpiroAt(model::VisitOutput& visit, const devsim::Common& who, double fvc, double fev1,
               double pef, double seconds = 8) {
    AddSpiroTrials(visit, who, fvc, fev1, pef, false, seed_, 3, seconds);
  }

  // The report in a language, with what a reader of each output sees.
  struct Read {
    std::string conclusion, text, page, quality;
    report::TextCatalog catalog;
    std::string T(const std::string& key) const { return report::TextOf(catalog, key); }
    std::string severityLine() const { return lineOf(text, T("Interpretation.Severity") + ":"); }
    bool onPage(const std::string& sentence) const {
      return squeezed(page).find(squeezed(sentence)) != std::string::npos;
    }
  };
  Read Report(model::VisitOutput& visit, const char* locale, const std::string& name) {
    Read r;
    r.catalog = report::Translate(report::ReportLocale(locale));
    const reportOutputs out = Print(visit, locale);
    r.conclusion = decoded(out, kInterpretation);
    r.text = decoded(out, kText);
    r.quality = out.count(kQualityScore) && out.at(kQualityScore) ? *out.at(kQualityScore) : "";
    auto pdf = Base64Decode(out.at(kReport).value_or(""));
    EXPECT_TRUE(pdf.ok());
    PdfFile file(pdf.ok() ? *pdf : std::string(), "ages-" + name + "-" + locale);
    r.page = file.text(1);
    EXPECT_NE(r.text.find(r.conclusion), std::string::npos) << r.text;
    return r;
  }

 private:
  uint32_t seed_ = 500;
};

// A man of 91: his spirometry has no reference values, his FOT a resistance at 20 Hz above
// its limit while the one at 5 Hz stays inside (central obstruction, which no z-score rule
// grades: mild). No "normal" for the spirometry; the picture shows the FOT's finding.
TEST_F(AgesServiceReportTest, ManOf91) {
  const devsim::Common man = patient(91, "M", 178, 80);
  model::VisitOutput visit;
  FotAt(visit, man, 0.414, 0.4);
  SpiroAt(visit, man, 1.60, 0.77, 2.5, 15);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(visit.Measurements.back().Parameters.Spiro.References.Models.size());
  for (const char* locale : {"en-us", "de-de"}) {
    SCOPED_TRACE(locale);
    const Read r = Report(visit, locale, "91");
    EXPECT_NE(r.conclusion.find(r.T("Interpretation.NoReference.Spiro")), std::string::npos)
        << r.conclusion;
    EXPECT_TRUE(r.onPage(r.conclusion)) << r.page;
    // The FOT's own finding: central, and the picture's caption says so.
    EXPECT_TRUE(r.onPage(r.T("Interpretation.ImageCaption.CO"))) << r.page;
    EXPECT_FALSE(r.onPage(r.T("Interpretation.ImageCaption.N"))) << r.page;
    // R20 above its limit grades nothing by the z-score rules, but an obstruction the
    // conclusion names is at least mild, never "normal".
    EXPECT_EQ(r.severityLine(),
              r.T("Interpretation.Severity") + ": " + r.T("Interpretation.SeverityMap[1]"));
  }
  const Read en = Report(visit, "en-us", "91");
  EXPECT_EQ(en.conclusion,
            "FOT indicates a mild central airway obstruction. Spirometry is not interpreted: no "
            "reference values exist for this patient (age outside the range of the reference "
            "equations).");
  EXPECT_EQ(en.conclusion.find("within normal limits"), std::string::npos);
  // The FOT's recommendation, not the normal spirometry's.
  EXPECT_TRUE(en.onPage("Test reversibility: give a bronchodilator, then repeat the FOT."))
      << en.page;
}

// A woman of 95 with a spirometry only: nothing to compare it with, so no picture, no
// severity, and a recommendation that asks for clinical judgement.
TEST_F(AgesServiceReportTest, WomanOf95) {
  const devsim::Common woman = patient(95, "F", 158, 60);
  model::VisitOutput visit;
  SpiroAt(visit, woman, 2.0, 1.5, 4.0);
  ASSERT_FALSE(HasFatalFailure());
  for (const char* locale : {"en-us", "nl-nl"}) {
    SCOPED_TRACE(locale);
    const Read r = Report(visit, locale, "95");
    EXPECT_EQ(r.conclusion, r.T("Interpretation.NoReference.Spiro"));
    EXPECT_TRUE(r.onPage(r.conclusion)) << r.page;
    EXPECT_TRUE(r.onPage(r.T("Interpretation.NoReference.Action"))) << r.page;
    EXPECT_EQ(r.severityLine(), "<none>") << r.text;
    EXPECT_FALSE(r.onPage(r.T("Interpretation.ImageCaption.N"))) << r.page;
  }
}

// A girl of 12.5 with a normal FOT and an obstructive spirometry (FEV1/FVC about 74 % against
// an LLN of 78 %, z about -2.1): under 14 years the normal FOT ends the walk; the conclusion
// says that the spirometry is not read, and the severity under the normal picture is the
// FOT's, not the spirometry's grade.
TEST_F(AgesServiceReportTest, GirlOf12WithNormalFotAndObstructiveSpirometry) {
  const devsim::Common girl = patient(12.5, "F", 150, 40);
  model::VisitOutput visit;
  FotAt(visit, girl, 0.50, 0.4);
  SpiroAt(visit, girl, 2.90, 2.12, 5.0);
  ASSERT_FALSE(HasFatalFailure());
  for (const char* locale : {"en-us", "zh-cn"}) {
    SCOPED_TRACE(locale);
    const Read r = Report(visit, locale, "girl");
    EXPECT_NE(r.conclusion.find(r.T("Interpretation.NotInterpreted.Spiro.Child")),
              std::string::npos)
        << r.conclusion;
    EXPECT_TRUE(r.onPage(r.conclusion)) << r.page;
    EXPECT_EQ(r.severityLine(), WithoutBlanksBesideChinese(r.T("Interpretation.Severity") + ": " +
                                                           r.T("Interpretation.SeverityMap[0]")))
        << r.text;
    EXPECT_TRUE(r.onPage(r.T("Interpretation.ImageCaption.NR"))) << r.page;
  }
  const Read en = Report(visit, "en-us", "girl");
  EXPECT_EQ(en.conclusion,
            "FOT results are within normal limits, with no sign of obstruction or restriction. "
            "Under 14 years, spirometry is not interpreted when the FOT is normal; its values "
            "are shown for reference.");
}

// An adult's FOT equation needs a weight: without one the FOT has no references and says so,
// and the service answers the visit; a child of 0 kg is read as before.
TEST_F(AgesServiceReportTest, AdultWithWeight0HasNoFotReferences) {
  const devsim::Common adult = patient(45, "M", 178, 0);
  model::VisitOutput visit;
  FotAt(visit, adult, 0.30, 0.4);
  ASSERT_FALSE(HasFatalFailure());
  for (const char* locale : {"en-us", "de-de"}) {
    SCOPED_TRACE(locale);
    const Read r = Report(visit, locale, "weight0");
    EXPECT_EQ(r.conclusion, r.T("Interpretation.NoReference.Fot"));
    EXPECT_EQ(r.severityLine(), "<none>") << r.text;
    devsim::Common c = adult;
    c.Locale = locale;
    c.VisitId = "6a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    auto posted = devsim::SimulateFotPatient(c, {});
    ASSERT_TRUE(posted.ok()) << posted.message();
    visit::testing::Service service(visit::DefaultSteps());
    const visit::testing::Reply reply =
        service.Post("/api/v1/visit", visit::testing::ToJson(posted->Visit));
    EXPECT_EQ(reply.status, 200) << reply.body;
  }
  model::VisitOutput child_visit;
  FotAt(child_visit, patient(8, "M", 128, 0), 0.70, 0.4);
  EXPECT_FALSE(HasFatalFailure());
}

// A normal adult (FOT and spirometry) and a normal child (FOT) read exactly as they did.
TEST_F(AgesServiceReportTest, NormalAdultAndNormalChildReadAsBefore) {
  model::VisitOutput adult;
  FotAt(adult, patient(45, "M", 178, 80), 0.30, 0.4);
  SpiroAt(adult, patient(45, "M", 178, 80), 5.0, 4.0, 9.0);
  model::VisitOutput child;
  FotAt(child, patient(8, "M", 128, 26), 0.70, 0.4);
  ASSERT_FALSE(HasFatalFailure());
  const char* fot_normal =
      "FOT results are within normal limits, with no sign of obstruction or restriction.";
  for (const char* locale : {"en-us", "nl-nl"}) {
    SCOPED_TRACE(locale);
    const Read r = Report(adult, locale, "adult");
    if (std::string(locale) == "en-us") {
      EXPECT_EQ(r.conclusion,
                std::string(fot_normal) +
                    " Spirometry results are within normal limits, with no sign of obstruction "
                    "or restriction.");
    }
    EXPECT_EQ(r.severityLine(),
              r.T("Interpretation.Severity") + ": " + r.T("Interpretation.SeverityMap[0]"));
    EXPECT_TRUE(r.onPage(r.T("Interpretation.ImageCaption.N"))) << r.page;
    EXPECT_FALSE(r.onPage(r.T("Pages.Headers.Sections.Result.QualityWarning")));
  }
  for (const char* locale : {"en-us", "de-de"}) {
    SCOPED_TRACE(locale);
    const Read r = Report(child, locale, "child");
    if (std::string(locale) == "en-us") {
      EXPECT_EQ(r.conclusion, fot_normal);
    }
    EXPECT_EQ(r.severityLine(),
              r.T("Interpretation.Severity") + ": " + r.T("Interpretation.SeverityMap[0]"));
    EXPECT_TRUE(r.onPage(r.T("Interpretation.ImageCaption.NR"))) << r.page;
  }
}

}  // namespace
}  // namespace pyra::render
