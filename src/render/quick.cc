/*
 * Builds the quick answers of both reports from a quick record and the text catalogue. quickAnswer
 * deals with an absent or unusable record first, then joins one head line with the sentence,
 * repeat advice and clipboard line that the worst grade selects; verificationQuickAnswer has only
 * failed and passed to choose from.
 */
#include "render/quick.h"

#include "render/texts.h"

namespace pyra::render {

QuickAnswer quickAnswer(const std::optional<report::QuickResponse>& quick,
                        const report::TextCatalog& c, bool questionable) {
  if (!quick || quick->Statement.empty() || quick->Type.empty()) {
    return {T(c, "Quality.NoUsableData") + "\n" + T(c, "Quick.Repeat.Must"),
            T(c, "Quality.NoUsableData")};
  }
  // Unlike an absent record, this one gets no advice to repeat.
  if (!quick->Processable) return {T(c, "Quality.NoUsableData"), T(c, "Quality.NoUsableData")};

  std::string head = T(c, "Tables.Quality") + " " + T(c, "Interpretation." + quick->Type) + " - ";
  for (const std::string& s : quick->Statement) head += s + " ";

  // The worst grade present decides, F first.
  const std::string& grades = quick->Grades;
  // Grades may hold several letters: "AC" contains no F, U, E or D, so the C sentences are taken.
  auto has = [&](char g) { return grades.find(g) != std::string::npos; };
  auto with = [&](const char* sentence, const char* repeat, const char* clipboard) {
    std::string text = head + "\n" + T(c, sentence);
    if (repeat) text += "\n" + T(c, repeat);
    return QuickAnswer{text, "\n" + T(c, clipboard)};
  };
  if (has('F')) return with("Quick.F", "Quick.Repeat.Must", "Clipboard.F");
  // Stands after F, which keeps its own sentence, and before the rest, so that even grade A shows
  // the caution.
  if (questionable) return with("Quick.Questionable", "Quick.Repeat.Must", "Quick.Questionable");
  // A Count up to 1 takes the Moore texts, 2 or more the plain ones.
  if (has('U')) {
    return quick->Count <= 1 ? with("Quick.U.Moore", "Quick.Repeat.Moore", "Clipboard.U")
                             : with("Quick.U", "Quick.Repeat.Shall", "Clipboard.U");
  }
  if (has('E')) return with("Quick.E", "Quick.Repeat.Shall", "Clipboard.E");
  if (has('D')) return with("Quick.D", "Quick.Repeat.Should", "Clipboard.D");
  if (has('C')) return with("Quick.C", "Quick.Repeat.Should", "Clipboard.C");
  if (has('B')) return with("Quick.B", "Quick.Repeat.May", "Clipboard.B");
  if (has('A')) return with("Quick.A", nullptr, "Clipboard.A");
  return {head, ""};
}

std::optional<std::string> verificationQuickAnswer(
    const std::optional<report::QuickResponse>& quick, const report::TextCatalog& c) {
  if (!quick || quick->Type.empty()) return std::nullopt;
  if (!quick->Processable) return T(c, "Quality.NoUsableData.NotEnoughStrokes");
  std::string text = T(c, "Verification.Body." + quick->Type) + ": ";
  for (const std::string& s : quick->Statement) text += s + " ";
  // F is looked for first, so one failed grade outweighs a P; with neither, the text ends after
  // the statements.
  if (quick->Grades.find('F') != std::string::npos) {
    text += T(c, "Verification.Conclusion.Failed." + quick->Type) + "\n" +
            T(c, "Verification.Conclusion.Failed.Action");
  } else if (quick->Grades.find('P') != std::string::npos) {
    text += T(c, "Verification.Conclusion.Passed");
  }
  return text;
}

}  // namespace pyra::render
