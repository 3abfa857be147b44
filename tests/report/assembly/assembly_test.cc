/*
 * Checks the building blocks of the measurement report on hand-made input: sorting a visit's items
 * into lists, the row headers with their units, and the short quick answer. Small builders turn
 * flag letters into items, so each case reads as a table of ids and letters, and no signal is
 * decoded or analysed. The sorting tests compare ids, and one pointer, because the sorted lists
 * refer to the visit's own items instead of copying them. The header tests first use a catalogue
 * that echoes its keys, then the real ones. The quick answer tests fill in the grading by hand and
 * take parts of it away, to show which parts the answer depends on.
 */
#include "report/assembly/assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/item_output.h"
#include "report/catalog/catalog.h"

namespace pyra::report {
namespace {

// Mode letters: O oscillometry, S spirometry, then < PRE, > POST.
model::MeasurementMode modeOf(const std::string& flags) {
  model::MeasurementMode m;
  // Each letter is looked up on its own, so letters combine freely and their order doesn't matter:
  // "OS<" sets oscillometry, spirometry and PRE, and an empty string clears all four flags.
  m.IsOscillometry = flags.find('O') != std::string::npos;
  m.IsSpirometry = flags.find('S') != std::string::npos;
  m.IsPre = flags.find('<') != std::string::npos;
  m.IsPost = flags.find('>') != std::string::npos;
  return m;
}

// Works for measurements and verifications alike, since both have an ID and a Mode. Inside the
// template the parameter Item hides the report's own Item, the pointer-like type that the next two
// helpers take.
template <class Item>
Item itemOf(const std::string& id, const std::string& flags) {
  Item item;
  item.ID = id;
  item.Mode = modeOf(flags);
  return item;
}

std::vector<std::string> idsOf(const std::vector<Item>& items) {
  std::vector<std::string> ids;
  // Keeps the list's order, so the comparisons check order as well as membership. Each item is
  // read through its pointer, so the visit must still be alive and no entry may be null.
  for (Item i : items) ids.push_back(i->GetId());
  return ids;
}

// A null item becomes "none", so an item that wasn't found shows up as a readable mismatch and
// doesn't crash the test.
std::string idOf(Item item) { return item == nullptr ? "none" : item->GetId(); }

TEST(GetMeasurementsTest, SortsTheItemsByKindAndPhase) {
  model::VisitOutput visit;
  visit.IsReprocess = false;  // every item counts all the same
  for (const auto& [id, flags] : std::vector<std::pair<std::string, std::string>>{
           {"a", "O<"},
           {"b", "S<"},
           {"c", "O>"},
           {"d", "OS<"},  // both kinds: in both PRE lists
           {"e", "O<>"},  // both phases: PRE only
           {"f", "S>"},
           {"g", "O"},    // no phase: in no list, yet the last FOT item
           {"h", ""}}) {  // no kind at all: still the current item
    // The ids run from a to h in visit order, which is what "last" means in the checks below.
    visit.Measurements.push_back(itemOf<model::MeasurementOutput>(id, flags));
  }
  // Sorting has to come after the last push_back: the result points into visit.Measurements, and a
  // growing vector may move its elements and leave those pointers dangling.
  const reportItems items = getMeasurements(visit);
  EXPECT_EQ(idsOf(items.FotPre), (std::vector<std::string>{"a", "d", "e"}));
  EXPECT_EQ(idsOf(items.FotPost), (std::vector<std::string>{"c"}));
  EXPECT_EQ(idsOf(items.SpiroPre), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(idsOf(items.SpiroPost), (std::vector<std::string>{"f"}));
  // The last item of a kind wins, whatever its phase. The O items are a, c, d, e and g, which
  // gives g; the S items are b, d and f, which gives f. The current item is the last one of all,
  // so h is chosen though it has no kind.
  EXPECT_EQ(idOf(items.Fot), "g");
  EXPECT_EQ(idOf(items.Spiro), "f");
  EXPECT_EQ(idOf(items.Current), "h");
  // The views point into the document itself.
  EXPECT_EQ(items.FotPre[0], &visit.Measurements[0]);
}

// The measurements are chosen so that they would be noticed: m1 would land in FotPre and m2 in
// SpiroPost, yet both lists stay empty. v1 has no phase, so it is in no list but is still the last
// FOT item.
TEST(GetMeasurementsTest, VerificationsReplaceTheMeasurements) {
  model::VisitOutput visit;
  visit.Measurements.push_back(itemOf<model::MeasurementOutput>("m1", "O<"));
  visit.Measurements.push_back(itemOf<model::MeasurementOutput>("m2", "S>"));
  visit.Verifications.push_back(itemOf<model::VerificationOutput>("v1", "O"));
  visit.Verifications.push_back(itemOf<model::VerificationOutput>("v2", "S<"));
  const reportItems items = getMeasurements(visit);
  EXPECT_TRUE(items.FotPre.empty());
  EXPECT_TRUE(items.FotPost.empty());
  EXPECT_EQ(idsOf(items.SpiroPre), (std::vector<std::string>{"v2"}));
  EXPECT_TRUE(items.SpiroPost.empty());
  EXPECT_EQ(idOf(items.Fot), "v1");
  EXPECT_EQ(idOf(items.Spiro), "v2");
  EXPECT_EQ(idOf(items.Current), "v2");
}

TEST(GetMeasurementsTest, AnEmptyVisitHasNoItems) {
  // The visit is a temporary, destroyed at the end of this statement. The checks below compare
  // pointers with null and ask whether lists are empty, so they never read through to an item.
  const reportItems items = getMeasurements(model::VisitOutput{});
  EXPECT_EQ(items.Current, nullptr);
  EXPECT_EQ(items.Fot, nullptr);
  EXPECT_EQ(items.Spiro, nullptr);
  EXPECT_TRUE(items.FotPre.empty() && items.FotPost.empty() && items.SpiroPre.empty() &&
              items.SpiroPost.empty());
}

// Each catalogue key maps to its own name, so a header shows the key it was taken from.
TextCatalog keyNames() {
  TextCatalog c;
  for (const char* key :
       {"DateTimes.Date", "DateTimes.Time", "Tables.Blocking", "Tables.Coughing", "Tables.Quality",
        "Tables.Resistance", "Tables.Range.Flow", "Tables.Range.Volume"}) {
    // For example "DateTimes.Date" maps to "<DateTimes.Date>". An expected header without angle
    // brackets is therefore fixed text that did not come from the catalogue.
    c[key] = std::string("<") + key + ">";
  }
  return c;
}

TEST(RowHeadersTest, FotHeadersAndUnits) {
  const FotReportParameters p = newFotReportParameters(keyNames());
  const FotRowTexts& h = p.RowHeaders;
  const FotRowTexts& u = p.RowHeaderUnits;
  // Headers are compared by position, so this list and the expected one must keep the same order.
  // A row added to one needs its partner at the same place in the other.
  const std::vector<std::string> headers = {
      h.R5,   h.R5In,     h.R5Ex,     h.R10,   h.R20,     h.DR5R20, h.X5,     h.X5In, h.X5Ex,
      h.X10,  h.X20,      h.Ax5,      h.Ax5In, h.Ax5Ex,   h.DX5,    h.DAx5,   h.Fres, h.Date,
      h.Time, h.Blocking, h.Coughing, h.CoV,   h.Quality, h.Mean,   h.Grading};
  EXPECT_EQ(headers, (std::vector<std::string>{"R5",
                                               "R5In",
                                               "R5Ex",
                                               "R10",
                                               "R20",
                                               "R5-20",
                                               "X5",
                                               "X5In",
                                               "X5Ex",
                                               "X10",
                                               "X20",
                                               "AX",
                                               "AXIn",
                                               "AXEx",
                                               "DX5",
                                               "DAX",
                                               "Fres",
                                               "<DateTimes.Date>",
                                               "<DateTimes.Time>",
                                               "<Tables.Blocking>",
                                               "<Tables.Coughing>",
                                               "CoV(R5)",
                                               "<Tables.Quality>",
                                               "Mean",
                                               "Grading"}));
  // Same field order as the headers above, so the two expected lists can be read side by side.
  const std::vector<std::string> units = {
      u.R5,   u.R5In,     u.R5Ex,     u.R10,   u.R20,     u.DR5R20, u.X5,     u.X5In, u.X5Ex,
      u.X10,  u.X20,      u.Ax5,      u.Ax5In, u.Ax5Ex,   u.DX5,    u.DAx5,   u.Fres, u.Date,
      u.Time, u.Blocking, u.Coughing, u.CoV,   u.Quality, u.Mean,   u.Grading};
  // The difference rows share the unit of the values they belong to: DX5 has z like X5, and DAx5
  // has a like Ax5. Date, time, quality, mean and grading have an empty unit.
  const std::string z = "[kPa*s/L]", a = "[kPa/L]", rate = "[%(5,10,20Hz)]";
  EXPECT_EQ(units,
            (std::vector<std::string>{z, z, z, z,       z,  z,  z,    z,    z,     z,  z,  a, a,
                                      a, z, a, "[1/s]", "", "", rate, rate, "[%]", "", "", ""}));
  // Everything else starts empty.
  EXPECT_FALSE(p.References || p.Metrics.Pre || p.Metrics.Post || p.Zscores.Pre || p.Zscores.Post ||
               p.Diff.PrePost || p.Grading);
}

TEST(RowHeadersTest, SpiroHeadersAndUnits) {
  const SpiroReportParameters p = newSpiroReportParameters(keyNames());
  const SpiroRowHeaders& h = p.RowHeaders;
  const SpiroRowHeaderUnits& u = p.RowHeaderUnits;
  const std::vector<std::string> headers = {
      h.Fev1,  h.Fev3,  h.Fev6,    h.Fvc,     h.RFev1Fev3, h.RFev1Fvc,   h.Pef,
      h.Fef25, h.Fef50, h.Fef75,   h.Fef2575, h.Ivc,       h.Fet,        h.Bev,
      h.Date,  h.Time,  h.Quality, h.Grading, h.P1L,       h.Pef1L,      h.Eofe,
      h.Fivc,  h.Sres,  h.QFev1,   h.QFvc,    h.FlowRange, h.VolumeRange};
  // Two headers are put together from a catalogue text and a fixed name: QFev1 is the quality
  // text, a space and "FEV1", and QFvc does the same with "FVC".
  EXPECT_EQ(headers, (std::vector<std::string>{"FEV1",
                                               "FEV3",
                                               "FEV6",
                                               "FVC",
                                               "FEV1/FEV3",
                                               "FEV1/FVC",
                                               "PEF",
                                               "FEF25",
                                               "FEF50",
                                               "FEF75",
                                               "FEF2575",
                                               "IVC",
                                               "FET",
                                               "BEV",
                                               "<DateTimes.Date>",
                                               "<DateTimes.Time>",
                                               "<Tables.Quality>",
                                               "Grading",
                                               "P 1L",
                                               "PEF 1L",
                                               "EOFE",
                                               "FIVC",
                                               "<Tables.Resistance>",
                                               "<Tables.Quality> FEV1",
                                               "<Tables.Quality> FVC",
                                               "<Tables.Range.Flow>",
                                               "<Tables.Range.Volume>"}));
  // Follows the header order but ends at Pef1L, so 20 units are compared against 27 headers. Bev
  // is in millilitres, while the other volumes are in litres.
  const std::vector<std::string> units = {u.Fev1,     u.Fev3,    u.Fev6,    u.Fvc,   u.RFev1Fev3,
                                          u.RFev1Fvc, u.Pef,     u.Fef25,   u.Fef50, u.Fef75,
                                          u.Fef2575,  u.Ivc,     u.Fet,     u.Bev,   u.Date,
                                          u.Time,     u.Quality, u.Grading, u.P1L,   u.Pef1L};
  EXPECT_EQ(units, (std::vector<std::string>{"[L]",   "[L]",        "[L]",   "[L]",   "[%]",
                                             "[%]",   "[L/s]",      "[L/s]", "[L/s]", "[L/s]",
                                             "[L/s]", "[L]",        "[s]",   "[mL]",  "",
                                             "",      "(FEV1|FVC)", "",      "[Pa]",  "[L/s]"}));
  EXPECT_FALSE(p.References || p.Metrics.Pre || p.Metrics.Post || p.Zscores.Pre || p.Zscores.Post ||
               p.Diff.PrePost || p.Grading);
}

TEST(RowHeadersTest, LocalizedHeadersComeFromTheReportCatalogues) {
  const FotReportParameters de = newFotReportParameters(Translate(ReportLocale("de-de")));
  EXPECT_EQ(de.RowHeaders.Blocking, "Glottisv.");
  EXPECT_EQ(de.RowHeaders.Quality, "Qualität");
  EXPECT_EQ(newSpiroReportParameters(Translate(ReportLocale("de-de"))).RowHeaders.QFev1,
            "Qualität FEV1");
  for (const char* locale : {"en-us", "en-gb", "de-de", "nl-nl", "zh-cn"}) {
    SCOPED_TRACE(locale);
    const TextCatalog catalog = Translate(ReportLocale(locale));
    const FotReportParameters fot = newFotReportParameters(catalog);
    const SpiroReportParameters spiro = newSpiroReportParameters(catalog);
    // These texts stay the same in all five locales; they are not looked up by language.
    EXPECT_EQ(fot.RowHeaders.R5, "R5");
    EXPECT_EQ(fot.RowHeaders.Mean, "Mean");
    EXPECT_EQ(fot.RowHeaders.Grading, "Grading");
    EXPECT_EQ(spiro.RowHeaders.Grading, "Grading");
    // Every localized header has a text in every language.
    for (const std::string* text :
         {&fot.RowHeaders.Date, &fot.RowHeaders.Time, &fot.RowHeaders.Blocking,
          &fot.RowHeaders.Coughing, &fot.RowHeaders.Quality, &spiro.RowHeaders.Sres,
          &spiro.RowHeaders.FlowRange, &spiro.RowHeaders.VolumeRange}) {
      EXPECT_FALSE(text->empty());
    }
    // Compares one header with another and not with a literal, so the check holds in every
    // language: in German both sides read "Qualität FVC".
    EXPECT_EQ(spiro.RowHeaders.QFvc, fot.RowHeaders.Quality + " FVC");
  }
}

// The quick answer tests need a current item just for its mode flags, so a bare verification with
// a fixed id will do.
model::VerificationOutput currentOf(const std::string& flags) {
  return itemOf<model::VerificationOutput>("current", flags);
}

TEST(QuickResponseTest, FotAnswerIsTheCurrentGrade) {
  FotReportParameters p;
  // Grading is optional and must be given a value before its fields can be set through the arrow.
  p.Grading = FotGrading{};
  p.Grading->Pre = "B";
  p.Grading->Post = "A";
  p.Grading->CurrentGrading = "A";
  p.Grading->CurrentProcessable = true;
  p.Grading->CurrentCount = 4;
  p.Grading->Gradings = {"B", "A"};
  const model::VerificationOutput fot = currentOf("O>");
  // The statement is the current grade alone, while Grades joins the Gradings list in its order:
  // "B" and "A" give "BA".
  auto q = fotQuickResponse(p, &fot);
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->Type, "Fot");
  EXPECT_EQ(q->Statement, std::vector<std::string>{"A"});
  EXPECT_EQ(q->Grades, "BA");
  EXPECT_TRUE(q->Processable);
  EXPECT_EQ(q->Count, 4);
  EXPECT_EQ(q->Advice, "");

  // The grading is still complete here, so the missing answer can only come from the current item:
  // first one that is not oscillometry, then none at all.
  const model::VerificationOutput spiro = currentOf("S>");
  EXPECT_FALSE(fotQuickResponse(p, &spiro).has_value());
  EXPECT_FALSE(fotQuickResponse(p, nullptr).has_value());
  // From here the current item is the oscillometry one again and the grading is taken apart, first
  // the current grade and then the whole record. Either gap alone means no answer.
  p.Grading->CurrentGrading.reset();
  EXPECT_FALSE(fotQuickResponse(p, &fot).has_value());
  p.Grading.reset();
  EXPECT_FALSE(fotQuickResponse(p, &fot).has_value());
}

TEST(QuickResponseTest, SpiroAnswerNamesTheFev1AndFvcGrades) {
  // One row per combination of present and absent grades. The last two fields are the expected
  // statement lines and the expected joined letters.
  const struct Case {
    const char* what;
    std::optional<std::string> fev1, fvc;
    std::vector<std::string> statement;
    std::string grades;
  } cases[] = {
      {"both grades", "A", "B", {"FEV1: A", "FVC: B"}, "CDBA"},
      {"FEV1 only: no grade letters", "A", std::nullopt, {"FEV1: A"}, ""},
      {"FVC only", std::nullopt, "E", {"FVC: E"}, "CDBA"},
      {"neither", std::nullopt, std::nullopt, {}, ""},
  };
  // Flagged as both kinds, which is enough for a spirometry answer: the oscillometry flag doesn't
  // rule it out.
  const model::VerificationOutput current = currentOf("OS<");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpiroReportParameters p;
    p.Grading = SpiroGradings{};
    p.Grading->CurrentGrading = SpiroGrading{c.fev1, c.fvc};
    p.Grading->CurrentProcessable = false;
    p.Grading->CurrentCount = 2;
    // The same four letters go into every case, so an empty Grades comes from the grades present
    // and not from a missing list. The letters appear when there is an FVC grade and are joined
    // unsorted: C, D, B, A gives "CDBA".
    p.Grading->Gradings = {"C", "D", "B", "A"};
    auto q = spiroQuickResponse(p, &current);
    // Holds for the "neither" case too: a current grading with both grades absent still gives an
    // answer, with an empty statement. It is the absence of the current grading itself, tested
    // after the loop, that gives none.
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->Type, "Spiro");
    EXPECT_EQ(q->Statement, c.statement);
    EXPECT_EQ(q->Grades, c.grades);
    EXPECT_FALSE(q->Processable);
    EXPECT_EQ(q->Count, 2);
  }
  SpiroReportParameters p;
  p.Grading = SpiroGradings{};
  EXPECT_FALSE(spiroQuickResponse(p, &current).has_value());  // no current grading
  // The current grading is now complete, so the last check fails to get an answer for one reason
  // alone: the current item is not flagged as spirometry.
  p.Grading->CurrentGrading = SpiroGrading{"A", "A"};
  const model::VerificationOutput fot = currentOf("O<");
  EXPECT_FALSE(spiroQuickResponse(p, &fot).has_value());
}

}  // namespace
}  // namespace pyra::report
