// Visits whose outputs used to say two things at once: a reversibility read from a POST that
// has nothing to compare, a measured test the conclusion never mentions, a "normal" beside a
// mild severity, an adult equation used far outside its population, a leak called reliable.
// Each is recorded by the device simulator and read back as a clinician reads it: the
// conclusion, the words beside the picture, the quick answer, the text report and the page.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "devsim/scenario.h"
#include "render/outputs.h"
#include "render/poppler.h"
#include "render/print_report.h"
#include "report/assembly/simulated_visit.h"
#include "report/catalog/catalog.h"
#include "visit/service.h"

namespace pyra::render {
namespace {

using testing::PdfFile;

devsim::Common patient(double age, const char* gender, int64_t height, double weight,
                       const char* locale = "en-us") {
  devsim::Common c;
  c.Patient.Age = age;
  c.Patient.AgeDisplay = static_cast<int64_t>(age);
  c.Patient.Gender = gender;
  c.Patient.Height = {"CM", height};
  c.Patient.Weight = {"KG", weight};
  c.Locale = locale;
  return c;
}

std::string decoded(const reportOutputs& out, const char* key) {
  auto it = out.find(key);
  if (it == out.end() || !it->second) return "<absent>";
  auto d = Base64Decode(*it->second);
  return d.ok() ? *d : "<not base64>";
}

std::string squeezed(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch != ' ' && ch != '\n') out += ch;
  }
  return out;
}

// Whether a line of `text` starts with `start`, blanks aside (Chinese sets none beside its
// characters).
bool hasLine(const std::string& text, const std::string& start) {
  const std::string wanted = squeezed(start);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (squeezed(text.substr(at, end - at)).rfind(wanted, 0) == 0) return true;
    at = end + 1;
  }
  return false;
}

class FindingsServiceReportTest : public report::testing::SimulatedVisitTest {
 public:
  using SimulatedVisitTest::Add;
  using Build = std::function<void(FindingsServiceReportTest&, model::VisitOutput&)>;

  // Three trials of a resistance (kPa*s/L) with an adult's compliance, each its own seed.
  void Fot(model::VisitOutput& visit, const devsim::Common& who, double r, bool post,
           double compliance = 0.4) {
    AddFotTrials(visit, who, r, compliance, post, seed_);
  }
  void Spiro(model::VisitOutput& visit, const devsim::Common& who, double fvc, double fev1,
             double pef, bool post, int trials = 3, double seconds = 8) {
    AddSpiroTrials(visit, who, fvc, fev1, pef, post, seed_, trials, seconds);
  }

  // What a reader of each output sees, in one language.
  struct Read {
    std::string conclusion, text, quick, page;
    report::TextCatalog catalog;
    std::string T(const std::string& key) const { return report::TextOf(catalog, key); }
    bool onPage(const std::string& s) const {
      return squeezed(page).find(squeezed(s)) != std::string::npos;
    }
  };
  Read Report(model::VisitOutput& visit, const char* locale, const std::string& name) {
    visit.IsIncludeInterpretation = true;
    Read r;
    r.catalog = report::Translate(report::ReportLocale(locale));
    const reportOutputs out = PrintMeasurementReport(locale, visit);
    r.conclusion = decoded(out, kInterpretation);
    r.text = decoded(out, kText);
    r.quick = decoded(out, kQuick);
    auto pdf = Base64Decode(out.at(kReport).value_or(""));
    EXPECT_TRUE(pdf.ok());
    PdfFile file(pdf.ok() ? *pdf : std::string(), "findings-" + name + "-" + locale);
    r.page = file.text(1);
    EXPECT_NE(r.text.find(r.conclusion), std::string::npos) << r.text;
    EXPECT_TRUE(r.onPage(r.conclusion)) << r.page;
    return r;
  }

 private:
  uint32_t seed_ = 900;
};

struct Case {
  const char* name;
  FindingsServiceReportTest::Build build;
  std::vector<const char*> locales;
};

