/*
 * Turns one visit document into the parameter records of its FOT and spirometry sections and picks
 * the quick answer. The items are sorted by kind and phase first; each kind that is present then
 * gets a record that starts with its row labels and is filled step by step: references, phase
 * metrics, z-scores, PRE to POST changes, grading. Later steps take the same record and read what
 * earlier ones stored in it, so their order matters. The quick answer is drawn from the finished
 * grading.
 */
#include "report/assembly/assembly.h"

#include <utility>

#include "report/fot/fot.h"
#include "report/spiro/spiro.h"

namespace pyra::report {

namespace {

constexpr char kImpedanceUnit[] = "[kPa*s/L]";
constexpr char kAreaUnit[] = "[kPa/L]";
constexpr char kRateUnit[] = "[%(5,10,20Hz)]";

// Sets a label and its unit in one call, which keeps the parallel records RowHeaders and
// RowHeaderUnits in step.
void row(std::string& header, std::string& unit, std::string header_text, std::string unit_text) {
  header = std::move(header_text);
  unit = std::move(unit_text);
}

// Joins without a separator: "A" and "B" give "AB", and an empty list gives the empty text.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += t;
  return out;
}

// Needs items.Fot and items.Current to be non-null. The caller tests only Fot, which is enough
// because the sorting pass sets Current for each item it visits. References and patient come from
// the last oscillometry item, while the metrics are given the visit's current item, which may be
// of another kind.
FotReportParameters fotParameters(const reportItems& items, const TextCatalog& catalog) {
  FotReportParameters p = newFotReportParameters(catalog);
  if (const model::FotReferences* r = items.Fot->GetFotReferences()) p.References = *r;
  // A phase without items keeps its metrics absent, and its z-scores, its grade and the PRE to
  // POST changes then stay absent too.
  if (!items.FotPre.empty()) p.Metrics.Pre = fot::GetMetrics(items.FotPre, *items.Current);
  if (!items.FotPost.empty()) p.Metrics.Post = fot::GetMetrics(items.FotPost, *items.Current);
  if (p.References) {
    if (p.Metrics.Pre) p.Zscores.Pre = fot::GetZScoresFot(p.Metrics.Pre, *p.References);
    if (p.Metrics.Post) p.Zscores.Post = fot::GetZScoresFot(p.Metrics.Post, *p.References);
  }
  // Must follow both metrics. A mean R5 falling from 0.50 to 0.40 is rounded to 50 and 40, a
  // change of -20 percent, and is stored as +20 because a fall of a positive quantity counts as
  // toward normal.
  p.Diff.PrePost = fot::GetDiffValues(p);
  // The patient's age sets the COV limit of the grades. Without a patient there is no grading, and
  // so no FOT quick answer either.
  if (const model::Patient* patient = items.Fot->GetPatient()) {
    p.Grading = fot::GetGrading(p, *patient);
  }
  return p;
}

SpiroReportParameters spiroParameters(const reportItems& items, const TextCatalog& catalog) {
  SpiroReportParameters p = newSpiroReportParameters(catalog);
  if (const model::SpiroReferences* r = items.Spiro->GetSpiroReferences()) p.References = *r;
  if (!items.SpiroPre.empty()) p.Metrics.Pre = spiro::GetMetrics(items.SpiroPre, *items.Current);
  if (!items.SpiroPost.empty()) {
    p.Metrics.Post = spiro::GetMetrics(items.SpiroPost, *items.Current);
  }
  if (p.References) {
    // The references come first in this call, whereas the FOT counterpart takes the metrics first.
    if (p.Metrics.Pre) p.Zscores.Pre = spiro::GetZScores(*p.References, p.Metrics.Pre);
    if (p.Metrics.Post) p.Zscores.Post = spiro::GetZScores(*p.References, p.Metrics.Post);
  }
  p.Diff.PrePost = spiro::GetDiffValues(p);
  if (const model::Patient* patient = items.Spiro->GetPatient()) {
    p.Grading = spiro::GetGrading(p, *patient);
  }
  return p;
}

}  // namespace

// Fills only the label records; metrics, z-scores and grading are left for the caller. Rows
// assigned through h alone, such as Date or Mean, get no unit. A catalogue key that is missing
// yields an empty label, not an error.
FotReportParameters newFotReportParameters(const TextCatalog& catalog) {
  FotReportParameters p;
  FotRowTexts& h = p.RowHeaders;
  FotRowTexts& u = p.RowHeaderUnits;
  row(h.R5, u.R5, "R5", kImpedanceUnit);
  row(h.R5In, u.R5In, "R5In", kImpedanceUnit);
  row(h.R5Ex, u.R5Ex, "R5Ex", kImpedanceUnit);
  row(h.R10, u.R10, "R10", kImpedanceUnit);
  row(h.R20, u.R20, "R20", kImpedanceUnit);
  row(h.DR5R20, u.DR5R20, "R5-20", kImpedanceUnit);
  row(h.X5, u.X5, "X5", kImpedanceUnit);
  row(h.X5In, u.X5In, "X5In", kImpedanceUnit);
  row(h.X5Ex, u.X5Ex, "X5Ex", kImpedanceUnit);
  row(h.X10, u.X10, "X10", kImpedanceUnit);
  row(h.X20, u.X20, "X20", kImpedanceUnit);
  row(h.Ax5, u.Ax5, "AX", kAreaUnit);
  row(h.Ax5In, u.Ax5In, "AXIn", kAreaUnit);
  row(h.Ax5Ex, u.Ax5Ex, "AXEx", kAreaUnit);
  row(h.DX5, u.DX5, "DX5", kImpedanceUnit);
  row(h.DAx5, u.DAx5, "DAX", kAreaUnit);
  row(h.Fres, u.Fres, "Fres", "[1/s]");
  h.Date = TextOf(catalog, "DateTimes.Date");
  h.Time = TextOf(catalog, "DateTimes.Time");
  row(h.Blocking, u.Blocking, TextOf(catalog, "Tables.Blocking"), kRateUnit);
  row(h.Coughing, u.Coughing, TextOf(catalog, "Tables.Coughing"), kRateUnit);
  row(h.CoV, u.CoV, "CoV(R5)", "[%]");
  h.Quality = TextOf(catalog, "Tables.Quality");
  h.Mean = "Mean";
  h.Grading = "Grading";
  return p;
}

