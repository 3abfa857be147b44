// The FOT summary of page 1: the main oscillometry values of PRE and POST beside their
// predicted values, limits, z-scores and change, the grades, the reference models, and the
// four z-score bars.
#include "render/fot/summary.h"

#include <cmath>
#include <vector>

#include "render/bars/zscore_bar.h"
#include "render/fot/fot.h"
#include "render/summary_grid.h"
#include "render/texts.h"

namespace pyra::render::fot {

namespace {

using Means = report::FotRows<std::optional<report::FotMetric>>;
using Refs = model::FotReferenceValues;
using Z = report::FotZScoresValues;
using Change = report::FotPrePost;

// Column indices of the summary grid, left to right. PRE and POST each take a mean column followed
// by a z-score column, and phaseColumns gets the pair as arguments.
enum column { kLabel, kUnit, kPred, kLimit, kPreMean, kPreZ, kPostMean, kPostZ, kChange };
// Two header lines come first, so data row i stands in grid row kFirstData + i. The quality row
// follows the last data row.
constexpr int kHeader1 = 0, kHeader2 = 1, kFirstData = 2;

// One measure of the table. The member pointers pick the same measure out of the references,
// means, z-scores and changes, so the same loops serve all rows. label and unit are references
// into the report's row texts, which must outlive the rows.
struct dataRow {
  const std::string& label;
  const std::string& unit;
  std::optional<model::FotReferenceValue> Refs::*reference;
  std::optional<report::FotMetric> Means::*mean;
  std::optional<report::Zscore> Z::*zscore;
  std::optional<double> Change::*change;  // null: the row shows no change
  int decimals;
  bool lower_limit;  // X5 shows the lower limit, every other row the upper one
  bool hidden;       // AX5 of a Chinese report for a child: the row keeps its place, empty
};

using report::Printable;
using report::Processable;

// The mean, z-score and grade columns of one processable phase.
void phaseColumns(const SummaryGrid& t, const report::TextCatalog& c,
                  const std::vector<dataRow>& rows, int quality_row, const report::FotMetrics& m,
                  const std::optional<report::FotZScoresValues>& z,
                  const std::optional<std::string>& grade, int mean_col, int z_col,
                  const char* title) {
  t.Cell(T(c, title), mean_col, kHeader1, HAlign::kCenter);
  // The number of usable trials stands in brackets under the phase title.
  t.Cell("(" + std::to_string(m.NumberOfTrialsUsable) + ")", mean_col, kHeader2, HAlign::kCenter);
  t.Cell(T(c, "Tables.Zscore.1"), z_col, kHeader1, HAlign::kCenter);
  t.Cell(T(c, "Tables.Zscore.2"), z_col, kHeader2, HAlign::kCenter);
  for (size_t i = 0; i < rows.size(); ++i) {
    const dataRow& r = rows[i];
    // Skipping does not renumber: the grid row comes from the index i, so the rows after a hidden
    // one stay where they are.
    if (r.hidden) continue;
    const int row = kFirstData + static_cast<int>(i);
    const std::optional<report::FotMetric>& mean = m.Mean.*r.mean;
    if (mean) t.Number(mean->Value, r.decimals, mean_col, row);
    // Two things can be missing here, the z-scores of the whole phase or just this measure's;
    // either leaves the cell empty.
    if (z && (*z).*r.zscore) {
      t.Cell(bars::zscoreText(*((*z).*r.zscore)), z_col, row, HAlign::kRight, 2);
    }
  }
  if (grade) {
    const std::optional<report::FotMetric>& r5 = m.Mean.R5;
    // Cov is a fraction and is shown in percent: 0.083 becomes "8.3%". It is used only when the R5
    // mean itself is printable.
    const auto cov = r5 && Printable(r5->Value) ? Printable(r5->Cov * 100) : std::nullopt;
    // The variation between trials needs at least two of them. With one usable trial, or no
    // printable variation, the grade stands alone.
    if (cov && m.NumberOfTrialsUsable > 1) {
      t.Cell(*grade + " (" + Fixed(*cov, 1) + "%)", mean_col, quality_row, HAlign::kCenter, 0, 8, 0,
             15);
    } else {
      t.Cell(*grade, mean_col, quality_row, HAlign::kCenter);
    }
  }
}

// One z-score bar. As in dataRow, member pointers choose the measure, and a null change means the
// bar gets no change value.
struct BarRow {
  const char* label;
  bars::ZscoreBarKind kind;
  std::optional<report::Zscore> Z::*zscore;
  std::optional<double> Change::*change;  // null: no change input
  bool caption;
  int step;
  double y;  // placement coordinates, before the shift
};

std::optional<report::Zscore> zscoreOf(const std::optional<report::FotZScoresValues>& z,
                                       std::optional<report::Zscore> Z::*field) {
  // A missing phase and a missing value within a phase both come out as nullopt, so the caller
  // needs one test.
  return z ? (*z).*field : std::nullopt;
}

}  // namespace

// The limits themselves are printed as numbers: 100 gives "100" and 100.5 gives ">100". Rounding
// is towards minus infinity, so 12.7 gives "12", 0.4 gives "0" and -0.4 gives "-1".
std::string summaryChangeText(double change) {
  if (change > 100) return ">100";
  if (change < -100) return "<-100";
  if (change == 0) return "0";
  return Fixed(std::floor(change), 0);
}

bool hidesAx5(const ModuleArgs& args) {
  // Without a current visit or a patient the age is unknown, and AX5 stays in.
  if (!args.locale.Chinese() || !args.current) return false;
  const model::Patient* patient = args.current->GetPatient();
  return patient && patient->AgeDisplay <= 18;
}

// Draws the table in a module lifted by `shift`, then the bars directly on `origin`. Without FOT
// data, or when neither phase is processable, it draws nothing and still returns success.
Status RenderSummary(const Context& origin, const ModuleArgs& args, double shift) {
  if (!args.fot) return Status();
  const report::FotReportParameters& fot = *args.fot;
  if (!Processable(fot.Metrics.Pre) && !Processable(fot.Metrics.Post)) return Status();
  const report::TextCatalog& c = args.catalog;
  const bool chinese = args.locale.Chinese();
  // Decided once for both the table row and the AX bar, so the two agree.
  const bool no_ax5 = hidesAx5(args);
  const Context module =
      Context::Module(origin.surface(), origin.SurfaceX(0), origin.SurfaceY(0) - shift);

  // Nine edges bound eight rows: two header lines, five measures and the quality row, which runs
  // from 16 to 20.
  std::vector<double> grid = {-12, -8, -4, 0, 4, 8, 12, 16, 20};
  // The extra R20 row takes 16 to 20, which moves the quality row to 20 to 28, twice the usual
  // height.
  if (chinese) grid.push_back(28);

  // Rules under the header lines and between the rows, none under the quality row.
  Path rules;
  // The first two edges and the last get no rule. With nine edges, i runs from 2 to 7 and the
  // rules lie at 12, 16, 20, 24, 28 and 32.
  for (size_t i = 2; i + 1 < grid.size(); ++i) {
    rules.MoveTo(61, grid[i] + 16).LineTo(189, grid[i] + 16);
  }
  module.Stroke(rules, Pen{colorBlack, 0.2});

  const report::FotRowTexts& label = fot.RowHeaders;
  const report::FotRowTexts& unit = fot.RowHeaderUnits;
  std::vector<dataRow> rows;
  rows.push_back({label.R5, unit.R5, &Refs::R5, &Means::R5, &Z::R5, &Change::R5, 2, false, false});
  // R20 has a row of its own only in the Chinese variant, matching the extra grid edge added
  // above. Row count and edge count have to change together.
  if (chinese) {
    rows.push_back(
        {label.R20, unit.R20, &Refs::R20, &Means::R20, &Z::R20, &Change::R20, 2, false, false});
  }
  rows.push_back({label.DR5R20, unit.DR5R20, &Refs::DR5R20, &Means::DR5R20, &Z::DR5R20, nullptr, 2,
                  false, false});
  rows.push_back({label.X5, unit.X5, &Refs::X5, &Means::X5, &Z::X5, &Change::X5, 2, true, false});
  rows.push_back(
      {label.Ax5, unit.Ax5, &Refs::Ax5, &Means::Ax5, &Z::Ax5, &Change::Ax5, 2, false, no_ax5});
  rows.push_back(
      {label.Fres, unit.Fres, &Refs::Fres, &Means::Fres, &Z::Fres, &Change::Fres, 1, false, false});
  // Row 7, or row 8 with R20. A hidden AX5 is still in `rows`, so it does not move the quality
  // row.
  const int quality = kFirstData + static_cast<int>(rows.size());

  const SummaryGrid t(module, args.font, grid);
  // Row headers, units and the reference columns.
  t.Cell(T(c, "Tables.Pred.1"), kPred, kHeader1, HAlign::kRight);
  // Both limit names head the same column, because X5 shows its lower limit there and the other
  // rows their upper one.
  t.Cell(T(c, "Tables.Uln"), kLimit, kHeader1, HAlign::kCenter);
  t.Cell(T(c, "Tables.Lln"), kLimit, kHeader2, HAlign::kCenter);
  for (size_t i = 0; i < rows.size(); ++i) {
    const dataRow& r = rows[i];
    if (r.hidden) continue;
    const int row = kFirstData + static_cast<int>(i);
    t.Cell(r.label, kLabel, row, HAlign::kLeft);
    t.Cell(r.unit, kUnit, row, HAlign::kLeft, 0, 6, 0.3);
    // Without references the label and unit are still drawn; only the predicted value and limit
    // stay empty.
    if (!fot.References) continue;
    if (const auto& ref = fot.References->Values.*r.reference) {
      if (const auto pred = Printable(ref->Pred)) {
        t.Cell(Fixed(*pred, r.decimals), kPred, row, HAlign::kRight);
      }
      t.Number(r.lower_limit ? ref->Lln : ref->Uln, r.decimals, kLimit, row);
    }
  }
  t.Cell(label.Quality, kLabel, quality, HAlign::kLeft);
  // An absent phase counts as zero trials.
  const auto usable = [](const std::optional<report::FotMetrics>& m) {
    return m ? m->NumberOfTrialsUsable : 0;
  };
  // Explains the percentage in brackets that phaseColumns puts after a grade, so it appears once
  // either phase has more than one usable trial.
  if (usable(fot.Metrics.Pre) > 1 || usable(fot.Metrics.Post) > 1) {
    t.Cell("(CoV R5)", kUnit, quality, HAlign::kLeft, 0, 6, 0.3);
  }

  // The return type is spelled out because one branch returns nullopt and the other a grade.
  const auto grade = [&](bool pre) -> std::optional<std::string> {
    if (!fot.Grading) return std::nullopt;
    return pre ? fot.Grading->Pre : fot.Grading->Post;
  };
  // The phases are independent: one that is not processable leaves its columns blank, headers
  // included, and the other keeps its place.
  if (Processable(fot.Metrics.Pre)) {
    phaseColumns(t, c, rows, quality, *fot.Metrics.Pre, fot.Zscores.Pre, grade(true), kPreMean,
                 kPreZ, "Tables.Pre");
  }
  if (Processable(fot.Metrics.Post)) {
    phaseColumns(t, c, rows, quality, *fot.Metrics.Post, fot.Zscores.Post, grade(false), kPostMean,
                 kPostZ, "Tables.Post");
  }
  const std::optional<report::FotPrePost>& diff = fot.Diff.PrePost;
  // The change column gets its header only when a comparison of PRE and POST exists.
  if (diff) {
    t.Cell(T(c, "Tables.PercentPrePost.1"), kChange, kHeader1, HAlign::kCenter);
    t.Cell(T(c, "Tables.PercentPrePost.2"), kChange, kHeader2, HAlign::kCenter);
    for (size_t i = 0; i < rows.size(); ++i) {
      const dataRow& r = rows[i];
      // DR5R20 has no change member, so its cell stays empty.
      if (r.hidden || !r.change) continue;
      if (const auto v = Printable((*diff).*r.change)) {
        t.Cell(summaryChangeText(*v), kChange, kFirstData + static_cast<int>(i), HAlign::kCenter);
      }
    }
  }

  if (fot.References && !fot.References->Models.IsNull()) {
    std::string models = T(c, "Tables.Pred.Acc") + ": ";
    // Each model is added as "name (scope) ", one after another on the same text.
    for (const model::ReferenceValuesModels& m : fot.References->Models) {
      models += m.Name + " (" + m.Scope + ") ";
    }
    const Face six{args.font, 6, colorBlack};
    // The text moves down by 4, the height of the additional R20 row.
    module.Draw(TextBox(six, models, 140, 7, HAlign::kLeft, VAlign::kTop), 63, chinese ? 40 : 36);
  }

  // The bars stand in placement coordinates, which the module's lift does not move.
  const BarRow bar_rows[] = {
      {"R5", bars::ZscoreBarKind::kNormal, &Z::R5, &Change::R5, true, +1, 185},
      {"R5-20", bars::ZscoreBarKind::kNormal, &Z::DR5R20, nullptr, false, +1, 175},
      {"X5", bars::ZscoreBarKind::kInverse, &Z::X5, &Change::X5, false, -1, 165},
      {"AX", bars::ZscoreBarKind::kNormal, &Z::Ax5, &Change::Ax5, false, +1, 155},
  };
  const std::string limit = T(c, "Tables.Ln");
  for (const BarRow& b : bar_rows) {
    // The AX bar is recognised by its member pointer. The other bars have fixed heights on the
    // page and do not close the gap.
    if (b.zscore == &Z::Ax5 && no_ax5) continue;
    const auto pre = zscoreOf(fot.Zscores.Pre, b.zscore);
    const auto post = zscoreOf(fot.Zscores.Post, b.zscore);
    const auto change = diff && b.change ? Printable((*diff).*b.change) : std::nullopt;
    // One of the three values is enough for a bar; with none of them the place stays empty.
    if (!pre && !post && !change) continue;
    // Only X5 takes the inverse bar.
    const std::string filled = b.kind == bars::ZscoreBarKind::kNormal
                                   ? bars::configureZscoreBar(pre, post, change)
                                   : bars::configureInverseZscoreBar(pre, post, change);
    (void)bars::renderZscorBars(origin, filled, args.font, b.label, change,
                                b.caption ? std::optional<std::string>(limit) : std::nullopt,
                                b.step, 79, b.y + 2 * shift);
  }
  return Status();
}

}  // namespace pyra::render::fot
