#include "report/catalog/catalog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/embedded.h"
#include "json/value.h"
#include "report/catalog/deployment_settings.h"

namespace pyra::report {
namespace {

// The keys of every catalogue, in the order the files keep them.
const std::vector<std::string> kKeys = {
    // General (5)
    "General.Comment",
    "General.Yes",
    "General.No",
    "General.Todo",
    "General.Responsibility",
    // Clipboard (11)
    "Clipboard.Post",
    "Clipboard.Parameter.Legend",
    "Clipboard.Parameter.Legend.Post",
    "Clipboard.Parameter.Legend.Predicteds",
    "Clipboard.A",
    "Clipboard.B",
    "Clipboard.C",
    "Clipboard.D",
    "Clipboard.E",
    "Clipboard.U",
    "Clipboard.F",
    // Color (4)
    "Color.Green",
    "Color.Yellow",
    "Color.Orange",
    "Color.Red",
    // Interpretation (80)
    "Interpretation.Action",
    "Interpretation.Error",
    "Interpretation.Error.Tag.1",
    "Interpretation.Error.Tag.2",
    "Interpretation.Scope.Prefix",
    "Interpretation.Scope.Color",
    "Interpretation.Scope.Postfix",
    "Interpretation.Legend.Acronyms",
    "Interpretation.Indications.Efl",
    "Interpretation.Suggests",
    "Interpretation.Obstruction",
    "Interpretation.Restriction",
    "Interpretation.Severity",
    "Interpretation.Reversibility",
    "Interpretation.BdResponse",
    "Interpretation.Deviations",
    "Interpretation.Limitations",
    "Interpretation.Fot",
    "Interpretation.Spiro",
    "Interpretation.NoSeverity",
    "Interpretation.None",
    "Interpretation.NotDone",
    "Interpretation.NotUsed",
    "Interpretation.OverRuledBy.Fot",
    "Interpretation.OverRuledBy.Spiro",
    "Interpretation.ImageCaption.N",
    "Interpretation.ImageCaption.NR",
    "Interpretation.ImageCaption.NRS",
    "Interpretation.ImageCaption.A",
    "Interpretation.ImageCaption.O",
    "Interpretation.ImageCaption.CO",
    "Interpretation.ImageCaption.PO",
    "Interpretation.ImageCaption.PCO",
    "Interpretation.ImageCaption.R",
    "Interpretation.ImageCaption.PL",
    "Interpretation.ImageCaption.OR",
    "Interpretation.SeverityMap[0]",
    "Interpretation.SeverityMap[1]",
    "Interpretation.SeverityMap[2]",
    "Interpretation.SeverityMap[3]",
    "Interpretation.SeverityProveMap.NOM[0]",
    "Interpretation.SeverityProveMap.NOM[1]",
    "Interpretation.SeverityProveMap.NOM[2]",
    "Interpretation.SeverityProveMap.NOM[3]",
    "Interpretation.SeverityProveMap.GEN[0]",
    "Interpretation.SeverityProveMap.GEN[1]",
    "Interpretation.SeverityProveMap.GEN[2]",
    "Interpretation.SeverityProveMap.GEN[3]",
    "Interpretation.SeverityProveMap.ACC[0]",
    "Interpretation.SeverityProveMap.ACC[1]",
    "Interpretation.SeverityProveMap.ACC[2]",
    "Interpretation.SeverityProveMap.ACC[3]",
    "Interpretation.SeverityProveMap.QAL[0]",
    "Interpretation.SeverityProveMap.QAL[1]",
    "Interpretation.SeverityProveMap.QAL[2]",
    "Interpretation.SeverityProveMap.QAL[3]",
    "Interpretation.ReversibilityMap.Reversible.NOM",
    "Interpretation.ReversibilityMap.Reversible.GEN",
    "Interpretation.ReversibilityMap.Reversible.ACC",
    "Interpretation.ReversibilityMap.Irreversible.NOM",
    "Interpretation.ReversibilityMap.Irreversible.GEN",
    "Interpretation.ReversibilityMap.Irreversible.ACC",
    "Interpretation.Reversible",
    "Interpretation.Irreversible",
    "Interpretation.Positive",
    "Interpretation.Negative",
    "Interpretation.BdResponse.Positive",
    "Interpretation.BdResponse.Negative",
    "Interpretation.SmokingHistory",
    "Interpretation.Possibly",
    "Interpretation.Possible",
    "Interpretation.Improvement.Short",
    "Interpretation.ONLY_ONE_EFFORT",
    "Interpretation.NO_SUITABLE_DATA_CONCLUSION",
    "Interpretation.NO_QUALITY_DATA_CONCLUSION",
    "Interpretation.NO_SUITABLE_DATA_ACTION",
    "Interpretation.NoReference.Spiro",
    "Interpretation.NoReference.Spiro.Height",
    "Interpretation.NoReference.Fot",
    "Interpretation.NoReference.Action",
    "Interpretation.NotInterpreted.Spiro.Child",
    "Interpretation.NotInterpreted.Spiro",
    "Interpretation.NotInterpreted.Fot",
    "Interpretation.NotInterpreted.Spiro.FotBd",
    "Interpretation.NotInterpreted.Spiro.FotQuestionable",
    "Interpretation.NotInterpreted.Spiro.NoPre",
    "Interpretation.NotInterpreted.Fot.NoPre",
    "Interpretation.NotInterpreted.Spiro.PreUnusable",
    "Interpretation.NotInterpreted.Fot.PreUnusable",
    "Interpretation.PreservedRatio.Spiro",
    "Interpretation.BdResponse.FotPositiveSpiroNegative",
    "Interpretation.BdResponse.FotNegativeSpiroPositive",
    "Quick.Questionable",
    // DateTimes (5)
    "DateTimes.DateOnly",
    "DateTimes.MonthAndDay",
    "DateTimes.HourAndMinute",
    "DateTimes.Date",
    "DateTimes.Time",
    // Information (1)
    "Information.TRIALS_SEQUENCE_FOR_GRAPH",
    // Warnings (6)
    "Warnings.TOO_MANY_TRIALS_FOR_LIST_USABLE_ONLY",
    "Warnings.TOO_MANY_TRIALS_FOR_LIST_BEST_ONLY",
    "Warnings.TOO_MANY_TRIALS_FOR_LIST",
    "Warnings.TOO_MANY_TRIALS_FOR_GRAPH",
    "Warnings.SOME_DATA_NOT_DISPLAYED",
    "Warnings.DATA_NOT_DISPLAYED_BECAUSE_LIMITS_EXCEEDED",
    // Pages (16)
    "Pages.Titles.Lufu",
    "Pages.Titles.Lufu.Result",
    "Pages.Titles.Fot",
    "Pages.Titles.Spiro",
    "Pages.Headers.Sections.Patient",
    "Pages.Headers.Sections.Result",
    "Pages.Headers.Sections.Result.QualityWarning",
    "Pages.Headers.Sections.Fot",
    "Pages.Headers.Sections.Fot.Details",
    "Pages.Headers.Sections.Spiro",
    "Pages.Headers.Sections.Spiro.Details",
    "Pages.Headers.Sections.Spiro.Trials",
    "Pages.Headers.Sections.Quality",
    "Pages.Headers.Sections.Sres",
    "Pages.Headers.Sections.Questionnaire",
    "Pages.Page",
    // Patient (15)
    "Patient.Age",
    "Patient.Gender",
    "Patient.Ethnicity",
    "Patient.Height",
    "Patient.Weight",
    "Patient.BMI",
    "Patient.BMI.SubTitel",
    "Patient.Genders.Female",
    "Patient.Genders.Male",
    "Patient.Genders.Other",
    "Patient.Ethnicities.CAUC",
    "Patient.Ethnicities.AFR_AM",
    "Patient.Ethnicities.NE_ASIA",
    "Patient.Ethnicities.SE_ASIA",
    "Patient.Ethnicities.OTHER",
    // Quick (13)
    "Quick.A",
    "Quick.B",
    "Quick.C",
    "Quick.D",
    "Quick.E",
    "Quick.U",
    "Quick.U.Moore",
    "Quick.F",
    "Quick.Repeat.Must",
    "Quick.Repeat.Moore",
    "Quick.Repeat.Shall",
    "Quick.Repeat.Should",
    "Quick.Repeat.May",
    // Tables (34)
    "Tables.Pred.1",
    "Tables.Pred.2",
    "Tables.Pred.Short",
    "Tables.Pred.Long",
    "Tables.Ln",
    "Tables.Ln.Long",
    "Tables.Uln",
    "Tables.Uln.Long",
    "Tables.Lln",
    "Tables.Lln.Long",
    "Tables.Pre",
    "Tables.Post",
    "Tables.PercentPred.1",
    "Tables.PercentPred.2",
    "Tables.Pred.Acc",
    "Tables.PercentPrePost.1",
    "Tables.PercentPrePost.2",
    "Tables.PercentPrePost.3",
    "Tables.Zscore.1",
    "Tables.Zscore.2",
    "Tables.Blocking",
    "Tables.Coughing",
    "Tables.Quality",
    "Tables.Range.Volume",
    "Tables.Range.Flow",
    "Tables.Resistance",
    "Tables.Mean",
    "Tables.Grading",
    "Tables.Acronyms",
    "Tables.Fot.Blue",
    "Tables.Fot.Reduced",
    "Tables.Spiro.Blue",
    "Tables.Spiro.Reduced",
    "Tables.NoAXAgeBelow18",
    // Axes (5)
    "Axes.Seconds.Long",
    "Axes.Liters.Long",
    "Axes.LitersPerSecond.Long",
    "Axes.Resistance.Long",
    "Axes.Frequency.Long",
    // Graphs (3)
    "Graphs.Rf.Resistance",
    "Graphs.Rf.Reactance",
    "Graphs.Rf.Values",
    // Quality (13)
    "Quality.Pre.Excellent",
    "Quality.Pre.Acceptable",
    "Quality.Pre.BorderlineAcceptable",
    "Quality.Pre.Unacceptable",
    "Quality.Post.Excellent",
    "Quality.Post.Acceptable",
    "Quality.Post.BorderlineAcceptable",
    "Quality.Post.Unacceptable",
    "Quality.NoUsableData",
    "Quality.NoUsableData.NotEnoughStrokes",
    "Quality.NoUsableData.FlowRangeExceeded",
    "Quality.NoUsableData.NormalPef",
    "Quality.NoUsableData.AbnormalPef",
    // Details (5)
    "Details.Fot.Footnote.1",
    "Details.Fot.Footnote.2",
    "Details.Fot.Footnote.3",
    "Details.Spiro.Footnote.1",
    "Details.Spiro.Footnote.2",
    // Legend (23)
    "Legend.General.ReportId",
    "Legend.General.CaseId",
    "Legend.General.CalibrationId",
    "Legend.General.SerialNumber",
    "Legend.General.SystemInformation",
    "Legend.General.AmbientTemperaturePressure",
    "Legend.Measurement.1",
    "Legend.Measurement.2",
    "Legend.Measurement.3",
    "Legend.Measurement.4",
    "Legend.Measurement.5",
    "Legend.Measurement.6",
    "Legend.Measurement.7",
    "Legend.Measurement.AccompanyingInformation.Link",
    "Legend.Measurement.AccompanyingInformation.Text",
    "Legend.Measurement.ExpertOpinion.Link",
    "Legend.Measurement.ExpertOpinion.Text",
    "Legend.Grading.A",
    "Legend.Grading.B",
    "Legend.Grading.CD",
    "Legend.Grading.E",
    "Legend.Grading.U",
    "Legend.Grading.F",
    // Unit (2)
    "Unit.CELCIUS",
    "Unit.mbar",
    // Verification (27)
    "Verification.Title",
    "Verification.Body.Fot",
    "Verification.Body.Spiro",
    "Verification.Body.Fot.Date",
    "Verification.Body.Fot.Body.1",
    "Verification.Body.Fot.Body.2",
    "Verification.Body.Fot.Body.3",
    "Verification.Body.Fot.Body.4",
    "Verification.Body.Fot.Body.5",
    "Verification.Body.Fot.Body.6",
    "Verification.Body.Fot.Body.7",
    "Verification.Body.Fot.Body.8",
    "Verification.Body.SpiroDate",
    "Verification.Body.SpiroBody.1",
    "Verification.Body.SpiroBody.2",
    "Verification.Body.SpiroBody.3",
    "Verification.Body.SpiroBody.4",
    "Verification.Body.SpiroBody.5",
    "Verification.Body.SpiroBody.6",
    "Verification.Body.SpiroBody.7",
    "Verification.Body.SpiroBody.8",
    "Verification.Conclusion",
    "Verification.Conclusion.Passed",
    "Verification.Conclusion.Failed.Fot",
    "Verification.Conclusion.Failed.Spiro",
    "Verification.Conclusion.Failed.Action",
    "Verification.Footer.Ambient",
};

// The Chinese catalogue alone holds this warning; nothing looks it up.
constexpr const char* kChineseOnlyKey = "Quick.Temperature.Range.Exceeded";

// One locale per catalogue; the last field is the file stem.
const std::vector<std::string> kLanguages = {"en-us", "en-gb", "de-de", "nl-nl", "zh-cn"};

// Every key the report code looks up: the report pages, the plain-text report, the quick
// answer, the verification report and the row labels of the report records.
const std::vector<std::string> kLookedUpKeys = {
    "Axes.Frequency.Long",
    "Axes.Liters.Long",
    "Axes.LitersPerSecond.Long",
    "Axes.Resistance.Long",
    "Axes.Seconds.Long",
    "Clipboard.A",
    "Clipboard.B",
    "Clipboard.C",
    "Clipboard.D",
    "Clipboard.E",
    "Clipboard.F",
    "Clipboard.U",
    "Clipboard.Parameter.Legend",
    "Clipboard.Parameter.Legend.Post",
    "Clipboard.Parameter.Legend.Predicteds",
    "Clipboard.Post",
    "Color.Green",
    "Color.Yellow",
    "Color.Orange",
    "Color.Red",
    "DateTimes.Date",
    "DateTimes.DateOnly",
    "DateTimes.HourAndMinute",
    "DateTimes.MonthAndDay",
    "DateTimes.Time",
    "Details.Fot.Footnote.3",
    "Details.Spiro.Footnote.2",
    "General.Responsibility",
    "Graphs.Rf.Reactance",
    "Graphs.Rf.Resistance",
    "Interpretation.Action",
    // Sentences the interpretation adds for a test it cannot read; it names them by key.
    "Interpretation.NoReference.Spiro",
    "Interpretation.NoReference.Spiro.Height",
    "Interpretation.NoReference.Fot",
    "Interpretation.NoReference.Action",
    "Interpretation.NotInterpreted.Spiro.Child",
    "Interpretation.NotInterpreted.Spiro",
    "Interpretation.NotInterpreted.Fot",
    "Interpretation.NotInterpreted.Spiro.FotBd",
    "Interpretation.NotInterpreted.Spiro.FotQuestionable",
    "Interpretation.NotInterpreted.Spiro.NoPre",
    "Interpretation.NotInterpreted.Fot.NoPre",
    "Interpretation.NotInterpreted.Spiro.PreUnusable",
    "Interpretation.NotInterpreted.Fot.PreUnusable",
    "Interpretation.PreservedRatio.Spiro",
    "Interpretation.BdResponse.FotPositiveSpiroNegative",
    "Interpretation.BdResponse.FotNegativeSpiroPositive",
    "Quick.Questionable",
    "Interpretation.BdResponse",
    "Interpretation.BdResponse.Negative",
    "Interpretation.BdResponse.Positive",
    "Interpretation.Fot",
    "Interpretation.Spiro",
    "Interpretation.Negative",
    "Interpretation.Positive",
    "Interpretation.Reversible",
    "Interpretation.Severity",
    "Interpretation.SmokingHistory",
    "Interpretation.SeverityMap[0]",
    "Interpretation.SeverityMap[1]",
    "Interpretation.SeverityMap[2]",
    "Interpretation.SeverityMap[3]",
    "Interpretation.SeverityProveMap.NOM[0]",
    "Interpretation.SeverityProveMap.NOM[1]",
    "Interpretation.SeverityProveMap.NOM[2]",
    "Interpretation.SeverityProveMap.NOM[3]",
    "Interpretation.SeverityProveMap.GEN[0]",
    "Interpretation.SeverityProveMap.GEN[1]",
    "Interpretation.SeverityProveMap.GEN[2]",
    "Interpretation.SeverityProveMap.GEN[3]",
    "Interpretation.SeverityProveMap.ACC[0]",
    "Interpretation.SeverityProveMap.ACC[1]",
    "Interpretation.SeverityProveMap.ACC[2]",
    "Interpretation.SeverityProveMap.ACC[3]",
    "Interpretation.SeverityProveMap.QAL[0]",
    "Interpretation.SeverityProveMap.QAL[1]",
    "Interpretation.SeverityProveMap.QAL[2]",
    "Interpretation.SeverityProveMap.QAL[3]",
    "Interpretation.ReversibilityMap.Reversible.NOM",
    "Interpretation.ReversibilityMap.Reversible.GEN",
    "Interpretation.ReversibilityMap.Reversible.ACC",
    "Interpretation.ReversibilityMap.Irreversible.NOM",
    "Interpretation.ReversibilityMap.Irreversible.GEN",
    "Interpretation.ReversibilityMap.Irreversible.ACC",
    "Interpretation.ImageCaption.NRS",
    "Interpretation.ImageCaption.NR",
    "Interpretation.ImageCaption.PCO",
    "Interpretation.ImageCaption.CO",
    "Interpretation.ImageCaption.PO",
    "Interpretation.ImageCaption.PL",
    "Interpretation.ImageCaption.A",
    "Interpretation.ImageCaption.O",
    "Interpretation.ImageCaption.OR",
    "Interpretation.ImageCaption.N",
    "Interpretation.ImageCaption.R",
    "Legend.General.AmbientTemperaturePressure",
    "Legend.General.ReportId",
    "Legend.General.SerialNumber",
    "Legend.Grading.A",
    "Legend.Grading.B",
    "Legend.Grading.CD",
    "Legend.Grading.E",
    "Legend.Grading.U",
    "Legend.Grading.F",
    "Legend.Measurement.7",
    "Pages.Headers.Sections.Fot",
    "Pages.Headers.Sections.Fot.Details",
    "Pages.Headers.Sections.Result",
    "Pages.Headers.Sections.Result.QualityWarning",
    "Pages.Headers.Sections.Spiro",
    "Pages.Headers.Sections.Spiro.Details",
    "Pages.Titles.Lufu",
    "Patient.Age",
    "Patient.BMI",
    "Patient.BMI.SubTitel",
    "Patient.Ethnicity",
    "Patient.Gender",
    "Patient.Genders.Female",
    "Patient.Genders.Male",
    "Patient.Genders.Other",
    "Patient.Height",
    "Patient.Weight",
    "Patient.Ethnicities.CAUC",
    "Patient.Ethnicities.AFR_AM",
    "Patient.Ethnicities.NE_ASIA",
    "Patient.Ethnicities.SE_ASIA",
    "Patient.Ethnicities.OTHER",
    "Quality.NoUsableData",
    "Quality.NoUsableData.AbnormalPef",
    "Quality.NoUsableData.NormalPef",
    "Quality.NoUsableData.NotEnoughStrokes",
    "Quick.A",
    "Quick.B",
    "Quick.C",
    "Quick.D",
    "Quick.E",
    "Quick.F",
    "Quick.U",
    "Quick.U.Moore",
    "Quick.Repeat.May",
    "Quick.Repeat.Moore",
    "Quick.Repeat.Must",
    "Quick.Repeat.Shall",
    "Quick.Repeat.Should",
    "Tables.Blocking",
    "Tables.Coughing",
    "Tables.Fot.Blue",
    "Tables.Fot.Reduced",
    "Tables.Grading",
    "Tables.Lln",
    "Tables.Ln",
    "Tables.Ln.Long",
    "Tables.PercentPrePost.1",
    "Tables.PercentPrePost.2",
    "Tables.PercentPrePost.3",
    "Tables.Post",
    "Tables.Pre",
    "Tables.Pred.1",
    "Tables.Pred.Acc",
    "Tables.Pred.Long",
    "Tables.Quality",
    "Tables.Range.Flow",
    "Tables.Range.Volume",
    "Tables.Resistance",
    "Tables.Spiro.Blue",
    "Tables.Spiro.Reduced",
    "Tables.Uln",
    "Tables.Zscore.1",
    "Tables.Zscore.2",
    "Unit.CELCIUS",
    "Unit.mbar",
    "Verification.Body.Fot",
    "Verification.Body.Spiro",
    "Verification.Body.Fot.Body.1",
    "Verification.Body.Fot.Body.3",
    "Verification.Body.Fot.Body.4",
    "Verification.Body.SpiroBody.1",
    "Verification.Body.SpiroBody.2",
    "Verification.Body.SpiroBody.3",
    "Verification.Body.SpiroBody.4",
    "Verification.Conclusion",
    "Verification.Conclusion.Passed",
    "Verification.Conclusion.Failed.Fot",
    "Verification.Conclusion.Failed.Spiro",
    "Verification.Conclusion.Failed.Action",
    "Verification.Title",
    "Warnings.DATA_NOT_DISPLAYED_BECAUSE_LIMITS_EXCEEDED",
};

// The keys of a catalogue file in file order (duplicates kept, so a repeated key shows).
std::vector<std::string> fileKeys(const std::string& language) {
  auto text = EmbeddedFile("report_catalog/" + language + ".json");
  EXPECT_TRUE(text.has_value()) << language;
  if (!text) return {};
  auto doc = json::Document::Parse(*text);
  EXPECT_TRUE(doc.ok()) << language << ": " << (doc.ok() ? "" : doc.message());
  if (!doc.ok()) return {};
  std::vector<std::string> keys;
  Status s = doc->root().ForEachMember([&](std::string_view key, const json::Value& v) {
    EXPECT_EQ(v.kind(), json::Kind::kString) << language << ": " << key;
    keys.emplace_back(key);
    return Status();
  });
  EXPECT_TRUE(s.ok());
  return keys;
}

std::string text(const TextCatalog& catalog, const std::string& key) {
  auto it = catalog.find(key);
  if (it == catalog.end() || !it->second) {
    ADD_FAILURE() << "no text for " << key;
    return std::string();
  }
  return *it->second;
}

TEST(CatalogKeysTest, EveryFileHoldsExactlyTheKeysInTheirOrder) {
  ASSERT_EQ(kKeys.size(), 281u);
  ASSERT_EQ(std::set<std::string>(kKeys.begin(), kKeys.end()).size(), kKeys.size());
  for (const auto& language : kLanguages) {
    std::vector<std::string> expected = kKeys;
    if (language == "zh-cn") {
      auto at = std::find(expected.begin(), expected.end(), "Quick.Repeat.May");
      expected.insert(at + 1, kChineseOnlyKey);
    }
    EXPECT_EQ(fileKeys(language), expected) << language;
    EXPECT_EQ(Translate(ReportLocale(language)).size(), expected.size()) << language;
  }
}

TEST(CatalogKeysTest, EveryKeyTheReportLooksUpHasATextInEveryLanguage) {
  for (const auto& language : kLanguages) {
    const TextCatalog catalog = Translate(ReportLocale(language));
    for (const auto& key : kLookedUpKeys) {
      auto it = catalog.find(key);
      EXPECT_TRUE(it != catalog.end() && it->second.has_value()) << language << ": " << key;
    }
  }
}

// Keys named as string literals in the renderer's sources must exist too; a literal that
// ends in "." or "[", or that only begins keys ("Interpretation.SeverityMap" + "[2]"), is a
// prefix completed at run time and is covered by the list above.
TEST(CatalogKeysTest, EveryKeyLiteralOfTheRendererExists) {
  const std::filesystem::path render = std::filesystem::path(PYRA_SOURCE_DIR) / "src" / "render";
  if (!std::filesystem::exists(render)) GTEST_SKIP() << "no renderer sources yet";
  std::set<std::string> families;
  for (const auto& key : kKeys) families.insert(key.substr(0, key.find('.')));
  const std::regex literal("\"([A-Z][A-Za-z]*\\.[A-Za-z0-9_.\\[\\]]*)\"");
  const std::vector<TextCatalog> catalogs = [] {
    std::vector<TextCatalog> out;
    for (const auto& language : kLanguages) out.push_back(Translate(ReportLocale(language)));
    return out;
  }();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(render)) {
    const auto ext = entry.path().extension();
    if (ext != ".cc" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream source;
    source << in.rdbuf();
    const std::string code = source.str();
    for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it) {
      const std::string key = (*it)[1];
      if (!families.count(key.substr(0, key.find('.')))) continue;
      if (key.back() == '.' || key.back() == '[') continue;
      const bool prefix = std::any_of(kKeys.begin(), kKeys.end(), [&](const std::string& k) {
        return k.rfind(key + "[", 0) == 0 || k.rfind(key + ".", 0) == 0;
      });
      if (prefix && !catalogs[0].count(key)) continue;
      for (size_t i = 0; i < kLanguages.size(); ++i) {
        EXPECT_TRUE(catalogs[i].count(key))
            << entry.path().filename() << " names " << key << ", missing in " << kLanguages[i];
      }
    }
  }
}

// The ordered list of "%1"/"%2" placeholders of a text.
std::vector<std::string> placeholders(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == '%' && s[i + 1] >= '1' && s[i + 1] <= '9') out.push_back(s.substr(i, 2));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CatalogTextsTest, PlaceholdersAgreeAcrossLanguages) {
  const TextCatalog reference = Translate(ReportLocale("en-us"));
  for (const auto& language : kLanguages) {
    const TextCatalog catalog = Translate(ReportLocale(language));
    for (const auto& key : kKeys) {
      if (key.rfind("DateTimes.", 0) == 0) continue;  // layouts use their own directives
      EXPECT_EQ(placeholders(text(catalog, key)), placeholders(text(reference, key)))
          << language << ": " << key;
    }
  }
  EXPECT_EQ(placeholders(text(reference, "Warnings.TOO_MANY_TRIALS_FOR_LIST_USABLE_ONLY")),
            (std::vector<std::string>{"%1", "%2"}));
  EXPECT_EQ(placeholders(text(reference, "Warnings.TOO_MANY_TRIALS_FOR_LIST_BEST_ONLY")),
            (std::vector<std::string>{"%1", "%2"}));
}

