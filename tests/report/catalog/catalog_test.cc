/*
 * Checks the catalogues of report texts, one per language, against a table of expected keys
 * written out here. The table yields two lists, the keys as a whole and those marked as looked up,
 * and the tests hold both the raw JSON files and the maps from Translate against them. The raw
 * files are read as well because a map keeps neither file order nor repeated keys. Further tests
 * cover the texts themselves: placeholders, deployment values, blanks, fixed wordings and date
 * layouts. The shared tables are constant and each test fetches its own catalogues, so the tests
 * may run in any order.
 */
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

// Every key of the catalogues, in the order the files keep them, and whether the report code
// looks it up (the report pages, the plain-text report, the quick answer, the verification
// report and the row labels of the report records).
struct CatalogKey {
  // The full key as it stands in the JSON files. An ending such as "[0]" is part of the name, not
  // an index into an array.
  const char* name;
  // Decides only whether the key enters kLookedUpKeys. Order, count and placeholders are checked
  // for the key either way.
  bool looked_up;
};
// Names for the two values of looked_up, so that a table row does not end in a bare true or false.
constexpr bool kLookedUp = true;
constexpr bool kFileOnly = false;
// The order of the rows matters, as the list is compared element by element with each file. A new
// key has to go to the same place here and in every language file, and the total asserted in
// EveryFileHoldsExactlyTheKeysInTheirOrder has to rise with it.
const std::vector<CatalogKey> kCatalogKeys = {
    // General (5)
    {"General.Comment", kFileOnly},
    {"General.Yes", kFileOnly},
    {"General.No", kFileOnly},
    {"General.Todo", kFileOnly},
    {"General.Responsibility", kLookedUp},
    // Clipboard (11)
    {"Clipboard.Post", kLookedUp},
    {"Clipboard.Parameter.Legend", kLookedUp},
    {"Clipboard.Parameter.Legend.Post", kLookedUp},
    {"Clipboard.Parameter.Legend.Predicteds", kLookedUp},
    {"Clipboard.A", kLookedUp},
    {"Clipboard.B", kLookedUp},
    {"Clipboard.C", kLookedUp},
    {"Clipboard.D", kLookedUp},
    {"Clipboard.E", kLookedUp},
    {"Clipboard.U", kLookedUp},
    {"Clipboard.F", kLookedUp},
    // Color (4)
    {"Color.Green", kLookedUp},
    {"Color.Yellow", kLookedUp},
    {"Color.Orange", kLookedUp},
    {"Color.Red", kLookedUp},
    // Interpretation (80)
    {"Interpretation.Action", kLookedUp},
    {"Interpretation.Error", kFileOnly},
    {"Interpretation.Error.Tag.1", kFileOnly},
    {"Interpretation.Error.Tag.2", kFileOnly},
    {"Interpretation.Scope.Prefix", kFileOnly},
    {"Interpretation.Scope.Color", kFileOnly},
    {"Interpretation.Scope.Postfix", kFileOnly},
    {"Interpretation.Legend.Acronyms", kFileOnly},
    {"Interpretation.Indications.Efl", kFileOnly},
    {"Interpretation.Suggests", kFileOnly},
    {"Interpretation.Obstruction", kFileOnly},
    {"Interpretation.Restriction", kFileOnly},
    {"Interpretation.Severity", kLookedUp},
    {"Interpretation.Reversibility", kFileOnly},
    {"Interpretation.BdResponse", kLookedUp},
    {"Interpretation.Deviations", kFileOnly},
    {"Interpretation.Limitations", kFileOnly},
    {"Interpretation.Fot", kLookedUp},
    {"Interpretation.Spiro", kLookedUp},
    {"Interpretation.NoSeverity", kFileOnly},
    {"Interpretation.None", kFileOnly},
    {"Interpretation.NotDone", kFileOnly},
    {"Interpretation.NotUsed", kFileOnly},
    {"Interpretation.OverRuledBy.Fot", kFileOnly},
    {"Interpretation.OverRuledBy.Spiro", kFileOnly},
    {"Interpretation.ImageCaption.N", kLookedUp},
    {"Interpretation.ImageCaption.NR", kLookedUp},
    {"Interpretation.ImageCaption.NRS", kLookedUp},
    {"Interpretation.ImageCaption.A", kLookedUp},
    {"Interpretation.ImageCaption.O", kLookedUp},
    {"Interpretation.ImageCaption.CO", kLookedUp},
    {"Interpretation.ImageCaption.PO", kLookedUp},
    {"Interpretation.ImageCaption.PCO", kLookedUp},
    {"Interpretation.ImageCaption.R", kLookedUp},
    {"Interpretation.ImageCaption.PL", kLookedUp},
    {"Interpretation.ImageCaption.OR", kLookedUp},
    {"Interpretation.SeverityMap[0]", kLookedUp},
    {"Interpretation.SeverityMap[1]", kLookedUp},
    {"Interpretation.SeverityMap[2]", kLookedUp},
    {"Interpretation.SeverityMap[3]", kLookedUp},
    {"Interpretation.SeverityProveMap.NOM[0]", kLookedUp},
    {"Interpretation.SeverityProveMap.NOM[1]", kLookedUp},
    {"Interpretation.SeverityProveMap.NOM[2]", kLookedUp},
    {"Interpretation.SeverityProveMap.NOM[3]", kLookedUp},
    {"Interpretation.SeverityProveMap.GEN[0]", kLookedUp},
    {"Interpretation.SeverityProveMap.GEN[1]", kLookedUp},
    {"Interpretation.SeverityProveMap.GEN[2]", kLookedUp},
    {"Interpretation.SeverityProveMap.GEN[3]", kLookedUp},
    {"Interpretation.SeverityProveMap.ACC[0]", kLookedUp},
    {"Interpretation.SeverityProveMap.ACC[1]", kLookedUp},
    {"Interpretation.SeverityProveMap.ACC[2]", kLookedUp},
    {"Interpretation.SeverityProveMap.ACC[3]", kLookedUp},
    {"Interpretation.SeverityProveMap.QAL[0]", kLookedUp},
    {"Interpretation.SeverityProveMap.QAL[1]", kLookedUp},
    {"Interpretation.SeverityProveMap.QAL[2]", kLookedUp},
    {"Interpretation.SeverityProveMap.QAL[3]", kLookedUp},
    {"Interpretation.ReversibilityMap.Reversible.NOM", kLookedUp},
    {"Interpretation.ReversibilityMap.Reversible.GEN", kLookedUp},
    {"Interpretation.ReversibilityMap.Reversible.ACC", kLookedUp},
    {"Interpretation.ReversibilityMap.Irreversible.NOM", kLookedUp},
    {"Interpretation.ReversibilityMap.Irreversible.GEN", kLookedUp},
    {"Interpretation.ReversibilityMap.Irreversible.ACC", kLookedUp},
    {"Interpretation.Reversible", kLookedUp},
    {"Interpretation.Irreversible", kFileOnly},
    {"Interpretation.Positive", kLookedUp},
    {"Interpretation.Negative", kLookedUp},
    {"Interpretation.BdResponse.Positive", kLookedUp},
    {"Interpretation.BdResponse.Negative", kLookedUp},
    {"Interpretation.SmokingHistory", kLookedUp},
    {"Interpretation.Possibly", kFileOnly},
    {"Interpretation.Possible", kFileOnly},
    {"Interpretation.Improvement.Short", kFileOnly},
    {"Interpretation.ONLY_ONE_EFFORT", kFileOnly},
    {"Interpretation.NO_SUITABLE_DATA_CONCLUSION", kFileOnly},
    {"Interpretation.NO_QUALITY_DATA_CONCLUSION", kFileOnly},
    {"Interpretation.NO_SUITABLE_DATA_ACTION", kFileOnly},
    {"Interpretation.NoReference.Spiro", kLookedUp},
    {"Interpretation.NoReference.Spiro.Height", kLookedUp},
    {"Interpretation.NoReference.Fot", kLookedUp},
    {"Interpretation.NoReference.Action", kLookedUp},
    {"Interpretation.NotInterpreted.Spiro.Child", kLookedUp},
    {"Interpretation.NotInterpreted.Spiro", kLookedUp},
    {"Interpretation.NotInterpreted.Fot", kLookedUp},
    {"Interpretation.NotInterpreted.Spiro.FotBd", kLookedUp},
    {"Interpretation.NotInterpreted.Spiro.FotQuestionable", kLookedUp},
    {"Interpretation.NotInterpreted.Spiro.NoPre", kLookedUp},
    {"Interpretation.NotInterpreted.Fot.NoPre", kLookedUp},
    {"Interpretation.NotInterpreted.Spiro.PreUnusable", kLookedUp},
    {"Interpretation.NotInterpreted.Fot.PreUnusable", kLookedUp},
    {"Interpretation.PreservedRatio.Spiro", kLookedUp},
    {"Interpretation.BdResponse.FotPositiveSpiroNegative", kLookedUp},
    {"Interpretation.BdResponse.FotNegativeSpiroPositive", kLookedUp},
    {"Quick.Questionable", kLookedUp},
    // DateTimes (5)
    {"DateTimes.DateOnly", kLookedUp},
    {"DateTimes.MonthAndDay", kLookedUp},
    {"DateTimes.HourAndMinute", kLookedUp},
    {"DateTimes.Date", kLookedUp},
    {"DateTimes.Time", kLookedUp},
    // Information (1)
    {"Information.TRIALS_SEQUENCE_FOR_GRAPH", kFileOnly},
    // Warnings (6)
    {"Warnings.TOO_MANY_TRIALS_FOR_LIST_USABLE_ONLY", kFileOnly},
    {"Warnings.TOO_MANY_TRIALS_FOR_LIST_BEST_ONLY", kFileOnly},
    {"Warnings.TOO_MANY_TRIALS_FOR_LIST", kFileOnly},
    {"Warnings.TOO_MANY_TRIALS_FOR_GRAPH", kFileOnly},
    {"Warnings.SOME_DATA_NOT_DISPLAYED", kFileOnly},
    {"Warnings.DATA_NOT_DISPLAYED_BECAUSE_LIMITS_EXCEEDED", kLookedUp},
    // Pages (16)
    {"Pages.Titles.Lufu", kLookedUp},
    {"Pages.Titles.Lufu.Result", kFileOnly},
    {"Pages.Titles.Fot", kFileOnly},
    {"Pages.Titles.Spiro", kFileOnly},
    {"Pages.Headers.Sections.Patient", kFileOnly},
    {"Pages.Headers.Sections.Result", kLookedUp},
    {"Pages.Headers.Sections.Result.QualityWarning", kLookedUp},
    {"Pages.Headers.Sections.Fot", kLookedUp},
    {"Pages.Headers.Sections.Fot.Details", kLookedUp},
    {"Pages.Headers.Sections.Spiro", kLookedUp},
    {"Pages.Headers.Sections.Spiro.Details", kLookedUp},
    {"Pages.Headers.Sections.Spiro.Trials", kFileOnly},
    {"Pages.Headers.Sections.Quality", kFileOnly},
    {"Pages.Headers.Sections.Sres", kFileOnly},
    {"Pages.Headers.Sections.Questionnaire", kFileOnly},
    {"Pages.Page", kFileOnly},
    // Patient (15)
    {"Patient.Age", kLookedUp},
    {"Patient.Gender", kLookedUp},
    {"Patient.Ethnicity", kLookedUp},
    {"Patient.Height", kLookedUp},
    {"Patient.Weight", kLookedUp},
    {"Patient.BMI", kLookedUp},
    {"Patient.BMI.SubTitel", kLookedUp},
    {"Patient.Genders.Female", kLookedUp},
    {"Patient.Genders.Male", kLookedUp},
    {"Patient.Genders.Other", kLookedUp},
    {"Patient.Ethnicities.CAUC", kLookedUp},
    {"Patient.Ethnicities.AFR_AM", kLookedUp},
    {"Patient.Ethnicities.NE_ASIA", kLookedUp},
    {"Patient.Ethnicities.SE_ASIA", kLookedUp},
    {"Patient.Ethnicities.OTHER", kLookedUp},
    // Quick (13)
    {"Quick.A", kLookedUp},
    {"Quick.B", kLookedUp},
    {"Quick.C", kLookedUp},
    {"Quick.D", kLookedUp},
    {"Quick.E", kLookedUp},
    {"Quick.U", kLookedUp},
    {"Quick.U.Moore", kLookedUp},
    {"Quick.F", kLookedUp},
    {"Quick.Repeat.Must", kLookedUp},
    {"Quick.Repeat.Moore", kLookedUp},
    {"Quick.Repeat.Shall", kLookedUp},
    {"Quick.Repeat.Should", kLookedUp},
    {"Quick.Repeat.May", kLookedUp},
    // Tables (34)
    {"Tables.Pred.1", kLookedUp},
    {"Tables.Pred.2", kFileOnly},
    {"Tables.Pred.Short", kFileOnly},
    {"Tables.Pred.Long", kLookedUp},
    {"Tables.Ln", kLookedUp},
    {"Tables.Ln.Long", kLookedUp},
    {"Tables.Uln", kLookedUp},
    {"Tables.Uln.Long", kFileOnly},
    {"Tables.Lln", kLookedUp},
    {"Tables.Lln.Long", kFileOnly},
    {"Tables.Pre", kLookedUp},
    {"Tables.Post", kLookedUp},
    {"Tables.PercentPred.1", kFileOnly},
    {"Tables.PercentPred.2", kFileOnly},
    {"Tables.Pred.Acc", kLookedUp},
    {"Tables.PercentPrePost.1", kLookedUp},
    {"Tables.PercentPrePost.2", kLookedUp},
    {"Tables.PercentPrePost.3", kLookedUp},
    {"Tables.Zscore.1", kLookedUp},
    {"Tables.Zscore.2", kLookedUp},
    {"Tables.Blocking", kLookedUp},
    {"Tables.Coughing", kLookedUp},
    {"Tables.Quality", kLookedUp},
    {"Tables.Range.Volume", kLookedUp},
    {"Tables.Range.Flow", kLookedUp},
    {"Tables.Resistance", kLookedUp},
    {"Tables.Mean", kFileOnly},
    {"Tables.Grading", kLookedUp},
    {"Tables.Acronyms", kFileOnly},
    {"Tables.Fot.Blue", kLookedUp},
    {"Tables.Fot.Reduced", kLookedUp},
    {"Tables.Spiro.Blue", kLookedUp},
    {"Tables.Spiro.Reduced", kLookedUp},
    {"Tables.NoAXAgeBelow18", kFileOnly},
    // Axes (5)
    {"Axes.Seconds.Long", kLookedUp},
    {"Axes.Liters.Long", kLookedUp},
    {"Axes.LitersPerSecond.Long", kLookedUp},
    {"Axes.Resistance.Long", kLookedUp},
    {"Axes.Frequency.Long", kLookedUp},
    // Graphs (3)
    {"Graphs.Rf.Resistance", kLookedUp},
    {"Graphs.Rf.Reactance", kLookedUp},
    {"Graphs.Rf.Values", kFileOnly},
    // Quality (13)
    {"Quality.Pre.Excellent", kFileOnly},
    {"Quality.Pre.Acceptable", kFileOnly},
    {"Quality.Pre.BorderlineAcceptable", kFileOnly},
    {"Quality.Pre.Unacceptable", kFileOnly},
    {"Quality.Post.Excellent", kFileOnly},
    {"Quality.Post.Acceptable", kFileOnly},
    {"Quality.Post.BorderlineAcceptable", kFileOnly},
    {"Quality.Post.Unacceptable", kFileOnly},
    {"Quality.NoUsableData", kLookedUp},
    {"Quality.NoUsableData.NotEnoughStrokes", kLookedUp},
    {"Quality.NoUsableData.FlowRangeExceeded", kFileOnly},
    {"Quality.NoUsableData.NormalPef", kLookedUp},
    {"Quality.NoUsableData.AbnormalPef", kLookedUp},
    // Details (5)
    {"Details.Fot.Footnote.1", kFileOnly},
    {"Details.Fot.Footnote.2", kFileOnly},
    {"Details.Fot.Footnote.3", kLookedUp},
    {"Details.Spiro.Footnote.1", kFileOnly},
    {"Details.Spiro.Footnote.2", kLookedUp},
    // Legend (23)
    {"Legend.General.ReportId", kLookedUp},
    {"Legend.General.CaseId", kFileOnly},
    {"Legend.General.CalibrationId", kFileOnly},
    {"Legend.General.SerialNumber", kLookedUp},
    {"Legend.General.SystemInformation", kFileOnly},
    {"Legend.General.AmbientTemperaturePressure", kLookedUp},
    {"Legend.Measurement.1", kFileOnly},
    {"Legend.Measurement.2", kFileOnly},
    {"Legend.Measurement.3", kFileOnly},
    {"Legend.Measurement.4", kFileOnly},
    {"Legend.Measurement.5", kFileOnly},
    {"Legend.Measurement.6", kFileOnly},
    {"Legend.Measurement.7", kLookedUp},
    {"Legend.Measurement.AccompanyingInformation.Link", kFileOnly},
    {"Legend.Measurement.AccompanyingInformation.Text", kFileOnly},
    {"Legend.Measurement.ExpertOpinion.Link", kFileOnly},
    {"Legend.Measurement.ExpertOpinion.Text", kFileOnly},
    {"Legend.Grading.A", kLookedUp},
    {"Legend.Grading.B", kLookedUp},
    {"Legend.Grading.CD", kLookedUp},
    {"Legend.Grading.E", kLookedUp},
    {"Legend.Grading.U", kLookedUp},
    {"Legend.Grading.F", kLookedUp},
    // Unit (2)
    {"Unit.CELCIUS", kLookedUp},
    {"Unit.mbar", kLookedUp},
    // Verification (27)
    {"Verification.Title", kLookedUp},
    {"Verification.Body.Fot", kLookedUp},
    {"Verification.Body.Spiro", kLookedUp},
    {"Verification.Body.Fot.Date", kFileOnly},
    {"Verification.Body.Fot.Body.1", kLookedUp},
    {"Verification.Body.Fot.Body.2", kFileOnly},
    {"Verification.Body.Fot.Body.3", kLookedUp},
    {"Verification.Body.Fot.Body.4", kLookedUp},
    {"Verification.Body.Fot.Body.5", kFileOnly},
    {"Verification.Body.Fot.Body.6", kFileOnly},
    {"Verification.Body.Fot.Body.7", kFileOnly},
    {"Verification.Body.Fot.Body.8", kFileOnly},
    {"Verification.Body.SpiroDate", kFileOnly},
    {"Verification.Body.SpiroBody.1", kLookedUp},
    {"Verification.Body.SpiroBody.2", kLookedUp},
    {"Verification.Body.SpiroBody.3", kLookedUp},
    {"Verification.Body.SpiroBody.4", kLookedUp},
    {"Verification.Body.SpiroBody.5", kFileOnly},
    {"Verification.Body.SpiroBody.6", kFileOnly},
    {"Verification.Body.SpiroBody.7", kFileOnly},
    {"Verification.Body.SpiroBody.8", kFileOnly},
    {"Verification.Conclusion", kLookedUp},
    {"Verification.Conclusion.Passed", kLookedUp},
    {"Verification.Conclusion.Failed.Fot", kLookedUp},
    {"Verification.Conclusion.Failed.Spiro", kLookedUp},
    {"Verification.Conclusion.Failed.Action", kLookedUp},
    {"Verification.Footer.Ambient", kFileOnly},
};

