/*
 * Turns an interpretation's findings into report texts and into the code that selects a picture.
 * Grades drive much of it: a missing severity becomes -1, loses to a present grade when the larger
 * is taken, and yields an empty word from the catalogue lookup. A conclusion sentence passes
 * through fixed steps: its text is fetched, the grade words are put in, English articles are
 * adjusted, and it is joined to the rest. The picture code and pictogram words first drop the
 * severities of unread tests, while the conclusion works on the severities as stored. Nothing is
 * kept between calls.
 */
#include "render/interpretation/words.h"

#include <algorithm>
#include <cctype>

#include "render/texts.h"
#include "report/interpretation/findings.h"

namespace pyra::render::interpretation {

namespace {

// An absent severity must stay distinct from grade 0, which is a real result, so it becomes -1.
int64_t gradeOf(const std::optional<report::PISeverity>& s) { return s ? s->Grade : -1; }

bool inBounds(int64_t grade) { return grade >= 0 && grade < kGrades; }

// The catalogue text of `prefix` + "[" grade "]"; empty for a grade the catalogues have no
// entry for.
std::string gradeText(const report::TextCatalog& c, const std::string& prefix, int64_t grade) {
  // Grade -1 stops here, so no key such as "[-1]" is looked up and the caller gets an empty word,
  // which replaceWord treats specially.
  if (!inBounds(grade)) return {};
  return T(c, prefix + "[" + std::to_string(grade) + "]");
}

// The marks that must not have a blank before them. replaceWord asks this when it takes a
// placeholder out without putting a word in.
bool isStop(char c) {
  return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')';
}

// Sentences are set apart by a blank, except after the Chinese full stop: it is set a full
// character wide and Chinese puts no blank after it.
void appendSentence(std::string& text, std::string_view sentence) {
  constexpr std::string_view kChineseStop = "\u3002";
  // The full stop takes several bytes in UTF-8, so the whole tail is compared. The size test comes
  // first because the subtraction would wrap around on a shorter text.
  const bool after_stop =
      text.size() >= kChineseStop.size() &&
      text.compare(text.size() - kChineseStop.size(), kChineseStop.size(), kChineseStop) == 0;
  // An empty text gets a leading blank too; conclusionText trims it at the end.
  if (!after_stop) text += ' ';
  text += sentence;
}

// The codes of a picture that finds nothing abnormal.
bool normalCode(std::string_view code) { return code == "N" || code == "NR" || code == "NRS"; }

// Whether English says `word` with a vowel first. Letters are read as written, apart from
// the words whose first letter sounds otherwise ("a unit", "an hour"); a word in capitals or
// with a digit after its capital ("FOT", "R5") is an abbreviation, said letter by letter.
bool vowelSound(std::string_view word) {
  // Opening punctuation is not spoken: "(airway" is judged by its "a".
  while (!word.empty() && !std::isalnum(static_cast<unsigned char>(word.front()))) {
    word.remove_prefix(1);
  }
  if (word.empty()) return false;
  auto upper = [](char ch) { return ch >= 'A' && ch <= 'Z'; };
  // Only a capital followed by a capital or a digit counts as an abbreviation, so "Airway" at the
  // start of a sentence is still read as a word.
  if (upper(word[0]) && word.size() > 1 &&
      (upper(word[1]) || std::isdigit(static_cast<unsigned char>(word[1])))) {
    // These are the letters whose names begin with a vowel sound: "F" is said "ef". "U" is absent
    // because it is said "you".
    return std::string_view("AEFHILMNORSX").find(word[0]) != std::string_view::npos;
  }
  std::string lower(word);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The lists hold beginnings of words, so "uni" covers "unit" and "uniform". They must be tried
  // before the plain vowel test below, which would accept both.
  for (std::string_view consonant :
       {"uni", "use", "usu", "uti", "ura", "ure", "uro", "eu", "ewe", "one", "once"}) {
    if (lower.rfind(consonant, 0) == 0) return false;
  }
  for (std::string_view silent : {"hour", "honest", "honour", "honor", "heir"}) {
    if (lower.rfind(silent, 0) == 0) return true;
  }
  return std::string_view("aeiou").find(lower[0]) != std::string_view::npos;
}

// `what` must not be empty, or the search would never end. It resumes behind the inserted text, so
// a replacement containing `what` is not replaced again.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// Returns the first finding of the test, or null when there is none. The pointer leads into
// `pi.Findings` and is valid only while that list is unchanged.
const report::PITestFinding* findingOf(const report::PhysiologicalInterpretation& pi,
                                       std::string_view test) {
  for (const report::PITestFinding& f : pi.Findings) {
    if (f.Test == test) return &f;
  }
  return nullptr;
}

// The bronchodilator sentence: one verdict, or, when both tests were compared after the
// bronchodilator and disagree, each test's own.
const char* bdResponseKey(const report::PhysiologicalInterpretation& pi) {
  const report::PITestFinding* fot = findingOf(pi, "FOT");
  const report::PITestFinding* spiro = findingOf(pi, "SPIRO");
  // Both values must be present before they are compared: a test without a bronchodilator result
  // cannot disagree, and the common verdict is then used.
  if (fot && spiro && fot->BdResponse && spiro->BdResponse &&
      *fot->BdResponse != *spiro->BdResponse) {
    return *fot->BdResponse ? "Interpretation.BdResponse.FotPositiveSpiroNegative"
                            : "Interpretation.BdResponse.FotNegativeSpiroPositive";
  }
  // Requires `pi.BdResponse` to be set; conclusionText checks that before it calls.
  return *pi.BdResponse ? "Interpretation.BdResponse.Positive"
                        : "Interpretation.BdResponse.Negative";
}

}  // namespace

// Only the FOT finding is consulted, so the answer is false for another quick type. The finding's
// test is spelled "FOT" and the quick type "Fot".
bool questionable(const report::PhysiologicalInterpretation& pi, std::string_view quick_type) {
  const report::PITestFinding* fot = findingOf(pi, "FOT");
  return fot && fot->Questionable && quick_type == "Fot";
}

std::string captionOnOneLine(std::string_view text) {
  std::string out;
  // A caption without a line break is returned as it came, so blanks it already had beside Chinese
  // characters stay.
  for (char ch : text) out += ch == '\n' ? ' ' : ch;
  // The blanks put where a Chinese caption broke go again.
  return text.find('\n') == std::string_view::npos ? out : WithoutBlanksBesideChinese(out);
}

// With FOT at 0 and no spirometry severity this is max(0, -1) = 0.
int64_t phaseGrade(const report::PISeverityPhase& phase) {
  return std::max(gradeOf(phase.Fot), gradeOf(phase.Spiro));
}

// Works on copies, so `pi` keeps its severities for the conclusion sentences. A test stays if at
// least one of its sentences has a key that is not a "not read" key; otherwise both its phases are
// cleared together.
ReadSeverity readSeverity(const report::PhysiologicalInterpretation& pi) {
  ReadSeverity s{pi.Severity.Pre, pi.Severity.Post};
  const auto& sentences = pi.Conclusion.Interpretation;
  const bool typed = std::any_of(sentences.begin(), sentences.end(),
                                 [](const report::PIInterpretation& x) { return !x.Type.empty(); });
  if (!typed) return s;
  auto reads = [&](std::string_view test) {
    return std::any_of(sentences.begin(), sentences.end(), [&](const report::PIInterpretation& x) {
      return x.Type == test && !report::interpretation::NotReadKey(x.Key);
    });
  };
  if (!reads("FOT")) s.Pre.Fot = s.Post.Fot = std::nullopt;
  if (!reads("SPIRO")) s.Pre.Spiro = s.Post.Spiro = std::nullopt;
  return s;
}

bool hasPostSeverity(const report::PhysiologicalInterpretation& pi) {
  const ReadSeverity s = readSeverity(pi);
  // This asks for presence, not for size: a severity of grade 0 counts.
  return s.Post.Fot || s.Post.Spiro;
}

bool hasSeverity(const report::PhysiologicalInterpretation& pi) {
  const ReadSeverity s = readSeverity(pi);
  return s.Pre.Fot || s.Pre.Spiro || s.Post.Fot || s.Post.Spiro;
}

std::string patternCode(const std::vector<report::PIState>& states) {
  // Searched from the back, because a later state overrides an earlier one and states without a
  // code are passed over.
  for (auto it = states.rbegin(); it != states.rend(); ++it) {
    if (it->Code) return *it->Code;
  }
  return "A";
}

std::string pictureCode(const report::PhysiologicalInterpretation& pi) {
  const ReadSeverity s = readSeverity(pi);
  const auto& fot = s.Pre.Fot;
  const auto& spiro = s.Pre.Spiro;
  auto lastCode = [&](std::string_view test) -> std::optional<std::string> {
    for (auto it = pi.States.rbegin(); it != pi.States.rend(); ++it) {
      if (it->Type == test && it->Code) return *it->Code;
    }
    return std::nullopt;
  };
  // FOT 2 and spirometry 1 give the last FOT code. If the more severe test has no code, control
  // falls through to patternCode; the other test's code is not tried by itself.
  if (fot && spiro && fot->Grade != spiro->Grade) {
    if (auto code = lastCode(fot->Grade > spiro->Grade ? "FOT" : "SPIRO")) return *code;
  } else if (fot && spiro) {
    const auto fot_code = lastCode("FOT"), spiro_code = lastCode("SPIRO");
    // Two normal or two abnormal codes do not compete, so the last code of the whole walk decides.
    if (fot_code && spiro_code && normalCode(*fot_code) != normalCode(*spiro_code)) {
      return normalCode(*fot_code) ? *spiro_code : *fot_code;
    }
  }
  return patternCode(pi.States);
}

// Two codes share the picture of "NR"; the others pass through unchanged.
std::string postCode(const std::string& code) {
  return code == "NRS" || code == "NS" ? "NR" : code;
}

void replaceWord(std::string& text, std::string_view placeholder, std::string_view word) {
  size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    size_t begin = at, end = at + placeholder.size();
    if (word.empty()) {
      const bool blank_before = begin > 0 && text[begin - 1] == ' ';
      const bool blank_after = end < text.size() && text[end] == ' ';
      // One blank goes with the placeholder: "a #X# b" becomes "a b" and "a #X#." becomes "a.".
      // Taking both blanks would join the neighbouring words.
      if (blank_before && (end == text.size() || blank_after || isStop(text[end]))) {
        --begin;
      } else if (begin == 0 && blank_after) {
        ++end;
      }
    }
    text.replace(begin, end - begin, word);
    // The search continues behind the inserted word, so a placeholder inside that word would not
    // be expanded.
    at = begin + word.size();
  }
}