// PRE graded A with FEV1 z about -2.5; POST one trial of 2 s, so FVC is discarded and only
// PEF is left: the POST has no severity, so nothing is reversible and no POST column shows.
TEST_F(FindingsServiceReportTest, NoReversibilityFromAPostWithoutSeverity) {
  using T = FindingsServiceReportTest;
  const devsim::Common man = patient(60, "M", 175, 80);
  const Case cases[] = {
      {"spirometry",
       [&](T& t, model::VisitOutput& v) {
         t.Spiro(v, man, 3.6, 2.1, 6, false);
         t.Spiro(v, man, 3.6, 0, 7, true, 1, 2.0);
       },
       {"de-de", "en-us"}},
      {"beside a FOT",
       [&](T& t, model::VisitOutput& v) {
         t.Fot(v, man, 0.30, false);
         t.Spiro(v, man, 3.6, 2.1, 6, false);
         t.Spiro(v, man, 3.6, 0, 7, true, 1, 2.0);
       },
       {"en-us"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::VisitOutput visit;
    c.build(*this, visit);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* locale : c.locales) {
      SCOPED_TRACE(locale);
      const Read r = Report(visit, locale, "post");
      // "mittelgradige" / "moderate": the PRE severity stays.
      EXPECT_NE(r.conclusion.find(r.T("Interpretation.SeverityProveMap.ACC[2]")), std::string::npos)
          << r.conclusion;
      for (const char* word : {"Reversible", "Irreversible"}) {
        const std::string form =
            r.T(std::string("Interpretation.ReversibilityMap.") + word + ".ACC");
        EXPECT_EQ(r.conclusion.find(" " + form + " "), std::string::npos) << r.conclusion;
      }
      EXPECT_FALSE(r.onPage(r.T("Interpretation.Reversible"))) << r.page;
      EXPECT_FALSE(r.onPage(r.T("Interpretation.BdResponse"))) << r.page;
      EXPECT_FALSE(hasLine(r.text, r.T("Interpretation.BdResponse"))) << r.text;
      // The failed POST is what the quality note speaks of.
      EXPECT_TRUE(r.onPage(r.T("Quick.F"))) << r.page;
    }
  }
}

// Tests on the page that the walk does not read are named, with the reason; responses that
// differ are told per test; the recommendation asks for nothing the page already shows.
TEST_F(FindingsServiceReportTest, EveryMeasuredTestIsReadOrNamed) {
  // A man of 40 with a central obstruction that does not respond, beside a normal
  // spirometry (FVC well above its limit).
  {
    const devsim::Common man = patient(40, "M", 180, 80);
    model::VisitOutput visit;
    Fot(visit, man, 0.62, false);
    Spiro(visit, man, 5.19, 4.1, 9, false);
    Fot(visit, man, 0.58, true);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* locale : {"en-us", "de-de"}) {
      SCOPED_TRACE(locale);
      const Read r = Report(visit, locale, "man40");
      EXPECT_NE(r.conclusion.find(r.T("Interpretation.NotInterpreted.Spiro.FotBd")),
                std::string::npos)
          << r.conclusion;
      EXPECT_NE(r.conclusion.find(r.T("Interpretation.BdResponse.Negative")), std::string::npos);
    }
    const Read en = Report(visit, "en-us", "man40");
    EXPECT_EQ(en.page.find("rule out a restriction"), std::string::npos) << en.page;
    EXPECT_TRUE(en.onPage("Treat according to current guidelines or refer to a specialist."))
        << en.page;
  }
  // A woman of 48: the FOT responds, her spirometry (+2 %) does not and stays obstructive.
  {
    const devsim::Common woman = patient(48, "F", 165, 65);
    model::VisitOutput visit;
    Fot(visit, woman, 0.62, false);
    Spiro(visit, woman, 3.6, 2.2, 6, false);
    Fot(visit, woman, 0.33, true);
    Spiro(visit, woman, 3.65, 2.28, 6, true);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* locale : {"nl-nl", "en-us"}) {
      SCOPED_TRACE(locale);
      const Read r = Report(visit, locale, "woman48");
      EXPECT_NE(r.conclusion.find(r.T("Interpretation.BdResponse.FotPositiveSpiroNegative")),
                std::string::npos)
          << r.conclusion;
      EXPECT_EQ(r.conclusion.find(r.T("Interpretation.BdResponse.Positive")), std::string::npos);
      EXPECT_NE(r.conclusion.find(r.T("Interpretation.NotInterpreted.Spiro.FotBd")),
                std::string::npos)
          << r.conclusion;
    }
  }
  // A boy of 9 whose obstructive FOT falls by a quarter and whose spirometry rises.
  {
    const devsim::Common boy = patient(9, "M", 135, 30);
    model::VisitOutput visit;
    Fot(visit, boy, 1.2, false, 0.15);
    Spiro(visit, boy, 2.3, 1.55, 4, false);
    Fot(visit, boy, 0.9, true, 0.2);
    Spiro(visit, boy, 2.4, 1.8, 4, true);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* locale : {"de-de", "en-us"}) {
      SCOPED_TRACE(locale);
      const Read r = Report(visit, locale, "boy9");
      EXPECT_NE(r.conclusion.find(r.T("Interpretation.BdResponse.FotNegativeSpiroPositive")),
                std::string::npos)
          << r.conclusion;
    }
  }
}

// FEV1 below its limit (2.45 against 2.52 L, z about -1.8) with the ratio (68 %) and FVC
// (3.60 against 3.25 L) inside theirs: named, not "normal", and the severity beneath it is
// the FEV1's.
TEST_F(FindingsServiceReportTest, PreservedRatioIsNamed) {
  const devsim::Common man = patient(58, "M", 170, 75);
  model::VisitOutput visit;
  Spiro(visit, man, 3.6, 2.45, 7, false);
  ASSERT_FALSE(HasFatalFailure());
  for (const char* locale : {"en-us", "zh-cn"}) {
    SCOPED_TRACE(locale);
    const Read r = Report(visit, locale, "man58");
    EXPECT_EQ(r.conclusion, r.T("Interpretation.PreservedRatio.Spiro"));
    EXPECT_TRUE(hasLine(
        r.text, r.T("Interpretation.Severity") + ": " + r.T("Interpretation.SeverityMap[1]")))
        << r.text;
  }
}