// Copies the names out of the table in table order. With false each row passes; with true only the
// rows marked kLookedUp do, so "General.Yes" is dropped and "General.Responsibility" stays.
std::vector<std::string> keyNames(bool only_looked_up) {
  std::vector<std::string> names;
  for (const CatalogKey& k : kCatalogKeys) {
    if (k.looked_up || !only_looked_up) names.emplace_back(k.name);
  }
  return names;
}
// Both lists are filled during static initialisation, which within one source file runs in the
// order of definition. They must stay below kCatalogKeys, or keyNames would read a vector that is
// not constructed yet.
const std::vector<std::string> kKeys = keyNames(false);
const std::vector<std::string> kLookedUpKeys = keyNames(true);

// The Chinese catalogue alone holds this warning; nothing looks it up.
constexpr const char* kChineseOnlyKey = "Quick.Temperature.Range.Exceeded";

// One locale per catalogue; the last field is the file stem.
const std::vector<std::string> kLanguages = {"en-us", "en-gb", "de-de", "nl-nl", "zh-cn"};

// The keys of a catalogue file in file order (duplicates kept, so a repeated key shows).
std::vector<std::string> fileKeys(const std::string& language) {
  // The locale is the file stem, so "de-de" reads "report_catalog/de-de.json". The file is parsed
  // here directly rather than through Translate, since a map could show neither the order of the
  // keys nor a repeated one.
  auto text = EmbeddedFile("report_catalog/" + language + ".json");
  // EXPECT with a return of its own, because the ASSERT macros return without a value and so do
  // not compile in a function that returns a vector. The empty list handed back then also fails
  // the comparison in the caller.
  EXPECT_TRUE(text.has_value()) << language;
  if (!text) return {};
  auto doc = json::Document::Parse(*text);
  // The message is asked for only when parsing failed; a good document contributes an empty
  // string.
  EXPECT_TRUE(doc.ok()) << language << ": " << (doc.ok() ? "" : doc.message());
  if (!doc.ok()) return {};
  std::vector<std::string> keys;
  Status s = doc->root().ForEachMember([&](std::string_view key, const json::Value& v) {
    // A value that is not a string is reported, yet its key is still collected. The comparison of
    // the key order then stays meaningful and does not report the same fault as a missing key.
    EXPECT_EQ(v.kind(), json::Kind::kString) << language << ": " << key;
    keys.emplace_back(key);
    return Status();
  });
  EXPECT_TRUE(s.ok());
  return keys;
}