TEST(CatalogTextsTest, DeploymentSettingsReplaceTheirMarkers) {
  for (const auto& language : kLanguages) {
    const TextCatalog catalog = Translate(ReportLocale(language));
    EXPECT_EQ(text(catalog, "Legend.Measurement.AccompanyingInformation.Link"),
              deployment::kAccompanyingInformationUrl);
    EXPECT_EQ(text(catalog, "Legend.Measurement.ExpertOpinion.Link"),
              deployment::kExpertOpinionUrl);
    for (const char* key : {"Interpretation.Error.Tag.2", "Verification.Body.Fot.Body.7",
                            "Verification.Body.SpiroBody.7"}) {
      const std::string t = text(catalog, key);
      const std::string phone = deployment::kSupportTelephone;
      EXPECT_TRUE(t.size() > phone.size() &&
                  t.compare(t.size() - phone.size(), phone.size(), phone) == 0)
          << language << ": " << key << " does not end with the telephone number: " << t;
    }
    for (const auto& [key, value] : catalog) {
      for (const char* marker :
           {"{SupportTelephone}", "{AccompanyingInformationUrl}", "{ExpertOpinionUrl}"}) {
        EXPECT_EQ(value->find(marker), std::string::npos) << language << ": " << key;
      }
    }
  }
}