SpiroReportParameters newSpiroReportParameters(const TextCatalog& catalog) {
  SpiroReportParameters p;
  SpiroRowHeaders& h = p.RowHeaders;
  SpiroRowHeaderUnits& u = p.RowHeaderUnits;
  // Used alone as the Quality header and as the prefix of two more: a text "Quality" also gives
  // "Quality FEV1" and "Quality FVC".
  const std::string quality = TextOf(catalog, "Tables.Quality");
  row(h.Fev1, u.Fev1, "FEV1", "[L]");
  row(h.Fev3, u.Fev3, "FEV3", "[L]");
  row(h.Fev6, u.Fev6, "FEV6", "[L]");
  row(h.Fvc, u.Fvc, "FVC", "[L]");
  row(h.RFev1Fev3, u.RFev1Fev3, "FEV1/FEV3", "[%]");
  row(h.RFev1Fvc, u.RFev1Fvc, "FEV1/FVC", "[%]");
  row(h.Pef, u.Pef, "PEF", "[L/s]");
  row(h.Fef25, u.Fef25, "FEF25", "[L/s]");
  row(h.Fef50, u.Fef50, "FEF50", "[L/s]");
  row(h.Fef75, u.Fef75, "FEF75", "[L/s]");
  row(h.Fef2575, u.Fef2575, "FEF2575", "[L/s]");
  row(h.Ivc, u.Ivc, "IVC", "[L]");
  row(h.Fet, u.Fet, "FET", "[s]");
  row(h.Bev, u.Bev, "BEV", "[mL]");
  h.Date = TextOf(catalog, "DateTimes.Date");
  h.Time = TextOf(catalog, "DateTimes.Time");
  row(h.Quality, u.Quality, quality, "(FEV1|FVC)");
  h.Grading = "Grading";
  row(h.P1L, u.P1L, "P 1L", "[Pa]");
  row(h.Pef1L, u.Pef1L, "PEF 1L", "[L/s]");
  h.Eofe = "EOFE";
  h.Fivc = "FIVC";
  h.Sres = TextOf(catalog, "Tables.Resistance");
  h.QFev1 = quality + " FEV1";
  h.QFvc = quality + " FVC";
  h.FlowRange = TextOf(catalog, "Tables.Range.Flow");
  h.VolumeRange = TextOf(catalog, "Tables.Range.Volume");
  return p;
}

// The record alone is not enough: the visit's last item must itself be oscillometry. A FOT trial
// followed by a pure spirometry trial still fills the FOT record but gets no FOT answer.
std::optional<QuickResponse> fotQuickResponse(const FotReportParameters& p, const Item current) {
  if (current == nullptr || !current->GetMode().IsOscillometry) return std::nullopt;
  if (!p.Grading || !p.Grading->CurrentGrading) return std::nullopt;
  QuickResponse q;
  q.Type = "Fot";
  // The statement holds the current phase's grade alone, while Grades lists the phases PRE first:
  // PRE "A" and POST "B" give the statement "B" and the grades "AB".
  q.Statement = {*p.Grading->CurrentGrading};
  q.Grades = joined(p.Grading->Gradings);
  q.Processable = p.Grading->CurrentProcessable;
  q.Count = p.Grading->CurrentCount;
  return q;
}

// Once a current grading exists an answer is returned even if neither FEV1 nor FVC has a grade;
// its statement is then empty, but Processable and Count are still filled.
std::optional<QuickResponse> spiroQuickResponse(const SpiroReportParameters& p,
                                                const Item current) {
  if (current == nullptr || !current->GetMode().IsSpirometry) return std::nullopt;
  if (!p.Grading || !p.Grading->CurrentGrading) return std::nullopt;
  const SpiroGrading& grade = *p.Grading->CurrentGrading;
  QuickResponse q;
  q.Type = "Spiro";
  if (grade.Fev1) q.Statement.push_back("FEV1: " + *grade.Fev1);
  // The grade letters only stand once the FVC has a grade too.
  if (grade.Fvc) {
    q.Statement.push_back("FVC: " + *grade.Fvc);
    q.Grades = joined(p.Grading->Gradings);
  }
  q.Processable = p.Grading->CurrentProcessable;
  q.Count = p.Grading->CurrentCount;
  return q;
}

// A visit without items is not an error: Current stays null and both records and the quick answer
// stay absent.
Result<MeasurementReport> MeasurementReportParameters(const model::VisitOutput& visit,
                                                      const ReportLocale& locale) {
  const TextCatalog catalog = Translate(locale);
  const reportItems items = getMeasurements(visit);
  MeasurementReport out;
  out.Current = items.Current;
  if (items.Fot != nullptr) {
    out.Fot = fotParameters(items, catalog);
    out.Quick = fotQuickResponse(*out.Fot, items.Current);
  }
  if (items.Spiro != nullptr) {
    out.Spiro = spiroParameters(items, catalog);
    // An item that is both FOT and spirometry answers with its spirometry grades.
    if (auto quick = spiroQuickResponse(*out.Spiro, items.Current)) out.Quick = std::move(quick);
  }
  return out;
}

}  // namespace pyra::report