// Fetches a text that a test relies on. A key that is absent and a key without a value both count
// as a failure, while a text that is set but empty is returned as it is. TextOf, in contrast,
// answers "" for an absent key without any failure. After a failure the test goes on with an empty
// string, so further keys are still checked.
std::string text(const TextCatalog& catalog, const std::string& key) {
  auto it = catalog.find(key);
  if (it == catalog.end() || !it->second) {
    ADD_FAILURE() << "no text for " << key;
    return std::string();
  }
  return *it->second;
}

// Compares file and table as whole lists, so a missing, added, repeated or moved key fails in the
// language concerned.
TEST(CatalogKeysTest, EveryFileHoldsExactlyTheKeysInTheirOrder) {
  // The total is written out as a second check on the table: a key removed from the table and from
  // all files alike would otherwise go unnoticed.
  ASSERT_EQ(kKeys.size(), 281u);
  // A set drops duplicates, so equal sizes prove that no key stands in the table twice.
  ASSERT_EQ(std::set<std::string>(kKeys.begin(), kKeys.end()).size(), kKeys.size());
  for (const auto& language : kLanguages) {
    std::vector<std::string> expected = kKeys;
    if (language == "zh-cn") {
      // The Chinese file has its additional key directly after "Quick.Repeat.May", which makes 282
      // keys instead of 281. The search relies on that key being in the table: were it renamed
      // there, find would return the end and at + 1 would be invalid.
      auto at = std::find(expected.begin(), expected.end(), "Quick.Repeat.May");
      expected.insert(at + 1, kChineseOnlyKey);
    }
    EXPECT_EQ(fileKeys(language), expected) << language;
    // The loaded map must have as many entries as the file has keys, so loading neither drops nor
    // adds one.
    EXPECT_EQ(Translate(ReportLocale(language)).size(), expected.size()) << language;
  }
}

