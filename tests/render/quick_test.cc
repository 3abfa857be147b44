// The quick answer and the clipboard quality line: golden texts in three languages, and the
// grade that decides.
#include "render/quick.h"

#include <gtest/gtest.h>

#include "render/texts.h"

namespace pyra::render {
namespace {

// Builds quality records by hand and checks the strings that quickAnswer and
// verificationQuickAnswer make of them. Measurement records go through quickAnswer, which returns
// a quick text and a clipboard line; verification records go through verificationQuickAnswer,
// which may return nothing. The first and last tests compare with literal wording in three
// languages, while the middle one looks its expected sentences up by catalogue key, so it pins the
// choice of sentence and not the wording. The helper fills the record by position, leaves the
// third field empty, and defaults to a processable record with a count of 3.
report::QuickResponse record(std::string type, std::vector<std::string> statement,
                             std::string grades, bool processable = true, int64_t count = 3) {
  return report::QuickResponse{std::move(type),   std::move(statement), "",
                               std::move(grades), processable,          count};
}

// Pins the whole string, spaces and line breaks included. The head joins the statements with
// spaces and keeps a space before its line break, so {"FEV1: A", "FVC: F"} reads "FEV1: A FVC: F
// \n". A verdict follows, then a repeat sentence, which grade A does without. The clipboard line
// starts with a line break when there is a grade to report.
TEST(QuickAnswerTest, GoldenTexts) {
  struct Case {
    const char* locale;
    report::QuickResponse quick;
    const char* text;
    const char* clipboard;
  };
  const Case cases[] = {
      {"en-us", record("Fot", {"B"}, "B"),
       "Quality Oscillometry - B \nThe results are reliable and may be used for clinical "
       "decisions.\n"
       "The test may be repeated to improve the quality.",
       "\nQuality grade B: repeatable trials; the results are reliable."},
      {"de-de", record("Fot", {"B"}, "B"),
       "Qualität Oszillometrie - B \nDie Ergebnisse sind zuverlässig und für klinische "
       "Entscheidungen "
       "verwendbar.\nDie Messung kann zur Verbesserung der Qualität wiederholt werden.",
       "\nQualitätsstufe B: reproduzierbare Versuche; die Ergebnisse sind zuverlässig."},
      {"zh-cn", record("Fot", {"B"}, "B"),
       "质量 强迫振荡 - B \n结果可靠，可用于临床决策。\n可重复测试以提高质量。",
       "\n质量等级 B：试验重复性好，结果可靠。"},
      {"en-us", record("Spiro", {"FEV1: A", "FVC: F"}, "AF"),
       "Quality Spirometry - FEV1: A FVC: F \nNo usable trial; the results must not be used for "
       "clinical "
       "decisions.\nThe test must be repeated.",
       "\nQuality grade F: no usable trial; the results cannot be interpreted."},
      {"de-de", record("Spiro", {"FEV1: A", "FVC: A"}, "AA"),
       "Qualität Spirometrie - FEV1: A FVC: A \nDie Ergebnisse sind sehr zuverlässig und für "
       "klinische "
       "Entscheidungen verwendbar.",
       "\nQualitätsstufe A: reproduzierbare Versuche; die Ergebnisse sind sehr zuverlässig."},
      {"zh-cn", record("Spiro", {"FEV1: U"}, "U", true, 1),
       "质量 肺量计 - FEV1: U "
       "\n仅有一次可用的测试；用于临床决策时需格外谨慎。\n需要更多次测试：请重复测试。",
       "\n质量等级 U：仅有可用试验，无可接受的试验，解读结果需格外谨慎。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.quick.Grades);
    const QuickAnswer got = quickAnswer(c.quick, report::Translate(report::ReportLocale(c.locale)));
    EXPECT_EQ(got.quick, c.text);
    EXPECT_EQ(got.clipboard, c.clipboard);
  }
}

// Grades holds one letter per graded item, and the worst one picks both the quick sentence and the
// clipboard line: "AE" reads as E and "BD" as D. Expected texts come from the same catalogue that
// is passed to quickAnswer, so rewording a sentence does not break these cases.
TEST(QuickAnswerTest, TheWorstGradeDecides) {
  const report::TextCatalog t = report::Translate(report::ReportLocale("en-us"));
  // The trailing space belongs to the head itself: it is there even when no sentence follows, as
  // in the cases without a known letter.
  auto head = [&](const std::string& s) { return "Quality Oscillometry - " + s + " "; };
  struct Case {
    report::QuickResponse quick;
    std::string text, clipboard;
  };
  // The head shows the statements while the sentences follow Grades, so {"E"} with "AE" prints
  // only E in the head. The count matters for U: with 1 the "Moore" pair of sentences is chosen,
  // with 2 the plain U sentence and "Shall". E also gets "Shall", D and C get "Should", and A gets
  // no repeat sentence.
  const Case cases[] = {
      {record("Fot", {"U"}, "U", true, 1),
       head("U") + "\n" + T(t, "Quick.U.Moore") + "\n" + T(t, "Quick.Repeat.Moore"),
       "\n" + T(t, "Clipboard.U")},
      {record("Fot", {"U"}, "U", true, 2),
       head("U") + "\n" + T(t, "Quick.U") + "\n" + T(t, "Quick.Repeat.Shall"),
       "\n" + T(t, "Clipboard.U")},
      {record("Fot", {"E"}, "AE"),
       head("E") + "\n" + T(t, "Quick.E") + "\n" + T(t, "Quick.Repeat.Shall"),
       "\n" + T(t, "Clipboard.E")},
      {record("Fot", {"D"}, "BD"),
       head("D") + "\n" + T(t, "Quick.D") + "\n" + T(t, "Quick.Repeat.Should"),
       "\n" + T(t, "Clipboard.D")},
      {record("Fot", {"C"}, "C"),
       head("C") + "\n" + T(t, "Quick.C") + "\n" + T(t, "Quick.Repeat.Should"),
       "\n" + T(t, "Clipboard.C")},
      {record("Fot", {"A"}, "A"), head("A") + "\n" + T(t, "Quick.A"), "\n" + T(t, "Clipboard.A")},
      // grades without any known letter: the head alone and no quality line
      {record("Fot", {"x"}, ""), head("x"), ""},
      {record("Fot", {"x"}, "P"), head("x"), ""},
      // not processable: no repeat sentence
      {record("Fot", {"A"}, "A", false), T(t, "Quality.NoUsableData"),
       T(t, "Quality.NoUsableData")},
      // no statements or no type: as no record at all
      {record("Fot", {}, "A"), T(t, "Quality.NoUsableData") + "\n" + T(t, "Quick.Repeat.Must"),
       T(t, "Quality.NoUsableData")},
      {record("", {"A"}, "A"), T(t, "Quality.NoUsableData") + "\n" + T(t, "Quick.Repeat.Must"),
       T(t, "Quality.NoUsableData")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const QuickAnswer got = quickAnswer(c.quick, t);
    EXPECT_EQ(got.quick, c.text);
    EXPECT_EQ(got.clipboard, c.clipboard);
  }
  // An absent record must give the same two strings as one without statements or type: the no-data
  // sentence plus the "Must" repeat. The clipboard then holds the sentence without a leading line
  // break.
  const QuickAnswer none = quickAnswer(std::nullopt, t);
  EXPECT_EQ(none.quick, T(t, "Quality.NoUsableData") + "\n" + T(t, "Quick.Repeat.Must"));
  EXPECT_EQ(none.clipboard, T(t, "Quality.NoUsableData"));
}

// Here the letter is a verdict: P reads as passed, and F as not passed plus the advice to repeat.
// A record that is not processable gives the stroke message instead, even though its letter is F.
// An empty statement still adds its separator, hence two spaces after the colon for {""} and one
// for {}.
TEST(QuickAnswerTest, VerificationVerdicts) {
  struct Case {
    const char* locale;
    std::optional<report::QuickResponse> quick;
    std::optional<std::string> text;
  };
  // Unlike quickAnswer, a missing record or an empty type yields no text at all here, not a
  // no-data sentence.
  const Case cases[] = {
      {"en-us", record("Fot", {}, "P"), "FOT verification: Passed"},
      {"en-us", record("Spiro", {""}, "P"), "Spirometry verification:  Passed"},
      {"de-de", record("Fot", {}, "F"),
       "FOT-Prüfung: Nicht bestanden\nWiederholen Sie die Prüfung. Schlägt sie erneut fehl, "
       "verwenden Sie "
       "das Gerät nicht für Messungen und wenden Sie sich an den Service."},
      {"zh-cn", record("Spiro", {""}, "F"),
       "肺量计核查:  未通过\n请重复核查。如再次未通过，请勿使用该设备进行测量，并联系服务部门。"},
      {"en-us", record("Spiro", {""}, "F", false),
       "Too few syringe strokes: at least six inspiratory and six expiratory strokes are needed."},
      {"en-us", record("", {}, "P"), std::nullopt},
      {"en-us", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("none"));
    // Compares optionals, so an expected nullopt is not met by an empty string.
    EXPECT_EQ(verificationQuickAnswer(c.quick, report::Translate(report::ReportLocale(c.locale))),
              c.text);
  }
}

}  // namespace
}  // namespace pyra::render