// The adult equation far outside its population (BMI 128 and 71), and without a weight: no
// FOT references, so the FOT is named as not interpreted, and the visit is answered.
TEST_F(FindingsServiceReportTest, NoAdultFotReferenceOutsideItsBmiRange) {
  struct Who {
    const char* name;
    int64_t height;
    double weight;
  };
  for (const Who& who : {Who{"bmi128", 140, 250}, Who{"bmi71", 150, 160}, Who{"weight0", 165, 0}}) {
    SCOPED_TRACE(who.name);
    model::VisitOutput visit;
    Fot(visit, patient(40, "F", who.height, who.weight), 0.35, false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(visit.Measurements.back().Parameters.Fot.References.Models.empty());
    for (const char* locale : {"de-de", "en-us"}) {
      SCOPED_TRACE(locale);
      const Read r = Report(visit, locale, who.name);
      EXPECT_EQ(r.conclusion, r.T("Interpretation.NoReference.Fot"));
      EXPECT_NE(r.quick.find(r.T("Quick.A")), std::string::npos) << r.quick;
      EXPECT_FALSE(hasLine(r.text, r.T("Interpretation.Severity"))) << r.text;
      // No predicted value anywhere in the text report's FOT block.
      EXPECT_FALSE(hasLine(r.text, "R5 [kPa*s/L]: 0.35 (")) << r.text;
    }
  }
  // BMI 40 is inside: the equation's values stand.
  model::VisitOutput inside;
  Fot(inside, patient(40, "F", 150, 90), 0.35, false);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(inside.Measurements.back().Parameters.Fot.References.Models.empty());
}

// A weight of 0 fails no request: a FOT patient, and a FOT verification posted into a visit
// whose last measurement is an adult spirometry without a weight, are both answered and
// stored.
TEST_F(FindingsServiceReportTest, Weight0FailsNoRequest) {
  const char* visit_id = "6a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  visit::testing::Service service(visit::DefaultSteps());
  devsim::Common adult = patient(45, "M", 178, 0, "de-de");
  adult.VisitId = visit_id;
  auto fot = devsim::SimulateFotPatient(adult, {});
  ASSERT_TRUE(fot.ok()) << fot.message();
  const visit::testing::Reply first =
      service.Post("/api/v1/visit", visit::testing::ToJson(fot->Visit));
  EXPECT_EQ(first.status, 200) << first.body;

  devsim::SpiroPatientOptions spiro;
  spiro.ExpirationSeconds = 8;
  auto manoeuvre = devsim::SimulateSpiroPatient(adult, spiro);
  ASSERT_TRUE(manoeuvre.ok()) << manoeuvre.message();
  EXPECT_EQ(service.Post("/api/v1/visit", visit::testing::ToJson(manoeuvre->Visit)).status, 200);

  auto verification = devsim::SimulateFotVerification(adult, {});
  ASSERT_TRUE(verification.ok()) << verification.message();
  const visit::testing::Reply reply =
      service.Post("/api/v1/visit", visit::testing::ToJson(verification->Visit));
  EXPECT_EQ(reply.status, 200) << reply.body;
  const model::VisitOutput stored = service.StoredVisit(visit_id);
  EXPECT_EQ(stored.Measurements.size(), 2u);
  EXPECT_EQ(stored.Verifications.size(), 1u);
}

// R5 0.04 kPa*s/L reads as a leak: no output calls the results reliable or usable.
TEST_F(FindingsServiceReportTest, ALeakIsNeverReliable) {
  model::VisitOutput visit;
  Fot(visit, patient(35, "F", 168, 60), 0.04, false);
  ASSERT_FALSE(HasFatalFailure());
  for (const char* locale : {"de-de", "en-us"}) {
    SCOPED_TRACE(locale);
    const Read r = Report(visit, locale, "leak");
    EXPECT_NE(r.conclusion.find(std::string(locale) == "de-de" ? "physiologisch fraglich"
                                                               : "physiologically questionable"),
              std::string::npos)
        << r.conclusion;
    for (const char* reassurance : {"Quick.A", "Quick.B", "Quick.C", "Quick.D"}) {
      EXPECT_EQ(r.quick.find(r.T(reassurance)), std::string::npos) << r.quick;
    }
    EXPECT_NE(r.quick.find(r.T("Quick.Questionable")), std::string::npos) << r.quick;
    EXPECT_TRUE(hasLine(r.text, r.T("Quick.Questionable"))) << r.text;
    for (const char* grade : {"Clipboard.A", "Clipboard.B", "Clipboard.C", "Clipboard.D"}) {
      EXPECT_FALSE(hasLine(r.text, r.T(grade))) << r.text;
    }
  }
}

}  // namespace
}  // namespace pyra::render