// Presence in the map is not enough here, the optional must also hold a value. An empty string
// passes; which texts may be empty is settled in
// EveryTextIsSetAndNoneHasStrayBlanksOrControlCharacters.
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
// prefix completed at run time and is covered by the keys marked kLookedUp.
TEST(CatalogKeysTest, EveryKeyLiteralOfTheRendererExists) {
  // The sources are read from the source tree while the test runs, so the path compiled in as
  // PYRA_SOURCE_DIR must exist on the machine that runs it. Without the renderer's directory the
  // test is skipped, not failed.
  const std::filesystem::path render = std::filesystem::path(PYRA_SOURCE_DIR) / "src" / "render";
  if (!std::filesystem::exists(render)) GTEST_SKIP() << "no renderer sources yet";
  // A family is the part of a key before its first dot, "Quick" for "Quick.Repeat.May". It serves
  // below to tell catalogue keys from other dotted literals.
  std::set<std::string> families;
  for (const auto& key : kKeys) families.insert(key.substr(0, key.find('.')));
  // Matches a whole quoted literal: a capital letter, further letters, a dot, then letters,
  // digits, "_", "." or brackets up to the closing quote. Group 1 is the literal without its
  // quotes. A literal with a blank, a slash or a hyphen does not match.
  const std::regex literal("\"([A-Z][A-Za-z]*\\.[A-Za-z0-9_.\\[\\]]*)\"");
  // Loaded once before the scan, not again for each literal. The order is that of kLanguages, so
  // the same index gives the catalogue and its name in the check below.
  const std::vector<TextCatalog> catalogs = [] {
    std::vector<TextCatalog> out;
    for (const auto& language : kLanguages) out.push_back(Translate(ReportLocale(language)));
    return out;
  }();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(render)) {
    const auto ext = entry.path().extension();
    // Only C++ sources and headers are scanned; directories and other files drop out here by their
    // extension.
    if (ext != ".cc" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream source;
    source << in.rdbuf();
    // The regex iterators point into this string, so it has to be a named variable that lives as
    // long as the loop over the matches. The scan works on plain text and therefore also sees
    // literals inside comments.
    const std::string code = source.str();
    for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it) {
      const std::string key = (*it)[1];
      // A literal whose first part is no family is taken for something other than a key, such as a
      // file name, and passed over.
      if (!families.count(key.substr(0, key.find('.')))) continue;
      // The pattern demands at least a letter and a dot, so key is not empty and back() is valid.
      if (key.back() == '.' || key.back() == '[') continue;
      // rfind with position 0 tests whether k begins with the given string.
      // "Interpretation.SeverityMap" counts as a prefix because "Interpretation.SeverityMap[0]"
      // exists. The added "[" or "." makes the match end at a part of the key, so
      // "Interpretation.Sever" is no prefix and gets reported as missing.
      const bool prefix = std::any_of(kKeys.begin(), kKeys.end(), [&](const std::string& k) {
        return k.rfind(key + "[", 0) == 0 || k.rfind(key + ".", 0) == 0;
      });
      // Some names are both a key and the beginning of others, such as "Interpretation.BdResponse"
      // beside "Interpretation.BdResponse.Positive". Those are still checked in each language;
      // only a prefix that is no key itself is skipped. The first catalogue, en-us, decides.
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
  // Takes a percent sign followed by one digit from 1 to 9, so "%10" would count as "%1".
  std::vector<std::string> out;
  // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
  // text. It also keeps s[i + 1] inside the string.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == '%' && s[i + 1] >= '1' && s[i + 1] <= '9') out.push_back(s.substr(i, 2));
  }
  // Languages may place the same values in a different word order, so "%2 of %1" must equal "%1 of
  // %2". Duplicates are kept: a placeholder used twice in one language and once in another still
  // differs.
  std::sort(out.begin(), out.end());
  return out;
}

