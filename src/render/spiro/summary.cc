// The spirometry summary of page 1: best FVC, FEV1, FEV1/FVC and PEF of PRE and POST beside
// their predicted values, lower limits, z-scores and change, the grades, the reference
// models, and the four z-score bars.
#include "render/spiro/summary.h"

#include <cmath>
#include <vector>

#include "render/bars/zscore_bar.h"
#include "render/spiro/spiro.h"
#include "render/summary_grid.h"
#include "render/texts.h"

namespace pyra::render::spiro {

namespace {

// The summary grid (mm of the module): two header rows, four value rows, the quality row.
const std::vector<double> kRows = {-12, -8, -4, 0, 4, 8, 12, 16};
// Passed to the grid as row numbers, so the order must follow kRows: its eight edges bound these
// seven rows, row r starting at kRows[r]. The label loop also counts on the five rows from kFvc to
// kQuality being consecutive.
enum row { kHeader1, kHeader2, kFvc, kFev1, kRatio, kPef, kQuality };
enum column { kLabel, kUnit, kPred, kLln, kPreValue, kPreZ, kPostValue, kPostZ, kChange };

// What one bar needs, gathered so that RenderSummary can list the bars as a table. A bar with
// neither z-score nor change is skipped there.
struct barInput {
  const char* label;
  std::optional<report::Zscore> pre, post;
  // Percent change from PRE to POST; only the FVC and FEV1 bars are given one.
  std::optional<double> change;
  bool caption;
  double y;            // placement coordinates, before the shift
  double label_shift;  // moves a long label further left
};

// One inverse z-score bar (low values are abnormal) at x 79 of the page, lifted by `shift`
// with the table, the caption "Tables.Lln" over the first.
void drawZscoreBar(const Context& module, const ModuleArgs& args, const barInput& bar,
                   double shift) {
  const std::string filled = bars::configureInverseZscoreBar(bar.pre, bar.post, bar.change);
  const std::optional<std::string> caption =
      bar.caption ? std::optional<std::string>(T(args.catalog, "Tables.Lln")) : std::nullopt;
  (void)bars::renderZscorBars(module, filled, args.font, bar.label, bar.change, caption, -1, 79,
                              bar.y + shift, bar.label_shift);
}

std::string wholeNumber(double v) {
  // Minus zero compares equal to 0, so it is replaced as well. Callers round first: -0.4 rounds to
  // minus zero and prints "0".
  const double r = v == 0 ? 0 : v;  // never "-0"
  return Fixed(r, 0);
}

using report::Printable;
using report::Processable;

// Gives a pointer into z, or null when the phase has no z-scores or lacks this one. It is valid
// only as long as z itself, so z must not be a temporary that ends before the pointer is used.
const report::Zscore* zscoreOf(const std::optional<report::SpiroZScoresValues>& z,
                               std::optional<report::Zscore> report::SpiroZScoresValues::*field) {
  if (!z || !((*z).*field)) return nullptr;
  return &*((*z).*field);
}

// Fills the value and z-score columns of one phase. PRE and POST share it and differ only in
// columns, header key and the alignment of grades and z-scores, which the caller passes in.
void phaseColumns(const SummaryGrid& t, const report::SpiroMetrics& m,
                  const std::optional<report::SpiroZScoresValues>& z,
                  const std::optional<report::SpiroGrading>& grading, int value_col, int z_col,
                  const char* header, HAlign grade_align, double grade_indent, HAlign z_align,
                  double z_indent, const report::TextCatalog& catalog) {
  t.Cell(T(catalog, header), value_col, kHeader1, HAlign::kCenter);
  // Usable and acceptable trials are added: 1 usable and 3 acceptable print "(4)".
  t.Cell("(" + std::to_string(m.NumberOfTrialsUsable + m.NumberOfTrialsAcceptable) + ")", value_col,
         kHeader2, HAlign::kCenter);
  auto value = [&](const std::optional<double>& v, int row, int decimals) {
    t.Number(v, decimals, value_col, row);
  };
  value(m.Fvc, kFvc, 2);
  value(m.Fev1, kFev1, 2);
  // The measured ratio is printed as it arrives, whereas renderTable multiplies the reference
  // ratio by 100; scaling this one too would put the two columns in different units.
  value(m.RFev1Fvc, kRatio, 1);
  value(m.Pef, kPef, 2);
  if (auto g = gradesText(grading)) t.Cell(*g, value_col, kQuality, grade_align, grade_indent);

  t.Cell(T(catalog, "Tables.Zscore.1"), z_col, kHeader1, HAlign::kCenter);
  t.Cell(T(catalog, "Tables.Zscore.2"), z_col, kHeader2, HAlign::kCenter);
  using Z = report::SpiroZScoresValues;
  const std::pair<std::optional<report::Zscore> Z::*, int> rows[] = {
      {&Z::Fvc, kFvc}, {&Z::Fev1, kFev1}, {&Z::RFev1Fvc, kRatio}, {&Z::Pef, kPef}};
  // Each z-score stands or falls alone: a missing one leaves its cell blank and the others are
  // still drawn.
  for (const auto& [field, row] : rows) {
    if (const report::Zscore* s = zscoreOf(z, field)) {
      t.Cell(bars::zscoreText(*s), z_col, row, z_align, z_indent);
    }
  }
}

// Draws the cells of the table (not its rules).
Status renderTable(const Context& module, const report::SpiroReportParameters& spiro,
                   const FontFamily& font, const report::TextCatalog& catalog) {
  const SummaryGrid t(module, font, kRows);
  const auto& headers = spiro.RowHeaders;
  const auto& units = spiro.RowHeaderUnits;
  // The order must match the rows from kFvc on, because entry i goes to row kFvc + i: entry 4, the
  // quality label, lands on 6, which is kQuality.
  const std::pair<const std::string*, const std::string*> labels[] = {
      {&headers.Fvc, &units.Fvc},
      {&headers.Fev1, &units.Fev1},
      {&headers.RFev1Fvc, &units.RFev1Fvc},
      {&headers.Pef, &units.Pef},
      {&headers.Quality, &units.Quality}};
  for (int i = 0; i < 5; ++i) {
    t.Cell(*labels[i].first, kLabel, kFvc + i, HAlign::kLeft);
    t.Cell(*labels[i].second, kUnit, kFvc + i, HAlign::kLeft, 0, 6, 0.3);
  }

  t.Cell(T(catalog, "Tables.Pred.1"), kPred, kHeader1, HAlign::kRight);
  t.Cell(T(catalog, "Tables.Lln"), kLln, kHeader1, HAlign::kCenter);
  if (spiro.References) {
    const model::SpiroReferenceValues& v = spiro.References->Values;
    auto reference = [&](double pred, double lln, int row, int decimals) {
      t.Cell(Fixed(pred, decimals), kPred, row, HAlign::kRight);
      t.Cell(Fixed(lln, decimals), kLln, row, HAlign::kRight, 2);
    };
    if (v.Fvc) reference(v.Fvc->Pred, v.Fvc->LLN, kFvc, 2);
    if (v.Fev1) reference(v.Fev1->Pred, v.Fev1->LLN, kFev1, 2);
    // The reference ratio is a fraction and is shown in percent: 0.812 prints as "81.2".
    if (v.RFev1Fvc) reference(v.RFev1Fvc->Pred * 100, v.RFev1Fvc->LLN * 100, kRatio, 1);
    if (v.Pef) reference(v.Pef->Pred, v.Pef->LLN, kPef, 2);
  }

  const auto& grading = spiro.Grading;
  // The phase is dereferenced right after this test, so Processable has to be false for an absent
  // one. A phase that fails it leaves its columns empty, headers included.
  if (Processable(spiro.Metrics.Pre)) {
    phaseColumns(t, *spiro.Metrics.Pre, spiro.Zscores.Pre, grading ? grading->Pre : std::nullopt,
                 kPreValue, kPreZ, "Tables.Pre", HAlign::kCenter, 0, HAlign::kRight, 2, catalog);
  }
  if (Processable(spiro.Metrics.Post)) {
    phaseColumns(t, *spiro.Metrics.Post, spiro.Zscores.Post, grading ? grading->Post : std::nullopt,
                 kPostValue, kPostZ, "Tables.Post", HAlign::kRight, 2, HAlign::kCenter, 0, catalog);
  }

  if (spiro.Diff.PrePost) {
    // A copy, because the loop below clears values and the report's own data must stay as it is.
    report::SpiroPrePost d = *spiro.Diff.PrePost;
    for (auto* v : {&d.FvcPercent, &d.FvcMilliliter, &d.Fev1Percent, &d.Fev1Milliliter,
                    &d.RFev1FvcPercent, &d.PefPercent}) {
      // Infinite or NaN changes are treated as absent. NaN would fail every comparison in
      // changeText and reach the number formatting, and an infinite percent would print as ">100"
      // or "<-100".
      if (*v && !std::isfinite(**v)) v->reset();
    }
    t.Cell(T(catalog, "Tables.PercentPrePost.1"), kChange, kHeader1, HAlign::kCenter);
    t.Cell(T(catalog, "Tables.PercentPrePost.3"), kChange, kHeader2, HAlign::kCenter);
    if (auto c = volumeChangeText(d.FvcMilliliter, d.FvcPercent)) {
      t.Cell(*c, kChange, kFvc, HAlign::kCenter);
    }
    if (auto c = volumeChangeText(d.Fev1Milliliter, d.Fev1Percent)) {
      t.Cell(*c, kChange, kFev1, HAlign::kCenter);
    }
    if (d.RFev1FvcPercent)
      t.Cell(ratioChangeText(*d.RFev1FvcPercent), kChange, kRatio, HAlign::kCenter);
    if (d.PefPercent) t.Cell(pefChangeText(*d.PefPercent), kChange, kPef, HAlign::kCenter);
  }
  return Status();
}

// Copying form of zscoreOf, for barInput, which holds its z-scores by value.
std::optional<report::Zscore> zscore(const std::optional<report::SpiroZScoresValues>& z,
                                     std::optional<report::Zscore> report::SpiroZScoresValues::*f) {
  const report::Zscore* s = zscoreOf(z, f);
  return s ? std::optional<report::Zscore>(*s) : std::nullopt;
}

}  // namespace

// The limits are tested before rounding, so exactly 100 prints "100" while 100.2 prints ">100".
// Rounding down makes 0.4 "0" but -0.4 "-1".
std::string changeText(double percent) {
  if (percent > 100) return ">100";
  if (percent < -100) return "<-100";
  if (percent == 0) return "0";
  return wholeNumber(std::floor(percent));
}

// The bar is written even when one side is missing: 0.1234 litres and 3.7 percent give "123|3",
// the litres alone "123|", the percent alone "|3".
std::optional<std::string> volumeChangeText(const std::optional<double>& litres,
                                            const std::optional<double>& percent) {
  if (!litres && !percent) return std::nullopt;
  std::string text;
  // Millilitres round to the nearest whole number, halves away from zero, unlike the percent,
  // which rounds down.
  if (litres) text += wholeNumber(std::round(*litres * 1000));
  text += "|";
  if (percent) text += changeText(*percent);
  return text;
}

// The slash takes the place of the millilitres in the volume cells. The limits are repeated here
// because changeText would drop the decimal: 3.27 gives "/|3.3".
std::string ratioChangeText(double percent) {
  if (percent > 100) return "/|>100";
  if (percent < -100) return "/|<-100";
  if (percent == 0) return "/|0";
  return "/|" + Fixed(percent, 1);
}

std::string pefChangeText(double percent) { return "/|" + changeText(percent); }

std::optional<std::string> gradesText(const std::optional<report::SpiroGrading>& grading) {
  if (!grading || !grading->Fev1 || !grading->Fvc) return std::nullopt;
  // FEV1 comes first, although the table lists FVC above it.
  return *grading->Fev1 + "|" + *grading->Fvc;
}

// Draws nothing and still reports success when there is no spirometry or neither phase is
// processable. Otherwise it draws the rules, the cells, the reference models and the bars. Here
// shift is added only to the bars' positions; the rest uses the module's coordinates directly.
Status RenderSummary(const Context& module, const ModuleArgs& args, double shift) {
  if (!args.spiro) return Status();
  const report::SpiroReportParameters& spiro = *args.spiro;
  if (!Processable(spiro.Metrics.Pre) && !Processable(spiro.Metrics.Post)) return Status();
  const report::TextCatalog& catalog = args.catalog;

  // One rule under the header lines and one above each further row; none under quality.
  Path rules;
  // Adding 16 turns grid rows into module positions: the rules lie at 12, 16, 20, 24 and 28. The
  // grid's last edge, 16, becomes 32, where the line of models starts.
  for (int r = kFvc; r <= kQuality; ++r) rules.MoveTo(61, kRows[r] + 16).LineTo(189, kRows[r] + 16);
  module.Stroke(rules, Pen{colorBlack, 0.25});

  (void)renderTable(module, spiro, args.font, catalog);

  if (spiro.References && !spiro.References->Models.IsNull()) {
    std::string models = T(catalog, "Tables.Pred.Acc") + ": ";
    for (const model::ReferenceValuesModels& m : spiro.References->Models) {
      models += m.Name + " (" + m.Scope + ") ";
    }
    const Face six{args.font, 6, colorBlack};
    module.Draw(TextBox(six, models, 140, 7, HAlign::kLeft, VAlign::kTop), 63, 32);
  }

  using Z = report::SpiroZScoresValues;
  const auto& pre = spiro.Zscores.Pre;
  const auto& post = spiro.Zscores.Post;
  const auto& diff = spiro.Diff.PrePost;
  // The bars sit 10 apart at fixed heights, so skipping one leaves a gap and does not move the
  // others. PEF and FEV1/FVC get no change here, though the table prints theirs.
  const barInput bars[] = {
      {"FVC", zscore(pre, &Z::Fvc), zscore(post, &Z::Fvc), diff ? diff->FvcPercent : std::nullopt,
       true, 101, 0},
      {"FEV1", zscore(pre, &Z::Fev1), zscore(post, &Z::Fev1),
       diff ? diff->Fev1Percent : std::nullopt, false, 91, 0},
      {"PEF", zscore(pre, &Z::Pef), zscore(post, &Z::Pef), std::nullopt, false, 81, 0},
      {"FEV1/FVC", zscore(pre, &Z::RFev1Fvc), zscore(post, &Z::RFev1Fvc), std::nullopt, false, 71,
       5},
  };
  for (const barInput& bar : bars) {
    if (bar.pre || bar.post || bar.change) drawZscoreBar(module, args, bar, shift);
  }
  return Status();
}

}  // namespace pyra::render::spiro