TEST(CatalogTextsTest, EveryTextIsSetAndNoneHasStrayBlanksOrControlCharacters) {
  // Empty by design: the BMI subtitle outside Chinese, the grade-0 adverb, and in Chinese
  // the grade-0 severity words and the scope prefix.
  const std::set<std::string> may_be_empty = {"Patient.BMI.SubTitel",
                                              "Interpretation.SeverityProveMap.QAL[0]",
                                              "Interpretation.SeverityProveMap.NOM[0]",
                                              "Interpretation.SeverityProveMap.GEN[0]",
                                              "Interpretation.SeverityProveMap.ACC[0]",
                                              "Interpretation.Scope.Prefix"};
  for (const auto& language : kLanguages) {
    for (const auto& [key, value] : Translate(ReportLocale(language))) {
      ASSERT_TRUE(value.has_value());
      const std::string& t = *value;
      if (t.empty()) {
        EXPECT_TRUE(may_be_empty.count(key)) << language << ": " << key << " is empty";
        continue;
      }
      // The smoking sentence is inserted straight after a word, hence its leading blank.
      if (key != "Interpretation.SmokingHistory") {
        EXPECT_NE(t.front(), ' ') << language << ": " << key;
        EXPECT_NE(t.back(), ' ') << language << ": " << key;
      }
      EXPECT_EQ(t.find("  "), std::string::npos) << language << ": " << key;
      for (char c : t) {
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20)
            << language << ": " << key << " holds a control character";
      }
    }
  }
}