// The American English texts are the reference. A placeholder that a translation lacks, adds or
// repeats shows up as a difference between the sorted lists.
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
  // Agreement alone would also hold if each language had lost the same placeholder, so two
  // reference texts are pinned to the exact list.
  EXPECT_EQ(placeholders(text(reference, "Warnings.TOO_MANY_TRIALS_FOR_LIST_USABLE_ONLY")),
            (std::vector<std::string>{"%1", "%2"}));
  EXPECT_EQ(placeholders(text(reference, "Warnings.TOO_MANY_TRIALS_FOR_LIST_BEST_ONLY")),
            (std::vector<std::string>{"%1", "%2"}));
}

// Checks that loading puts the deployment's values into the texts: the two link texts must equal
// their address exactly, and the three texts with a telephone number must end with it.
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
      // The size test comes first because the subtraction after it is unsigned and would wrap for
      // a text shorter than the number. Being strict, it also demands some wording before the
      // number.
      EXPECT_TRUE(t.size() > phone.size() &&
                  t.compare(t.size() - phone.size(), phone.size(), phone) == 0)
          << language << ": " << key << " does not end with the telephone number: " << t;
    }
    // Goes through the whole catalogue, not only the keys above, so a marker used in some other
    // text must have been replaced as well.
    for (const auto& [key, value] : catalog) {
      for (const char* marker :
           {"{SupportTelephone}", "{AccompanyingInformationUrl}", "{ExpertOpinionUrl}"}) {
        EXPECT_EQ(value->find(marker), std::string::npos) << language << ": " << key;
      }
    }
  }
}