SentenceGrades sentenceGrades(const report::PhysiologicalInterpretation& pi,
                              std::string_view type) {
  const report::PISeverityPhase& pre = pi.Severity.Pre;
  const report::PISeverityPhase& post = pi.Severity.Post;
  // A test with a PRE but no POST severity gets -1 for POST; the other test's POST grade is not
  // borrowed, as it would give this sentence a false reversibility.
  if (type == "FOT" && pre.Fot) return {pre.Fot->Grade, gradeOf(post.Fot)};
  if (type == "SPIRO" && pre.Spiro) return {pre.Spiro->Grade, gradeOf(post.Spiro)};
  return {phaseGrade(pre), phaseGrade(post)};
}

void useEnglishArticles(std::string& text) {
  for (size_t at = 0; at + 2 < text.size(); ++at) {
    const char a = text[at];
    if ((a != 'a' && a != 'A') || text[at + 1] != ' ') continue;
    // The letter must stand alone: the final "a" of "data is" is no article.
    if (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))) continue;
    size_t end = at + 2;
    while (end < text.size() && text[end] != ' ') ++end;
    // The "n" goes in behind the letter, so "A" keeps its capital. An existing "an" is left alone,
    // since no blank follows its "a".
    if (vowelSound(std::string_view(text).substr(at + 2, end - at - 2))) text.insert(at + 1, "n");
  }
}