struct LocaleCase {
  const char* locale;
  const char* language;
};

TEST(TranslateTest, LocalesMatchExactlyAndCaseSensitively) {
  const LocaleCase cases[] = {
      {"en-us", "en-us"}, {"en", "en-us"},    {"", "en-us"},      {"fr", "en-us"},
      {"EN-US", "en-us"}, {"de-DE", "en-us"}, {"DE", "en-us"},    {"de", "de-de"},
      {"de-de", "de-de"}, {" de", "en-us"},   {"nl", "nl-nl"},    {"nl-nl", "nl-nl"},
      {"NL-NL", "en-us"}, {"zh", "zh-cn"},    {"cn", "zh-cn"},    {"zh-cn", "zh-cn"},
      {"ZH-CN", "en-us"}, {"zh-CN", "en-us"}, {"en-gb", "en-gb"}, {"en-uk", "en-gb"},
      {"en-GB", "en-us"}, {"en-UK", "en-us"}, {"uk", "en-us"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CatalogLanguage(ReportLocale(c.locale)), c.language) << '"' << c.locale << '"';
    if (std::find(kLanguages.begin(), kLanguages.end(), c.language) != kLanguages.end()) {
      EXPECT_EQ(Translate(ReportLocale(c.locale)), Translate(ReportLocale(c.language)))
          << '"' << c.locale << '"';
    }
  }
}