// Looks at whatever Translate returns rather than at kKeys, so the additional Chinese key is
// covered too.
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
      // ASSERT ends the test here, since the next line dereferences the value.
      ASSERT_TRUE(value.has_value());
      const std::string& t = *value;
      // Empty texts leave the loop before front() and back(), which are undefined for an empty
      // string. The set only permits emptiness, for any language; TheFixedTextsStandAsGiven pins
      // where a text really has to be empty.
      if (t.empty()) {
        EXPECT_TRUE(may_be_empty.count(key)) << language << ": " << key << " is empty";
        continue;
      }
      // The smoking sentence is inserted straight after a word, hence its leading blank.
      if (key != "Interpretation.SmokingHistory") {
        EXPECT_NE(t.front(), ' ') << language << ": " << key;
        EXPECT_NE(t.back(), ' ') << language << ": " << key;
      }
      // Applies to the smoking sentence as well, which is exempt only from the check of its two
      // ends.
      EXPECT_EQ(t.find("  "), std::string::npos) << language << ": " << key;
      for (char c : t) {
        // The cast matters where char is signed. The first UTF-8 byte of "ä", 0xC3, would read as
        // -61 and count as a control character; as unsigned char it is 195. A line feed is
        // allowed, while tabs and carriage returns fail.
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20)
            << language << ": " << key << " holds a control character";
      }
    }
  }
}

