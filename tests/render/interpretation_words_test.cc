// The words of the interpretation section: the conclusion with its severity,
// reversibility and bronchodilator words, the recommendation and the quality note, and the
// words beside the pictograms, from the real catalogues.
#include "render/interpretation/words.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "model/visit.h"
#include "report/catalog/catalog.h"
#include "report/interpretation/interpretation.h"

namespace pyra::render::interpretation {
namespace {

using report::PhysiologicalInterpretation;

std::optional<report::PISeverity> grade(int64_t g) {
  if (g < 0) return std::nullopt;
  report::PISeverity s;
  s.Grade = g;
  return s;
}

// An interpretation with the given conclusion sentences and grades (-1: absent).
PhysiologicalInterpretation interpretation(std::vector<std::string> sentences, int64_t pre_fot,
                                           int64_t pre_spiro, int64_t post_fot, int64_t post_spiro,
                                           std::optional<bool> bd = std::nullopt) {
  PhysiologicalInterpretation pi;
  for (std::string& s : sentences) pi.Conclusion.Interpretation.push_back({std::move(s)});
  pi.Severity.Pre.Fot = grade(pre_fot);
  pi.Severity.Pre.Spiro = grade(pre_spiro);
  pi.Severity.Post.Fot = grade(post_fot);
  pi.Severity.Post.Spiro = grade(post_spiro);
  pi.BdResponse = bd;
  return pi;
}

const report::ReportLocale kUs("en-us");
const report::ReportLocale kZh("zh-cn");

const report::TextCatalog& english() {
  static const report::TextCatalog c = report::Translate(report::ReportLocale("en-us"));
  return c;
}

TEST(InterpretationWords, ConclusionWithSeverityReversibilityAndResponse) {
  const std::string obstruction =
      "Spirometry indicates #SEVERITY.ACC# #REVERSIBILITY.ACC# airway obstruction.";
  struct Case {
    const char* name;
    PhysiologicalInterpretation pi;
    std::string text;
  };
  const Case cases[] = {
      // PRE grade is the larger of the two kinds, POST grade likewise.
      {"FOT 2 and spirometry 1 before, 0 and 1 after: not fully reversible",
       interpretation({obstruction}, 2, 1, 0, 1, false),
       "Spirometry indicates a moderate not fully reversible airway obstruction. The "
       "bronchodilator "
       "response is negative."},
      {"grade 2 before, 0 after: reversible", interpretation({obstruction}, 2, -1, 0, 0, true),
       "Spirometry indicates a moderate reversible airway obstruction. The bronchodilator "
       "response is positive."},
      {"grade 0 before: no reversibility word", interpretation({obstruction}, 0, 0, 2, -1, true),
       "Spirometry indicates an airway obstruction. The bronchodilator response is positive."},
      {"PRE only: neither reversibility nor response sentence",
       interpretation({obstruction}, 3, -1, -1, -1, true),
       "Spirometry indicates a severe airway obstruction."},
      {"no response: no response sentence", interpretation({obstruction}, 1, -1, 1, -1),
       "Spirometry indicates a mild not fully reversible airway obstruction."},
      {"every family and form, each as often as it stands",
       interpretation(
           {"#SEVERITY.NOM#|#SEVERITY.GEN#|#SEVERITY.ACC#|#SEVERITY.QAL#",
            "#REVERSIBILITY.NOM#|#REVERSIBILITY.GEN#|#REVERSIBILITY.ACC#|#SEVERITY.QAL#"},
           -1, 3, 1, -1),
       "a severe|a severe|a severe|markedly not fully reversible|not fully reversible|not fully "
       "reversible|markedly"},
      {"sentences joined by one blank, the ends trimmed",
       interpretation({"  First.", "Second.  "}, -1, -1, -1, -1), "First. Second."},
      {"no sentence at all", interpretation({}, 1, -1, 0, -1, true),
       "The bronchodilator response is positive."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conclusionText(english(), c.pi, kUs), c.text) << c.name;
  }
}

// FOT and spirometry sentences side by side: each fills its marks from its own test's grades,
// so the spirometry of a severe FOT is not called severe; a test without a PRE severity takes
// the larger grade of the phase.
TEST(InterpretationWords, EachTestsSentenceTakesItsOwnGrades) {
  const std::string fot =
      "FOT indicates #SEVERITY.ACC# #REVERSIBILITY.ACC# peripheral airway "
      "obstruction.";
  const std::string spiro =
      "Spirometry indicates #SEVERITY.ACC# #REVERSIBILITY.ACC# airway obstruction.";
  auto typed = [&](int64_t pre_fot, int64_t pre_spiro, int64_t post_fot, int64_t post_spiro,
                   std::optional<bool> bd = std::nullopt) {
    PhysiologicalInterpretation pi =
        interpretation({fot, spiro}, pre_fot, pre_spiro, post_fot, post_spiro, bd);
    pi.Conclusion.Interpretation[0].Type = "FOT";
    pi.Conclusion.Interpretation[1].Type = "SPIRO";
    return pi;
  };
  struct Case {
    const char* name;
    PhysiologicalInterpretation pi;
    std::string text;
  };
  const Case cases[] = {
      {"severe FOT, mild spirometry, PRE only", typed(3, 1, -1, -1),
       "FOT indicates a severe peripheral airway obstruction. Spirometry indicates a mild "
       "airway obstruction."},
      {"FOT reversible, spirometry not fully", typed(3, 1, 0, 1, true),
       "FOT indicates a severe reversible peripheral airway obstruction. Spirometry indicates "
       "a mild not fully reversible airway obstruction. The bronchodilator response is "
       "positive."},
      // Without a spirometry POST the spirometry sentence claims no reversibility; the
      // response sentence stands for the visit.
      {"POST of FOT only", typed(2, 1, 2, -1, false),
       "FOT indicates a moderate not fully reversible peripheral airway obstruction. "
       "Spirometry indicates a mild airway obstruction. The bronchodilator response is "
       "negative."},
      {"spirometry without a PRE severity takes the phase's grades", typed(2, -1, 0, -1),
       "FOT indicates a moderate reversible peripheral airway obstruction. Spirometry "
       "indicates a moderate reversible airway obstruction."},
      {"FOT without a PRE severity takes the phase's grades", typed(-1, 1, -1, 1),
       "FOT indicates a mild not fully reversible peripheral airway obstruction. Spirometry "
       "indicates a mild not fully reversible airway obstruction."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conclusionText(english(), c.pi, kUs), c.text) << c.name;
  }
}

TEST(InterpretationWords, EmptyWordsLeaveNoDoubleBlank) {
  struct Case {
    const char* name;
    PhysiologicalInterpretation pi;
    std::string text;
  };
  const Case cases[] = {
      // The grade-0 adverb is empty.
      {"empty adverb between words",
       interpretation({"The pattern is atypical: some readings lie #SEVERITY.QAL# outside the "
                       "normal range."},
                      0, -1, -1, -1),
       "The pattern is atypical: some readings lie outside the normal range."},
      {"empty adverb before a stop", interpretation({"They lie #SEVERITY.QAL#."}, 0, -1, -1, -1),
       "They lie."},
      {"empty words at the start",
       interpretation({"#SEVERITY.QAL# low.", "#SEVERITY.QAL# high."}, 0, -1, -1, -1),
       "low. high."},
      // No PRE severity: the catalogues have no words for it, so none are asked for.
      {"no PRE severity",
       interpretation({"FOT indicates #SEVERITY.ACC# #REVERSIBILITY.ACC# peripheral airway "
                       "obstruction."},
                      -1, -1, 2, -1, false),
       "FOT indicates peripheral airway obstruction."},
      {"a double blank of the data stays as it is",
       interpretation({"Two  blanks #SEVERITY.QAL# here."}, 0, -1, -1, -1), "Two  blanks here."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(conclusionText(english(), c.pi, kUs), c.text) << c.name;
  }
}

TEST(InterpretationWords, ChineseConclusionHasNoBlanksToCollapse) {
  const report::TextCatalog zh = report::Translate(report::ReportLocale("zh-cn"));
  const auto pi =
      interpretation({"肺量计检查提示#SEVERITY.ACC##REVERSIBILITY.ACC#气道阻塞。"}, 2, -1, 0, -1);
  EXPECT_EQ(conclusionText(zh, pi, kZh),
            "肺量计检查提示" + report::TextOf(zh, "Interpretation.SeverityProveMap.ACC[2]") +
                report::TextOf(zh, "Interpretation.ReversibilityMap.Reversible.ACC") +
                "气道阻塞。");
  const auto none =
      interpretation({"肺量计检查提示#SEVERITY.ACC##REVERSIBILITY.ACC#气道阻塞。"}, -1, -1, -1, -1);
  EXPECT_EQ(conclusionText(zh, none, kZh), "肺量计检查提示气道阻塞。");
}

// Chinese sets no blank after its full stop, between two sentences or before the response
// sentence; Latin sentences keep theirs.
TEST(InterpretationWords, SentencesJoinedWithoutABlankAfterTheChineseStop) {
  const report::TextCatalog zh = report::Translate(report::ReportLocale("zh-cn"));
  const auto pi =
      interpretation({"FOT结果正常。", "肺量计检查提示#SEVERITY.ACC#气道阻塞。"}, 0, 2, 0, 1, true);
  EXPECT_EQ(conclusionText(zh, pi, kZh),
            "FOT结果正常。肺量计检查提示" +
                report::TextOf(zh, "Interpretation.SeverityProveMap.ACC[2]") + "气道阻塞。" +
                report::TextOf(zh, "Interpretation.BdResponse.Positive"));
  const auto latin = interpretation({"FOT is normal.", "Spirometry is not."}, 0, 0, -1, -1);
  EXPECT_EQ(conclusionText(english(), latin, kUs), "FOT is normal. Spirometry is not.");
}

// The picture's code comes from the more severe test when both PRE grades exist and differ.
TEST(InterpretationWords, PictureCodeOfTheMoreSevereTest) {
  auto state = [](const char* type, std::optional<std::string> code) {
    report::PIState s;
    s.Type = type;
    s.Code = std::move(code);
    return s;
  };
  struct Case {
    const char* name;
    int64_t pre_fot, pre_spiro;
    std::vector<report::PIState> states;
    std::string code;
  };
  const Case cases[] = {
      {"FOT grade 1, normal spirometry", 1, 0, {state("FOT", "PCO"), state("SPIRO", "N")}, "PCO"},
      {"FOT normal, spirometry grade 2", 0, 2, {state("FOT", "NRS"), state("SPIRO", "O")}, "O"},
      {"last code of the severe test",
       2,
       0,
       {state("FOT", "PCO"), state("FOT", "PO"), state("FOT", std::nullopt), state("SPIRO", "N")},
       "PO"},
      // At equal grades an abnormal finding is drawn over a normal one, whichever came last.
      {"equal grades, normal spirometry: the FOT's",
       1,
       1,
       {state("FOT", "PCO"), state("SPIRO", "N")},
       "PCO"},
      {"equal grades 0, normal spirometry: the FOT's",
       0,
       0,
       {state("FOT", "CO"), state("SPIRO", "N")},
       "CO"},
      {"equal grades, normal FOT: the spirometry's",
       0,
       0,
       {state("FOT", "NRS"), state("SPIRO", "R")},
       "R"},
      {"equal grades, both abnormal: the last code",
       1,
       1,
       {state("FOT", "PCO"), state("SPIRO", "O")},
       "O"},
      {"equal grades, both normal: the last code",
       0,
       0,
       {state("FOT", "NR"), state("SPIRO", "N")},
       "N"},
      {"one test graded: the last code", 2, -1, {state("FOT", "PCO"), state("SPIRO", "N")}, "N"},
      {"the severe test has no code",
       0,
       2,
       {state("FOT", "NR"), state("SPIRO", std::nullopt)},
       "NR"},
      {"no code at all", 0, 2, {state("SPIRO", std::nullopt)}, "A"},
  };
  for (const Case& c : cases) {
    PhysiologicalInterpretation pi = interpretation({}, c.pre_fot, c.pre_spiro, -1, -1);
    pi.States = c.states;
    EXPECT_EQ(pictureCode(pi), c.code) << c.name;
  }
}

TEST(InterpretationWords, GradesOutsideTheCataloguesAskForNoKey) {
  // A grade the catalogues hold no words for would otherwise abort the report.
  const auto pi =
      interpretation({"A #SEVERITY.ACC# finding, #SEVERITY.QAL# so."}, 7, -1, 5, -1, true);
  EXPECT_EQ(conclusionText(english(), pi, kUs),
            "A finding, so. The bronchodilator response is positive.");
  const PictogramWords w = pictogramWords(english(), pi, "CO");
  EXPECT_EQ(w.severity, "");
}

TEST(InterpretationWords, RecommendationSmokingSentenceAndIcon) {
  model::MeasurementOutput smoker, non_smoker;
  smoker.Patient.Smoking.NumberOfYears = 1;
  const std::string action = "Consider FeNO.#SMOKER# Otherwise monitor.";
  EXPECT_EQ(recommendationText(english(), action, &smoker),
            "Consider FeNO. In view of the smoking history, advise smoking cessation. Otherwise "
            "monitor.");
  EXPECT_EQ(recommendationText(english(), action, &non_smoker),
            "Consider FeNO. Otherwise monitor.");
  EXPECT_EQ(recommendationText(english(), action, nullptr), "Consider FeNO. Otherwise monitor.");
  model::VerificationOutput no_patient;
  EXPECT_EQ(recommendationText(english(), action, &no_patient),
            "Consider FeNO. Otherwise monitor.");

  PhysiologicalInterpretation pi;
  pi.Action = "Repeat.";
  EXPECT_EQ(recommendation(english(), pi, nullptr).icon, "NEXT");
  EXPECT_EQ(recommendation(english(), pi, nullptr).text, "Recommendation: Repeat.");
  pi.IsFinalAction = pi.IsWarning = true;  // flags count only with a shown state
  EXPECT_EQ(recommendation(english(), pi, nullptr).icon, "NEXT");
  pi.State = std::make_shared<report::PIState>();
  EXPECT_EQ(recommendation(english(), pi, nullptr).icon, "OK");
  EXPECT_EQ(recommendation(english(), pi, nullptr).text, "Repeat.");
  pi.IsFinalAction = false;
  EXPECT_EQ(recommendation(english(), pi, nullptr).icon, "ATTENTION");
  EXPECT_EQ(recommendation(english(), pi, nullptr).text, "Repeat.");
}

TEST(InterpretationWords, QualityNoteFromTheQuickGrades) {
  auto quick = [](std::vector<std::string> statement, std::string grades, int64_t count) {
    return std::optional<report::QuickResponse>(
        report::QuickResponse{"Spiro", std::move(statement), "", std::move(grades), true, count});
  };
  struct Case {
    const char* name;
    std::optional<report::QuickResponse> quick;
    std::optional<QualityNote> note;
  };
  const Case cases[] = {
      {"F before everything", quick({"FEV1: A", "FVC: F"}, "AF", 3),
       QualityNote{"Quality FEV1: A  FVC: F",
                   "No usable trial; the results must not be used for clinical decisions.",
                   "The test must be repeated."}},
      {"U with one trial", quick({"U"}, "U", 1),
       QualityNote{
           "Quality U",
           "Only one usable effort; use the result for clinical decisions with great caution.",
           "Further efforts are needed: please repeat the test."}},
      {"U with two trials", quick({"U"}, "UE", 2),
       QualityNote{"Quality U",
                   "No acceptable trial, only usable ones; use the results for clinical decisions "
                   "with great caution.",
                   "Repeating the test is strongly recommended."}},
      {"E", quick({"E"}, "E", 3),
       QualityNote{"Quality E",
                   "The results are of low reliability; use them for clinical decisions with great "
                   "caution.",
                   "Repeating the test is strongly recommended."}},
      {"D shows the recommendation", quick({"D"}, "D", 3), std::nullopt},
      {"no quick answer", std::nullopt, std::nullopt},
      {"no statement", quick({}, "F", 3), std::nullopt},
      {"no grades", quick({"F"}, "", 3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto note = qualityNote(english(), c.quick);
    ASSERT_EQ(note.has_value(), c.note.has_value());
    if (!note) continue;
    EXPECT_EQ(note->heading, c.note->heading);
    EXPECT_EQ(note->first, c.note->first);
    EXPECT_EQ(note->second, c.note->second);
  }
}

// The band shows when the worst grade present is E, F or U; the range keeps only its first
// and last letters, so "A-F" may hide an E too.
TEST(InterpretationWords, LowQualityBandWhenTheWorstGradeIsEFOrU) {
  for (const char* range : {"E", "F", "U", "A-E", "A-F", "B-F", "E-F", "A-U", "F-U", "E-U"}) {
    EXPECT_TRUE(lowQuality(range)) << range;
  }
  for (const char* range : {"", "A", "D", "A-B", "A-D", "C-D"}) {
    EXPECT_FALSE(lowQuality(range)) << range;
  }
}

TEST(InterpretationWords, PatternCodeAndItsPostCode) {
  auto state = [](std::optional<std::string> code) {
    report::PIState s;
    s.Code = std::move(code);
    return s;
  };
  EXPECT_EQ(patternCode({}), "A");
  EXPECT_EQ(patternCode({state(std::nullopt)}), "A");
  EXPECT_EQ(patternCode({state("CO"), state("PO"), state(std::nullopt)}), "PO");
  EXPECT_EQ(postCode("NRS"), "NR");
  EXPECT_EQ(postCode("NS"), "NR");
  EXPECT_EQ(postCode("CO"), "CO");
}

TEST(InterpretationWords, PictogramWords) {
  const auto pi = interpretation({}, 2, -1, 0, -1, true);
  PictogramWords w = pictogramWords(english(), pi, "PCO");
  EXPECT_EQ(w.caption, "Peripheral and\ncentral obstruction");
  EXPECT_EQ(w.severity, "moderate");
  EXPECT_EQ(w.bdResponse, "positive");
  EXPECT_EQ(w.reversibility, "(reversible)");

  // NS has pictures but no caption; an unknown code neither.
  EXPECT_FALSE(pictogramWords(english(), pi, "NS").caption.has_value());
  EXPECT_FALSE(pictogramWords(english(), pi, "XYZ").caption.has_value());

  // After step 4 an absent grade counts as 0.
  w = pictogramWords(english(), interpretation({}, -1, -1, 1, -1), "CO");
  EXPECT_EQ(w.severity, "normal");
  EXPECT_FALSE(w.bdResponse.has_value());
  EXPECT_EQ(w.reversibility, "");
  EXPECT_EQ(pictogramWords(english(), interpretation({}, 1, 1, 1, -1, false), "CO").reversibility,
            "");
  EXPECT_EQ(pictogramWords(english(), interpretation({}, 1, 1, 1, -1, false), "CO").bdResponse,
            "negative");
}

TEST(InterpretationWords, EnglishArticlesFollowTheSound) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"FOT indicates a airway obstruction.", "FOT indicates an airway obstruction."},
      {"A obstruction.", "An obstruction."},
      {"(a isolated finding)", "(an isolated finding)"},
      {"a mild a extra a usual a unit a hour a one-off",
       "a mild an extra a usual a unit an hour a one-off"},
      // Abbreviations are said letter by letter.
      {"a FOT, a R5, a FEV1, a X5, a PEF, a BD", "an FOT, an R5, an FEV1, an X5, a PEF, a BD"},
      // Only the word "a": not a letter ending a word, not "an", not a last word.
      {"Asthma airway; an airway; take a", "Asthma airway; an airway; take a"},
      {"a  airway", "a  airway"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    useEnglishArticles(text);
    EXPECT_EQ(text, c.out);
  }
}

namespace {

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char ch : text) {
    if (ch == ' ') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// What no finished sentence may hold: a mark left over, a doubled or stray blank, a word or
// an article twice in a row, and in English "a" before a vowel.
void expectWellFormed(const std::string& text, const report::ReportLocale& locale,
                      const std::string& what) {
  EXPECT_EQ(text.find('#'), std::string::npos) << what << ": " << text;
  EXPECT_EQ(text.find("  "), std::string::npos) << what << ": " << text;
  EXPECT_TRUE(text.empty() || (text.front() != ' ' && text.back() != ' ')) << what << ": " << text;
  for (const char* stop : {" .", " ,", " ;", " :"}) {
    EXPECT_EQ(text.find(stop), std::string::npos) << what << ": " << text;
  }
  // The articles of the language ("an" is a German preposition too).
  const std::string_view language = report::CatalogLanguage(locale);
  const std::set<std::string> articles =
      language.rfind("en-", 0) == 0 ? std::set<std::string>{"a", "an", "the"}
      : language == "de-de"
          ? std::set<std::string>{"ein", "eine", "einer", "einen", "einem", "eines",
                                  "der", "die",  "das",   "den",   "dem",   "des"}
      : language == "nl-nl" ? std::set<std::string>{"een", "de", "het"}
                            : std::set<std::string>{};
  const bool english = language.rfind("en-", 0) == 0;
  const std::vector<std::string> words = wordsOf(text);
  for (size_t i = 1; i < words.size(); ++i) {
    EXPECT_NE(words[i], words[i - 1]) << what << ": " << text;
    EXPECT_FALSE(articles.count(words[i]) && articles.count(words[i - 1])) << what << ": " << text;
    if (english && words[i - 1] == "a") {
      EXPECT_EQ(std::string("aeio").find(words[i][0]), std::string::npos) << what << ": " << text;
    }
  }
}

}  // namespace

// Every sentence of every state, in every language, at every grade, before and after the
// bronchodilator: its words in, no mark, blank or article out of place.
TEST(InterpretationWords, EveryStateTextAtEveryGradeInEveryLanguage) {
  size_t checked = 0;
  for (const char* code : {"en-us", "en-gb", "de-de", "nl-nl", "zh-cn"}) {
    const report::ReportLocale locale(code);
    const report::TextCatalog catalog = report::Translate(locale);
    const report::PILocalizedStates texts = report::interpretation::Translate(locale);
    ASSERT_FALSE(texts.empty()) << code;
    std::vector<report::PIInterpretation> sentences;
    for (const auto& [id, t] : texts) {
      if (!t || !t->Conclusion) continue;
      for (const report::PIInterpretation& s : t->Conclusion->Interpretation) {
        sentences.push_back({.Value = s.Value, .Type = id.rfind("FOT", 0) == 0 ? "FOT" : "SPIRO"});
      }
    }
    ASSERT_EQ(sentences.size(), 19u) << code;  // the states that conclude
    for (const char* key : {"Interpretation.NoReference.Spiro", "Interpretation.NoReference.Fot",
                            "Interpretation.NotInterpreted.Spiro.Child"}) {
      sentences.push_back({.Value = "", .Type = "SPIRO", .Key = key});
    }
    for (const report::PIInterpretation& sentence : sentences) {
      for (int64_t pre = 0; pre < kGrades; ++pre) {
        // No POST; POST back to normal (reversible); POST still abnormal (not fully).
        for (int64_t post : {int64_t{-1}, int64_t{0}, pre}) {
          for (const std::optional<bool> bd : {std::optional<bool>(), std::optional<bool>(true)}) {
            PhysiologicalInterpretation pi = interpretation({}, pre, pre, post, post, bd);
            pi.Conclusion.Interpretation = {sentence};
            const std::string what = std::string(code) + " grade " + std::to_string(pre) + "/" +
                                     std::to_string(post) + ": " + sentence.Value + sentence.Key;
            const std::string text = conclusionText(catalog, pi, locale);
            EXPECT_FALSE(text.empty()) << what;
            expectWellFormed(text, locale, what);
            ++checked;
          }
        }
      }
    }
    // The actions, with and without the smoking sentence.
    model::MeasurementOutput smoker, non_smoker;
    smoker.Patient.Smoking.NumberOfYears = 5;
    for (const auto& [id, t] : texts) {
      if (!t || t->Action.empty()) continue;
      for (const model::MeasurementOutput* m : {&smoker, &non_smoker}) {
        expectWellFormed(recommendationText(catalog, t->Action, m), locale,
                         std::string(code) + " action " + id);
      }
    }
  }
  EXPECT_GT(checked, 2000u);
}

// The girl of 12.5 with a normal FOT: the conclusion reads the FOT and names the spirometry
// it leaves unread, so the picture and the severity under it are the FOT's, not the
// spirometry's grade 2.
TEST(InterpretationWords, PictureAndSeverityOfTheTestsTheConclusionReads) {
  PhysiologicalInterpretation pi =
      interpretation({"FOT results are within normal limits."}, 0, 2, -1, -1);
  pi.Conclusion.Interpretation[0].Type = "FOT";
  pi.Conclusion.Interpretation.push_back(
      {.Value = "", .Type = "SPIRO", .Key = "Interpretation.NotInterpreted.Spiro.Child"});
  report::PIState nr;
  nr.Type = "FOT";
  nr.Code = "NR";
  pi.States = {nr};
  EXPECT_EQ(conclusionText(english(), pi, kUs),
            "FOT results are within normal limits. " +
                report::TextOf(english(), "Interpretation.NotInterpreted.Spiro.Child"));
  EXPECT_TRUE(hasSeverity(pi));
  EXPECT_FALSE(hasPostSeverity(pi));
  EXPECT_EQ(pictureCode(pi), "NR");
  EXPECT_EQ(pictogramWords(english(), pi, "NR").severity, "normal");
  const ReadSeverity read = readSeverity(pi);
  EXPECT_TRUE(read.Pre.Fot.has_value());
  EXPECT_FALSE(read.Pre.Spiro.has_value());

  // Spirometry POST read while the FOT is not: only the spirometry's grades count.
  PhysiologicalInterpretation spiro_read = interpretation({"Spirometry."}, 3, 1, 3, 0);
  spiro_read.Conclusion.Interpretation[0].Type = "SPIRO";
  EXPECT_EQ(pictogramWords(english(), spiro_read, "O").severity, "mild");
  EXPECT_EQ(pictogramWords(english(), spiro_read, "O").reversibility, "(reversible)");

  // Untyped sentences (or none) leave every severity, as before.
  const PhysiologicalInterpretation untyped = interpretation({"Text."}, 0, 2, -1, -1);
  EXPECT_EQ(pictogramWords(english(), untyped, "O").severity, "moderate");
}

// A spirometry without reference values, alone: its sentence says so, no picture or severity
// is shown, and the recommendation is the catalogue's, with no tick.
TEST(InterpretationWords, NoReferenceValuesShowNoPictureAndTheirOwnRecommendation) {
  PhysiologicalInterpretation pi = interpretation({}, -1, -1, -1, -1);
  pi.Conclusion.Interpretation = {
      {.Value = "", .Type = "SPIRO", .Key = "Interpretation.NoReference.Spiro"}};
  pi.State = std::make_shared<report::PIState>();
  EXPECT_EQ(conclusionText(english(), pi, kUs),
            "Spirometry is not interpreted: no reference values exist for this patient (age "
            "outside the range of the reference equations).");
  EXPECT_FALSE(hasSeverity(pi));
  const Recommendation r = recommendation(english(), pi, nullptr);
  EXPECT_EQ(r.icon, "NEXT");
  EXPECT_EQ(r.text,
            "Recommendation: " + report::TextOf(english(), "Interpretation.NoReference.Action"));
  // Beside a read test the recommendation is that test's.
  pi.Action = "Test reversibility.";
  EXPECT_EQ(recommendation(english(), pi, nullptr).text, "Recommendation: Test reversibility.");
}

}  // namespace
}  // namespace pyra::render::interpretation

namespace pyra::render::interpretation {
namespace {

// The picture sets each caption on one line: a blank where a line broke, none beside Chinese
// characters or full-width punctuation.
TEST(InterpretationWords, CaptionOnOneLine) {
  const struct {
    const char* caption;
    const char* line;
  } cases[] = {
      {"No obstruction,\nno restriction", "No obstruction, no restriction"},
      {"Restriction\nnot ruled out", "Restriction not ruled out"},
      {"\u65e0\u963b\u585e\uff0c\n\u65e0\u9650\u5236",
       "\u65e0\u963b\u585e\uff0c\u65e0\u9650\u5236"},
      {"\u5916\u5468\u53ca\u4e2d\u592e\n\u6c14\u9053\u963b\u585e",
       "\u5916\u5468\u53ca\u4e2d\u592e\u6c14\u9053\u963b\u585e"},
      {"FOT\n\u6b63\u5e38", "FOT \u6b63\u5e38"},  // Latin beside Chinese keeps its blank
      {"\n", " "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(captionOnOneLine(c.caption), c.line) << c.caption;
  // Every caption of every catalogue, on one line, has no blank beside a Chinese character.
  const report::TextCatalog zh = report::Translate(kZh);
  for (const auto& [key, text] : zh) {
    if (key.rfind("Interpretation.ImageCaption.", 0) != 0 || !text) continue;
    const std::string line = captionOnOneLine(*text);
    EXPECT_EQ(line.find(' '), std::string::npos) << key << ": " << line;
  }
}

// When both tests were compared after the bronchodilator and disagree, the sentence tells
// each test's verdict; when they agree, or only one was compared, the one verdict.
TEST(InterpretationWords, BronchodilatorSentencePerTestWhenTheyDisagree) {
  auto with = [](std::optional<bool> fot, std::optional<bool> spiro, bool path) {
    PhysiologicalInterpretation pi = interpretation({"Text."}, 1, 1, 0, 1, path);
    report::PITestFinding fot_finding, spiro_finding;
    fot_finding.Test = "FOT";
    fot_finding.BdResponse = fot;
    spiro_finding.Test = "SPIRO";
    spiro_finding.BdResponse = spiro;
    pi.Findings = {fot_finding, spiro_finding};
    return conclusionText(english(), pi, kUs);
  };
  EXPECT_EQ(with(true, false, true),
            "Text. The bronchodilator response is positive in the FOT and negative in "
            "spirometry.");
  EXPECT_EQ(with(false, true, true),
            "Text. The bronchodilator response is negative in the FOT and positive in "
            "spirometry.");
  EXPECT_EQ(with(true, true, true), "Text. The bronchodilator response is positive.");
  EXPECT_EQ(with(std::nullopt, false, false), "Text. The bronchodilator response is negative.");
  EXPECT_EQ(with(true, std::nullopt, true), "Text. The bronchodilator response is positive.");
}

// Results the conclusion finds questionable: the note says they must not be used, whatever
// reassurance the grade would give; a failed grade keeps its own words.
TEST(InterpretationWords, QuestionableResultsAreNotCalledUsable) {
  auto quick = [](std::string grades) {
    return std::optional<report::QuickResponse>(
        report::QuickResponse{"Fot", {"E"}, "", std::move(grades), true, 3});
  };
  const auto e = qualityNote(english(), quick("E"), /*questionable=*/true);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->first, report::TextOf(english(), "Quick.Questionable"));
  EXPECT_EQ(e->second, "The test must be repeated.");
  const auto f = qualityNote(english(), quick("F"), /*questionable=*/true);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->first, report::TextOf(english(), "Quick.F"));
  EXPECT_FALSE(qualityNote(english(), quick("A"), /*questionable=*/true).has_value());

  PhysiologicalInterpretation pi;
  report::PITestFinding leak;
  leak.Test = "FOT";
  leak.Questionable = true;
  pi.Findings = {leak};
  EXPECT_TRUE(questionable(pi, "Fot"));
  EXPECT_FALSE(questionable(pi, "Spiro"));
  EXPECT_FALSE(questionable(PhysiologicalInterpretation{}, "Fot"));
}

// The preserved-ratio sentence reads its test (its severity stands), unlike the sentences
// that say a test is not read.
TEST(InterpretationWords, PreservedRatioSentenceReadsItsTest) {
  PhysiologicalInterpretation pi = interpretation({}, -1, 1, -1, -1);
  pi.Conclusion.Interpretation = {
      {.Value = "", .Type = "SPIRO", .Key = "Interpretation.PreservedRatio.Spiro"}};
  EXPECT_TRUE(readSeverity(pi).Pre.Spiro.has_value());
  EXPECT_EQ(pictogramWords(english(), pi, "N").severity, "mild");
  pi.Conclusion.Interpretation[0].Key = "Interpretation.NotInterpreted.Spiro.FotBd";
  EXPECT_FALSE(readSeverity(pi).Pre.Spiro.has_value());
}

}  // namespace
}  // namespace pyra::render::interpretation