std::string conclusionText(const report::TextCatalog& c,
                           const report::PhysiologicalInterpretation& pi,
                           const report::ReportLocale& locale) {
  const bool english = report::CatalogLanguage(locale).rfind("en-", 0) == 0;
  std::string text;
  // The sentences that say a test is not read follow the bronchodilator sentence, which
  // belongs to the tests that are.
  std::string not_read;
  for (const report::PIInterpretation& sentence : pi.Conclusion.Interpretation) {
    if (report::interpretation::NotReadKey(sentence.Key)) {
      appendSentence(not_read, T(c, sentence.Key));
      continue;
    }
    std::string filled = sentence.Key.empty() ? sentence.Value : T(c, sentence.Key);
    const auto [pre, post] = sentenceGrades(pi, sentence.Type);
    // The families are forms of the same severity word, and a sentence may use several of them.
    for (const char* family : {"NOM", "GEN", "ACC", "QAL"}) {
      replaceWord(filled, std::string("#SEVERITY.") + family + "#",
                  gradeText(c, std::string("Interpretation.SeverityProveMap.") + family, pre));
    }

    // PRE 2 with POST 0 is reversible, PRE 2 with POST 1 irreversible. With PRE 0, or a phase
    // without a grade, neither applies and the placeholder is taken out.
    const char* reversibility = nullptr;
    if (pre >= 1 && post == 0) reversibility = "Reversible";
    if (pre >= 1 && post >= 1) reversibility = "Irreversible";
    for (const char* form : {"NOM", "GEN", "ACC"}) {
      const std::string word =
          reversibility
              ? T(c, std::string("Interpretation.ReversibilityMap.") + reversibility + "." + form)
              : std::string();
      replaceWord(filled, std::string("#REVERSIBILITY.") + form + "#", word);
    }
    // This has to follow the replacements, because the word behind an article may be one that was
    // just filled in.
    if (english) useEnglishArticles(filled);
    appendSentence(text, filled);
  }

  const int64_t pre = phaseGrade(pi.Severity.Pre);
  const int64_t post = phaseGrade(pi.Severity.Post);
  // The sentence compares two phases, so both need a grade besides the response itself.
  if (pre >= 0 && post >= 0 && pi.BdResponse) {
    appendSentence(text, T(c, bdResponseKey(pi)));
  }
  if (!not_read.empty()) appendSentence(text, not_read.substr(not_read.find_first_not_of(' ')));

  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string recommendationText(const report::TextCatalog& c, const std::string& action,
                               report::Item current) {
  // Without a current item or a patient the smoking history is unknown, and the sentence is left
  // out as for a non-smoker.
  const model::Patient* patient = current ? current->GetPatient() : nullptr;
  const bool smoker = patient && patient->Smoking.NumberOfYears > 0;
  std::string text = action;
  replaceAll(text, "#SMOKER#", smoker ? T(c, "Interpretation.SmokingHistory") : std::string());
  return text;
}

std::optional<QualityNote> qualityNote(const report::TextCatalog& c,
                                       const std::optional<report::QuickResponse>& quick,
                                       bool questionable) {
  if (!quick || quick->Statement.empty() || quick->Grades.empty()) return std::nullopt;
  auto has = [&](char g) { return quick->Grades.find(g) != std::string::npos; };
  QualityNote note;
  // The order ranks the grades: F outweighs U, and U outweighs E. Other grades give no note, so
  // the caller gets nothing.
  if (has('F')) {
    note.first = T(c, "Quick.F");
    note.second = T(c, "Quick.Repeat.Must");
  } else if (has('U')) {
    const bool one = quick->Count <= 1;
    note.first = T(c, one ? "Quick.U.Moore" : "Quick.U");
    note.second = T(c, one ? "Quick.Repeat.Moore" : "Quick.Repeat.Shall");
  } else if (has('E')) {
    note.first = T(c, "Quick.E");
    note.second = T(c, "Quick.Repeat.Shall");
  } else {
    return std::nullopt;
  }
  // Results the conclusion finds questionable are not usable with caution either.
  if (questionable && !has('F')) {
    note.first = T(c, "Quick.Questionable");
    note.second = T(c, "Quick.Repeat.Must");
  }
  // Statements are joined by two blanks and the last pair is cut off. The early return on an empty
  // list keeps the subtraction from wrapping around.
  std::string statements;
  for (const std::string& s : quick->Statement) statements += s + "  ";
  statements.resize(statements.size() - 2);
  note.heading = WithoutBlanksBesideChinese(T(c, "Tables.Quality") + " " + statements);
  return note;
}

Recommendation recommendation(const report::TextCatalog& c,
                              const report::PhysiologicalInterpretation& pi, report::Item current) {
  std::string text = recommendationText(c, pi.Action, current);
  const auto& sentences = pi.Conclusion.Interpretation;
  // The fallback applies only to an empty action, so a step recommended by a read test is not
  // overwritten.
  if (text.empty() &&
      std::any_of(sentences.begin(), sentences.end(), [](const report::PIInterpretation& x) {
        return report::interpretation::NotReadKey(x.Key);
      })) {
    text = T(c, "Interpretation.NoReference.Action");
  }
  // A final action is tested before a warning and wins when both are set. Only the "NEXT" text
  // gets the catalogue's heading in front.
  if (pi.State && pi.IsFinalAction) return {"OK", std::move(text)};
  if (pi.State && pi.IsWarning) return {"ATTENTION", std::move(text)};
  return {"NEXT", T(c, "Interpretation.Action") + " " + text};
}

bool lowQuality(const std::string& quality) {
  // The range keeps the first and the last grade by letter, and E, F and U are the last
  // letters: the worst grade present is the range's last letter.
  return !quality.empty() && std::string_view("EFU").find(quality.back()) != std::string::npos;
}

PictogramWords pictogramWords(const report::TextCatalog& c,
                              const report::PhysiologicalInterpretation& pi,
                              const std::string& code) {
  const ReadSeverity read = readSeverity(pi);
  // Without a read PRE severity the word of grade 0 is shown, where -1 would give an empty one.
  const int64_t pre = std::max<int64_t>(phaseGrade(read.Pre), 0);
  const int64_t post = std::max<int64_t>(phaseGrade(read.Post), 0);
  PictogramWords w;
  // A code without a caption (NS, or one the tables do not know) shows none.
  const auto caption = c.find("Interpretation.ImageCaption." + code);
  if (caption != c.end() && caption->second) w.caption = *caption->second;
  w.severity = gradeText(c, "Interpretation.SeverityMap", pre);
  if (pi.BdResponse) {
    w.bdResponse = T(c, *pi.BdResponse ? "Interpretation.Positive" : "Interpretation.Negative");
  }
  if (pre > 0 && post == 0) w.reversibility = "(" + T(c, "Interpretation.Reversible") + ")";
  return w;
}

}  // namespace pyra::render::interpretation