// Pairs a requested locale with the language of the catalogue that must answer it.
struct LocaleCase {
  const char* locale;
  const char* language;
};

// Apart from the full names, only "en", "de", "nl", "zh", "cn" and "en-uk" lead to a catalogue of
// their own. Other input falls back to en-us: an unknown "fr", an empty string, different case as
// in "de-DE", or a leading blank as in " de", which is not trimmed.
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
    // Only languages listed in kLanguages are loaded, so taking one out of that list does not
    // break this comparison.
    if (std::find(kLanguages.begin(), kLanguages.end(), c.language) != kLanguages.end()) {
      // A short form must give the same texts as the full name, "cn" the same map as "zh-cn", not
      // merely the same language name.
      EXPECT_EQ(Translate(ReportLocale(c.locale)), Translate(ReportLocale(c.language)))
          << '"' << c.locale << '"';
    }
  }
}

// Guards against callers sharing one map. The first copy is changed, thinned out and cleared,
// after which the second copy and fresh calls must still show the untouched texts.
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
    // Looks at the very key that was overwritten, so a change that leaked into later calls is
    // named directly.
    EXPECT_NE(TextOf(Translate(ReportLocale(language)), "General.Yes"), "changed");
  }
}

// TextOf answers "" for an absent key, so its result cannot tell a missing text from an empty one.
// That is why the other tests fetch their texts through text(), which reports the absence.
TEST(TranslateTest, AKeyTheCatalogueLacksHasNoText) {
  for (const auto& language : kLanguages) {
    const TextCatalog catalog = Translate(ReportLocale(language));
    EXPECT_EQ(catalog.count("No.Such.Key"), 0u);
    EXPECT_EQ(TextOf(catalog, "No.Such.Key"), "");
    // The additional key must exist in Chinese and must not slip into any other language.
    EXPECT_EQ(catalog.count(kChineseOnlyKey), language == "zh-cn" ? 1u : 0u) << language;
  }
}