TEST(TranslateTest, EveryCallHandsOutAMapOfItsOwn) {
  for (const auto& language : kLanguages) {
    TextCatalog first = Translate(ReportLocale(language));
    const TextCatalog second = Translate(ReportLocale(language));
    ASSERT_EQ(first, second);
    first["General.Yes"] = "changed";
    first.erase("General.No");
    first.clear();
    EXPECT_EQ(second.size(), Translate(ReportLocale(language)).size());
    EXPECT_EQ(second, Translate(ReportLocale(language))) << language;
    EXPECT_NE(TextOf(Translate(ReportLocale(language)), "General.Yes"), "changed");
  }
}

TEST(TranslateTest, AKeyTheCatalogueLacksHasNoText) {
  for (const auto& language : kLanguages) {
    const TextCatalog catalog = Translate(ReportLocale(language));
    EXPECT_EQ(catalog.count("No.Such.Key"), 0u);
    EXPECT_EQ(TextOf(catalog, "No.Such.Key"), "");
    EXPECT_EQ(catalog.count(kChineseOnlyKey), language == "zh-cn" ? 1u : 0u) << language;
  }
}

struct GivenText {
  const char* language;
  const char* key;
  const char* text;
};

TEST(CatalogTextsTest, TheFixedTextsStandAsGiven) {
  const GivenText cases[] = {
      {"en-us", "DateTimes.DateOnly", "%m/%d/%Y"},
      {"en-us", "DateTimes.MonthAndDay", "%m/%d"},
      {"en-us", "DateTimes.HourAndMinute", "%H:%M"},
      {"en-gb", "DateTimes.DateOnly", "%d/%m/%Y"},
      {"en-gb", "DateTimes.MonthAndDay", "%d/%m"},
      {"en-gb", "DateTimes.HourAndMinute", "%H:%M"},
      {"en-us", "Patient.BMI.SubTitel", ""},
      {"en-gb", "Patient.BMI.SubTitel", ""},
      {"de-de", "DateTimes.DateOnly", "%d.%m.%Y"},
      {"de-de", "DateTimes.MonthAndDay", "%d.%m."},
      {"de-de", "DateTimes.HourAndMinute", "%H:%M"},
      {"nl-nl", "DateTimes.DateOnly", "%d.%m.%Y"},
      {"nl-nl", "DateTimes.MonthAndDay", "%d.%m."},
      {"nl-nl", "DateTimes.HourAndMinute", "%H:%M"},
      {"zh-cn", "DateTimes.DateOnly", "%Y年%m月%d日"},
      {"zh-cn", "DateTimes.MonthAndDay", "%m月%d日"},
      {"zh-cn", "DateTimes.HourAndMinute", "%H点%M分"},
      {"de-de", "Tables.Blocking", "Glottisv."},
      {"de-de", "Tables.Quality", "Qualität"},
      {"de-de", "Patient.BMI.SubTitel", ""},
      {"nl-nl", "Patient.BMI.SubTitel", ""},
      {"zh-cn", "Interpretation.SeverityProveMap.NOM[0]", ""},
      {"zh-cn", "Interpretation.SeverityProveMap.GEN[0]", ""},
      {"zh-cn", "Interpretation.SeverityProveMap.ACC[0]", ""},
      {"zh-cn", "Interpretation.Scope.Prefix", ""},
  };
  for (const auto& c : cases) {
    if (std::find(kLanguages.begin(), kLanguages.end(), c.language) == kLanguages.end()) continue;
    EXPECT_EQ(text(Translate(ReportLocale(c.language)), c.key), c.text)
        << c.language << ": " << c.key;
  }
  for (const auto& language : kLanguages) {
    const TextCatalog catalog = Translate(ReportLocale(language));
    // The adverb of degree has no word for grade 0 in any language.
    EXPECT_EQ(text(catalog, "Interpretation.SeverityProveMap.QAL[0]"), "") << language;
    EXPECT_EQ(text(catalog, "Patient.BMI.SubTitel").empty(), language != "zh-cn") << language;
    const std::string smoking =
        text(Translate(ReportLocale(language)), "Interpretation.SmokingHistory");
    ASSERT_FALSE(smoking.empty());
    // Inserted straight after a word: a leading blank where sentences are separated by one.
    EXPECT_EQ(smoking.front() == ' ', language != "zh-cn") << language;
  }
}

