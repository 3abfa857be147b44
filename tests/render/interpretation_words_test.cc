// The words of the interpretation section: the conclusion with its severity,
// reversibility and bronchodilator words, the recommendation and the quality note, and the
// words beside the pictograms, from the real catalogues.
#include "render/interpretation/words.h"

#include <gtest/gtest.h>

#include "model/visit.h"
#include "report/catalog/catalog.h"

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
       "Spirometry indicates a airway obstruction. The bronchodilator response is positive."},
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
    EXPECT_EQ(conclusionText(english(), c.pi), c.text) << c.name;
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
    EXPECT_EQ(conclusionText(english(), c.pi), c.text) << c.name;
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
    EXPECT_EQ(conclusionText(english(), c.pi), c.text) << c.name;
  }
}

TEST(InterpretationWords, ChineseConclusionHasNoBlanksToCollapse) {
  const report::TextCatalog zh = report::Translate(report::ReportLocale("zh-cn"));
  const auto pi =
      interpretation({"肺量计检查提示#SEVERITY.ACC##REVERSIBILITY.ACC#气道阻塞。"}, 2, -1, 0, -1);
  EXPECT_EQ(conclusionText(zh, pi),
            "肺量计检查提示" + report::TextOf(zh, "Interpretation.SeverityProveMap.ACC[2]") +
                report::TextOf(zh, "Interpretation.ReversibilityMap.Reversible.ACC") +
                "气道阻塞。");
  const auto none =
      interpretation({"肺量计检查提示#SEVERITY.ACC##REVERSIBILITY.ACC#气道阻塞。"}, -1, -1, -1, -1);
  EXPECT_EQ(conclusionText(zh, none), "肺量计检查提示气道阻塞。");
}

// Chinese sets no blank after its full stop, between two sentences or before the response
// sentence; Latin sentences keep theirs.
TEST(InterpretationWords, SentencesJoinedWithoutABlankAfterTheChineseStop) {
  const report::TextCatalog zh = report::Translate(report::ReportLocale("zh-cn"));
  const auto pi =
      interpretation({"FOT结果正常。", "肺量计检查提示#SEVERITY.ACC#气道阻塞。"}, 0, 2, 0, 1, true);
  EXPECT_EQ(conclusionText(zh, pi),
            "FOT结果正常。肺量计检查提示" +
                report::TextOf(zh, "Interpretation.SeverityProveMap.ACC[2]") + "气道阻塞。" +
                report::TextOf(zh, "Interpretation.BdResponse.Positive"));
  const auto latin = interpretation({"FOT is normal.", "Spirometry is not."}, 0, 0, -1, -1);
  EXPECT_EQ(conclusionText(english(), latin), "FOT is normal. Spirometry is not.");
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
      {"equal grades: the last code", 1, 1, {state("FOT", "PCO"), state("SPIRO", "N")}, "N"},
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
  EXPECT_EQ(conclusionText(english(), pi),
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

TEST(InterpretationWords, LowQualityBandForRangesHoldingEOrU) {
  EXPECT_TRUE(lowQuality("A-E"));
  EXPECT_TRUE(lowQuality("U"));
  EXPECT_TRUE(lowQuality("A-U"));
  EXPECT_FALSE(lowQuality("A-D"));
  EXPECT_FALSE(lowQuality("F"));
  EXPECT_FALSE(lowQuality(""));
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

}  // namespace
}  // namespace pyra::render::interpretation