// One text pinned word for word: the language, its key and the exact string expected.
struct GivenText {
  const char* language;
  const char* key;
  const char* text;
};

// Pins texts that the more general tests would let through if they changed, such as the date
// layouts, which the placeholder comparison skips, and the texts that must stay empty.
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
    // Cases of a language that is not in kLanguages are passed over, so the table may hold more
    // languages than the list.
    if (std::find(kLanguages.begin(), kLanguages.end(), c.language) == kLanguages.end()) continue;
    EXPECT_EQ(text(Translate(ReportLocale(c.language)), c.key), c.text)
        << c.language << ": " << c.key;
  }
  for (const auto& language : kLanguages) {
    const TextCatalog catalog = Translate(ReportLocale(language));
    // The adverb of degree has no word for grade 0 in any language.
    EXPECT_EQ(text(catalog, "Interpretation.SeverityProveMap.QAL[0]"), "") << language;
    // Holds in both directions: the subtitle must be empty outside Chinese and must have a text in
    // Chinese.
    EXPECT_EQ(text(catalog, "Patient.BMI.SubTitel").empty(), language != "zh-cn") << language;
    const std::string smoking =
        text(Translate(ReportLocale(language)), "Interpretation.SmokingHistory");
    // Has to stand before front(), which is undefined for an empty string.
    ASSERT_FALSE(smoking.empty());
    // Inserted straight after a word: a leading blank where sentences are separated by one.
    EXPECT_EQ(smoking.front() == ' ', language != "zh-cn") << language;
  }
}

// Runs the layouts through FormatDate, so a layout that matches its pinned text but prints wrongly
// still fails.
TEST(CatalogTextsTest, DateLayoutsPrintEachLanguagesOrder) {
  // Day 4 and month 3 differ and have one digit each, so swapped fields and missing leading zeros
  // both show: 03/04/2025 in en-us, 04/03/2025 in en-gb. The offset of +01:00 shows that the clock
  // time of the stamp itself is printed, 07:05 and not 06:05 as in UTC.
  auto t = ParseRfc3339("2025-03-04T07:05:09+01:00");
  // Must pass before *t is read in the loop below.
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
    // The German and Dutch layouts end in a point, "%d.%m.", which has to survive formatting as in
    // "04.03.".
    EXPECT_EQ(FormatDate(text(catalog, "DateTimes.MonthAndDay"), *t), c.month_day) << c.language;
    EXPECT_EQ(FormatDate(text(catalog, "DateTimes.HourAndMinute"), *t), c.time) << c.language;
  }
}

}  // namespace
}  // namespace pyra::report