TEST(CatalogTextsTest, DateLayoutsPrintEachLanguagesOrder) {
  auto t = ParseRfc3339("2025-03-04T07:05:09+01:00");
  ASSERT_TRUE(t.ok());
  struct Expected {
    const char* language;
    const char* date;
    const char* month_day;
    const char* time;
  };
  const Expected cases[] = {
      {"en-us", "03/04/2025", "03/04", "07:05"},
      {"en-gb", "04/03/2025", "04/03", "07:05"},
      {"de-de", "04.03.2025", "04.03.", "07:05"},
      {"nl-nl", "04.03.2025", "04.03.", "07:05"},
      {"zh-cn", "2025年03月04日", "03月04日", "07点05分"},
  };
  for (const auto& c : cases) {
    if (std::find(kLanguages.begin(), kLanguages.end(), c.language) == kLanguages.end()) continue;
    const TextCatalog catalog = Translate(ReportLocale(c.language));
    EXPECT_EQ(FormatDate(text(catalog, "DateTimes.DateOnly"), *t), c.date) << c.language;
    EXPECT_EQ(FormatDate(text(catalog, "DateTimes.MonthAndDay"), *t), c.month_day) << c.language;
    EXPECT_EQ(FormatDate(text(catalog, "DateTimes.HourAndMinute"), *t), c.time) << c.language;
  }
}

}  // namespace
}  // namespace pyra::report
