// GenerateReport with fake report printers: what a printer returns lands in the field of
// the visit's results that has its key; what it does not make keeps its text.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.h"
#include "json/value.h"
#include "render/fallback.h"
#include "visit/pipeline.h"

namespace pyra::visit {
namespace {

using Outputs = render::reportOutputs;

// The printers' texts, the expected results and the values read back are all built from this list,
// so a field whose key is not here goes unchecked.
const std::vector<std::string> kKeys = {
    "report", "text", "interpretation", "interpretationImage", "qualityScore", "quick"};

// The results by their JSON keys, as the answer carries them.
std::map<std::string, std::string> byKey(const model::Results& results) {
  // Going through the JSON ties each text to the key a client sees, so a field written under the
  // wrong name fails the comparison as well.
  auto text = json::Write(results);
  EXPECT_TRUE(text.ok());
  auto doc = json::Document::Parse(*text);
  EXPECT_TRUE(doc.ok());
  std::map<std::string, std::string> out;
  for (const std::string& key : kKeys) out[key] = std::string(doc->root().Member(key).GetString());
  return out;
}

// Every output under its key, each text naming it.
Outputs everyOutput() {
  // Because the text carries its own key, one that lands in another field, such as "new quick"
  // under "report", shows in the comparison.
  Outputs o;
  for (const std::string& key : kKeys) o[key] = "new " + key;
  return o;
}

enum class Items { kMeasurement, kVerification, kNone };

struct Case {
  const char* name;
  Items items;
  Outputs printed;
  // A key not listed is expected to keep its old text. The second case prints four entries but
  // lists two, since "quick" has no text there and "other" has no field.
  std::vector<std::string> replaced;  // the keys whose field takes the printed text
};

TEST(GenerateReportTest, ThePrintersOutputsReachTheFieldsOfTheirKeys) {
  const Case cases[] = {
      {"measurement, every output", Items::kMeasurement, everyOutput(), kKeys},
      {"measurement, some outputs, one without text, one unknown",
       Items::kMeasurement,
       {{"report", "new report"}, {"quick", std::nullopt}, {"text", "new text"}, {"other", "x"}},
       {"report", "text"}},
      {"measurement, nothing", Items::kMeasurement, {}, {}},
      {"verification: its report and quick only",
       Items::kVerification,
       everyOutput(),
       {"report", "quick"}},
      {"verification, a report without text",
       Items::kVerification,
       {{"report", std::nullopt}, {"quick", "new quick"}},
       {"quick"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::VisitOutput visit;
    visit.Id = "visit";
    if (c.items == Items::kMeasurement) visit.Measurements.push_back({});
    if (c.items == Items::kVerification) visit.Verifications.push_back({});
    // Filled by position, so the texts must follow the order of the fields in model::Results. Each
    // is "old " plus its key, the same rule that builds the expected map below.
    visit.Results = {"old report",         "old text",
                     "old interpretation", "old interpretationImage",
                     "old qualityScore",   "old quick"};
    // The step writes into visit, so the printers compare what they are given with this copy:
    // nothing in the visit may have changed before they run.
    const model::VisitOutput before = visit;

    std::vector<std::string> calls;
    Steps steps;
    steps.PrintMeasurementReport = [&](const std::optional<std::string>& locale,
                                       const model::VisitOutput& v) {
      calls.push_back("measurement");
      EXPECT_FALSE(locale.has_value());
      EXPECT_EQ(v, before);
      return c.printed;
    };
    steps.PrintVerificationReport = [&](bool typeTesting, const std::optional<std::string>& locale,
                                        const model::VisitOutput& v) {
      calls.push_back("verification");
      EXPECT_FALSE(typeTesting);
      EXPECT_FALSE(locale.has_value());
      EXPECT_EQ(v, before);
      return c.printed;
    };

    ASSERT_TRUE(GenerateReport(visit, steps).ok());
    // Comparing the whole list also catches a second call or a call to the other printer.
    EXPECT_EQ(calls, std::vector<std::string>{c.items == Items::kMeasurement ? "measurement"
                                                                             : "verification"});
    // Starts from the old texts and lays the replaced ones over them: for the verification without
    // a report text, "report" stays "old report" and "quick" becomes "new quick".
    std::map<std::string, std::string> want;
    for (const std::string& key : kKeys) want[key] = "old " + key;
    for (const std::string& key : c.replaced) want[key] = "new " + key;
    EXPECT_EQ(byKey(visit.Results), want);
  }
}

TEST(GenerateReportTest, AVisitWithoutItemsGetsTheFallbackReportAndNoPrinterRuns) {
  model::VisitOutput visit;
  visit.Results.Quick = "old quick";
  Steps steps;
  bool printed = false;
  steps.PrintMeasurementReport = [&](const auto&, const auto&) {
    printed = true;
    return Outputs{};
  };
  steps.PrintVerificationReport = [&](bool, const auto&, const auto&) {
    printed = true;
    return Outputs{};
  };
  ASSERT_TRUE(GenerateReport(visit, steps).ok());
  EXPECT_FALSE(printed);
  EXPECT_EQ(visit.Results.Report, render::fallbackReport());
  // The fallback replaces the report alone; a quick text that was already there has to survive it.
  EXPECT_EQ(visit.Results.Quick, "old quick");
}

}  // namespace
}  // namespace pyra::visit
