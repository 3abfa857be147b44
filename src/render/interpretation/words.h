#pragma once

// The texts of the interpretation section: the conclusion with its severity and
// reversibility words, the recommendation or quality note, and the words beside the lung
// pictograms. No drawing happens here.

#include <optional>
#include <string>
#include <string_view>

#include "report/catalog/catalog.h"
#include "report/model/interpretation_types.h"
#include "report/model/locale.h"
#include "report/model/report_types.h"

namespace pyra::render::interpretation {

// Severity grades run from 0 to 3; the catalogues and the pictogram table hold one entry
// for each.
inline constexpr int64_t kGrades = 4;

// The larger grade of the two kinds of a phase; -1 when neither has a severity.
int64_t phaseGrade(const report::PISeverityPhase& phase);

// The severities of the tests that the conclusion reads, which the picture and the severity
// word under it show: a test the walk left unread, or whose only sentence says why it was
// not read, has none here. Sentences that name no test (or none at all) leave every
// severity.
struct ReadSeverity {
  report::PISeverityPhase Pre, Post;
};
ReadSeverity readSeverity(const report::PhysiologicalInterpretation& pi);
// Whether a read test has a severity (in the POST phase).
bool hasSeverity(const report::PhysiologicalInterpretation& pi);
bool hasPostSeverity(const report::PhysiologicalInterpretation& pi);

// The code of the last state that has one; "A" when none has.
std::string patternCode(const std::vector<report::PIState>& states);
// The pattern code the picture shows. When FOT and spirometry both have a read PRE severity: if
// the grades differ, the last code among the states of the more severe test, so that the picture
// shows what the severity grades; if they are equal and one test's last code is normal ("N",
// "NR", "NRS") while the other's is not, the other's, so that an abnormal finding is not drawn
// as a normal lung. Otherwise (and when the chosen test's states have no code) as above.
std::string pictureCode(const report::PhysiologicalInterpretation& pi);
// The code whose pictures stand after the bronchodilator.
std::string postCode(const std::string& code);

// Replaces every `placeholder` by `word`. An empty word takes one of the blanks around
// the placeholder with it, so no double blank and no blank before a stop is left.
void replaceWord(std::string& text, std::string_view placeholder, std::string_view word);

// The grades whose words fill the marks of a sentence of a test ("FOT" or "SPIRO"): that
// test's own PRE and POST grades, so that each test's sentence tells its own severity; the
// phases' grades when the test has no PRE severity (or the sentence no test).
struct SentenceGrades {
  int64_t pre, post;
};
SentenceGrades sentenceGrades(const report::PhysiologicalInterpretation& pi, std::string_view type);

// The conclusion sentences joined by a blank (none after a Chinese full stop), each with the
// severity and reversibility words of its own grades, then the bronchodilator sentence. A PRE
// grade without catalogue words (no PRE severity) leaves the severity placeholders out. A
// sentence with a catalogue key is that key's text. In English (the catalogue of `locale`
// is "en-us" or "en-gb") each sentence gets its articles once its words are in.
std::string conclusionText(const report::TextCatalog& catalog,
                           const report::PhysiologicalInterpretation& pi,
                           const report::ReportLocale& locale);

// English: "a" becomes "an" before a word said with a vowel first ("a airway" -> "an
// airway", "a FOT" -> "an FOT"); nothing else changes.
void useEnglishArticles(std::string& text);

// The action with the smoking sentence in place of "#SMOKER#" for a patient with smoking
// years, without it otherwise.
std::string recommendationText(const report::TextCatalog& catalog, const std::string& action,
                               report::Item current);

// The three-part note shown instead of the recommendation when the quick answer's grades
// are poor.
struct QualityNote {
  std::string heading, first, second;
};
// When `questionable`, the note's texts say that the results must not be used (a failed
// grade says so already).
std::optional<QualityNote> qualityNote(const report::TextCatalog& catalog,
                                       const std::optional<report::QuickResponse>& quick,
                                       bool questionable = false);

// Whether the conclusion finds the results of the quick answer's test ("Fot" or "Spiro")
// physiologically questionable, so that no quality text may call them reliable.
bool questionable(const report::PhysiologicalInterpretation& pi, std::string_view quick_type);

// The recommendation with the name of its summary icon ("OK", "ATTENTION", "NEXT"). When no
// read test recommends a step and a sentence says that a test is not read (for want of
// reference values, say), the catalogue's "Interpretation.NoReference.Action".
struct Recommendation {
  std::string icon, text;
};
Recommendation recommendation(const report::TextCatalog& catalog,
                              const report::PhysiologicalInterpretation& pi, report::Item current);

// The low-quality band shows when the worst grade of the quality range ("A", "B-F") is E
// (poor repeatability), F (failed) or U (usable only).
bool lowQuality(const std::string& quality);

// A caption on one line, as the picture shows it: each line break becomes a blank, or
// nothing where it stands beside a Chinese character or full-width punctuation
// ("无阻塞，\n无限制" reads "无阻塞，无限制").
std::string captionOnOneLine(std::string_view caption);

// The words beside the pictograms.
struct PictogramWords {
  std::optional<std::string> caption;     // none for a code without one
  std::string severity;                   // of the PRE grade
  std::optional<std::string> bdResponse;  // PRE/POST only, when BdResponse is present
  std::string reversibility;              // "(reversible)" or empty; PRE/POST only
};
PictogramWords pictogramWords(const report::TextCatalog& catalog,
                              const report::PhysiologicalInterpretation& pi,
                              const std::string& code);

}  // namespace pyra::render::interpretation
