// The FOT details table: every oscillometry value of every trial of PRE and POST beside the
// predicted value, the limit of normal and the phase mean, with each trial's date, time,
// quality mark, excitation and artefact rates, the coefficient of variation of R5 and the
// footnotes.
#include "render/fot/details.h"

#include <algorithm>
#include <cmath>

#include "render/fot/fot.h"
#include "render/texts.h"

namespace pyra::render::fot {

namespace {

using Means = report::FotRows<std::optional<report::FotMetric>>;
using Values = report::FotRows<std::vector<double>>;
using Refs = model::FotReferenceValues;

// Tops of the 20 mm cell boxes, not text positions: text sits on the bottom edge, so row 2 at 0
// prints down to 20. Rows 0 and 1 are the headers.
constexpr double kRows[] = {-8, -4, 0,  4,  8,  12, 16, 20, 24, 28,
                            32, 36, 40, 44, 48, 52, 56, 60, 64};
// Left edges of the boxes: labels, units, predicted values, limits, then for each phase a mean
// column and six trials. The last trial box runs from 186 to 195, inside the rules that end at
// 199.
constexpr double kColumns[] = {13,  28,  36,  46,  56,  65,  75,  85,  95,
                               105, 115, 127, 136, 146, 156, 166, 176, 186};
// These rows continue the numbering of kValueRows, and the label list in referenceColumns must
// keep the same order.
constexpr int kDateRow = 13, kTimeRow = 14, kQualityRow = 15, kCovRow = 16, kBlockingRow = 17,
              kCoughingRow = 18;
// A phase's trials follow its mean column directly, so PRE fills columns 5 to 10 and POST 12 to
// 17; a seventh PRE trial would land on the POST mean.
constexpr int kPreMean = 4, kPostMean = 11, kTrialColumns = 6;
// Each value ends short of the next column, as the 9 mm trial boxes do in their 10 mm
// columns. A mean box of the grid's 10 mm would end at 66, inside the first trial box (from
// 65), where a right-aligned "-0.118" starts at about 65.9; 8 mm leave it the 1.9 mm that
// separate two trials. A limit box of 10 mm would end on the rule at 56.
constexpr double kTrialWidth = 9;
constexpr double kMeanWidth = 8;
constexpr double kLimitWidth = 9;

// One line of the table, described by pointers to members so that the same loop can pick the
// matching field from the references, the means and the trial lists.
struct valueRow {
  int row;
  std::optional<model::FotReferenceValue> Refs::*reference;  // null: no reference columns
  bool lower_limit;
  std::optional<report::FotMetric> Means::*mean;
  std::vector<double> Values::*trials;
  int decimals;  // of the reference and mean columns; the trials show one more
};

// The reactance rows X5, X10 and X20 show the lower limit of normal, the other rows with a
// reference the upper one; the last two rows have neither a prediction nor a limit.
constexpr valueRow kValueRows[] = {
    {2, &Refs::R5, false, &Means::R5, &Values::R5, 2},
    {3, &Refs::R10, false, &Means::R10, &Values::R10, 2},
    {4, &Refs::R20, false, &Means::R20, &Values::R20, 2},
    {5, &Refs::DR5R20, false, &Means::DR5R20, &Values::DR5R20, 2},
    {6, &Refs::X5, true, &Means::X5, &Values::X5, 2},
    {7, &Refs::X10, true, &Means::X10, &Values::X10, 2},
    {8, &Refs::X20, true, &Means::X20, &Values::X20, 2},
    {9, &Refs::Ax5, false, &Means::Ax5, &Values::Ax5, 2},
    {10, &Refs::Fres, false, &Means::Fres, &Values::Fres, 1},
    {11, nullptr, false, &Means::Dx5, &Values::Dx5, 2},
    {12, nullptr, false, &Means::Dax5, &Values::Dax5, 2},
};

using report::Printable;
using report::Processable;

// Null when the list is shorter than the trial count, which is taken from R5 alone; callers then
// leave the cell empty. The pointer is good only while the list is unchanged.
template <class T>
const T* entry(const std::vector<T>& list, size_t i) {
  return i < list.size() ? &list[i] : nullptr;
}

struct DetailFaces {
  Face text, highlight, small;
};

// Places text by column and row. It keeps references to the module and the faces, so both must
// outlive it.
class DetailGrid {
 public:
  DetailGrid(const Context& module, const DetailFaces& f) : module_(module), faces_(f) {}

  void Cell(const Face& face, const std::string& text, int col, int row, double width, HAlign h,
            double indent = 0, double offset = 0) const {
    if (text.empty()) return;
    module_.Draw(TextBox(face, text, width, 20, h, VAlign::kBottom, indent), kColumns[col],
                 kRows[row] + offset);
  }
  const DetailFaces& Faces() const { return faces_; }

 private:
  const Context& module_;
  const DetailFaces& faces_;
};

// The row labels, the units and the predicted values and limits, whatever the phases.
void referenceColumns(const DetailGrid& g, const report::FotReportParameters& fot,
                      const report::TextCatalog& c) {
  const DetailFaces& f = g.Faces();
  const report::FotRowTexts& l = fot.RowHeaders;
  const report::FotRowTexts& u = fot.RowHeaderUnits;
  using Texts = report::FotRowTexts;
  constexpr std::string Texts::*kLabels[] = {
      &Texts::R5,   &Texts::R10,     &Texts::R20,  &Texts::DR5R20,   &Texts::X5,      &Texts::X10,
      &Texts::X20,  &Texts::Ax5,     &Texts::Fres, &Texts::DX5,      &Texts::DAx5,    &Texts::Date,
      &Texts::Time, &Texts::Quality, &Texts::CoV,  &Texts::Blocking, &Texts::Coughing};
  // The seventeen labels fill rows 2 to 18, so the R5 label falls on the R5 values and the last
  // one on kCoughingRow; inserting a label here shifts those below it.
  int row = 2;
  for (const auto text : kLabels) {
    g.Cell(f.text, l.*text, 0, row, 10, HAlign::kLeft);
    g.Cell(f.small, u.*text, 1, row, 10, HAlign::kLeft, 0, -0.3);
    ++row;
  }
  g.Cell(f.text, T(c, "Tables.Pred.1"), 2, 0, 10, HAlign::kRight);
  g.Cell(f.text, T(c, "Tables.Uln"), 3, 0, 10, HAlign::kCenter);
  g.Cell(f.text, T(c, "Tables.Lln"), 3, 1, 10, HAlign::kCenter);
  if (!fot.References) return;
  for (const valueRow& r : kValueRows) {
    if (!r.reference) continue;
    const std::optional<model::FotReferenceValue>& ref = fot.References->Values.*r.reference;
    if (!ref) continue;
    if (const auto pred = Printable(ref->Pred)) {
      g.Cell(f.text, Fixed(*pred, r.decimals), 2, r.row, 10, HAlign::kRight);
    }
    if (const auto limit = Printable(r.lower_limit ? ref->Lln : ref->Uln)) {
      g.Cell(f.text, Fixed(*limit, r.decimals), 3, r.row, kLimitWidth, HAlign::kRight, 2);
    }
  }
}

// One phase: its mean column, its trial headers and its trial cells. Returns whether the
// phase has more than six trials, so that only the averaged ones are listed.
bool phaseBlock(const DetailGrid& g, const report::FotMetrics& m, const report::TextCatalog& c,
                int mean_col, const char* title) {
  const DetailFaces& f = g.Faces();
  g.Cell(f.text, T(c, title), mean_col, 0, 10, HAlign::kCenter);
  for (const valueRow& r : kValueRows) {
    const std::optional<report::FotMetric>& mean = m.Mean.*r.mean;
    if (!mean) continue;
    if (const auto v = Printable(mean->Value)) {
      g.Cell(f.text, Fixed(*v, r.decimals), mean_col, r.row, kMeanWidth, HAlign::kRight, 2);
    }
  }
  // A coefficient of variation needs two averaged trials of the phase.
  const size_t count = m.Trials.All.R5.size();
  auto averaged = [&m](size_t i) {
    return std::find(m.Indices.begin(), m.Indices.end(), static_cast<int64_t>(i)) !=
           m.Indices.end();
  };
  // Counting over the trials rather than taking the size of Indices, which are 0-based, ignores
  // duplicates and positions outside the phase: with 4 trials and indices 1, 1 and 9 the count is
  // 1 and no coefficient is printed.
  size_t averaged_trials = 0;
  for (size_t i = 0; i < count; ++i) averaged_trials += averaged(i);
  if (m.Mean.R5 && Printable(m.Mean.R5->Value) && averaged_trials >= 2) {
    // Cov is a fraction and is printed as a percentage: 0.05 becomes "5.0".
    if (const auto cov = Printable(m.Mean.R5->Cov * 100)) {
      g.Cell(f.text, Fixed(*cov, 1), mean_col, kCovRow, kMeanWidth, HAlign::kRight, 2);
    }
  }

  const report::FotTrialsAll& all = m.Trials.All;
  const bool reduced = count > kTrialColumns;
  // Trial numbers survive the selection: with 8 trials of which indices 1, 4 and 7 are averaged,
  // the first three trial columns are headed "2*", "5*" and "8*".
  const std::vector<size_t> shown = shownTrials(count, m.Indices);
  for (size_t k = 0; k < shown.size(); ++k) {
    const size_t i = shown[k];
    const int col = mean_col + 1 + static_cast<int>(k);
    g.Cell(f.text, std::to_string(i + 1) + (reduced ? "*" : ""), col, 0, 10, HAlign::kCenter);
    if (i < all.IsPrn.size()) {
      g.Cell(f.small, all.IsPrn[i] ? "PRN" : "SF", col, 1, 10, HAlign::kCenter);
    }
    for (const valueRow& r : kValueRows) {
      // Two kinds of gap differ here: a value beyond the end of a short list leaves the cell
      // empty, while one that is there but unprintable shows "-".
      const double* v = entry(all.*r.trials, i);
      if (!v) continue;
      if (const auto x = Printable(*v)) {
        // The extra decimal makes R5 read "0.312" for a trial where a mean reads "0.31"; the
        // highlight face marks the trials listed in Indices.
        g.Cell(averaged(i) ? f.highlight : f.text, Fixed(*x, r.decimals + 1), col, r.row,
               kTrialWidth, HAlign::kRight);
      } else {
        g.Cell(f.text, "-", col, r.row, kTrialWidth, HAlign::kCenter);
      }
    }
    if (const Time* t = entry(all.Datetime, i)) {
      g.Cell(f.small, FormatTime(c, "DateTimes.MonthAndDay", *t), col, kDateRow, kTrialWidth,
             HAlign::kCenter, 0, -0.3);
      g.Cell(f.small, FormatTime(c, "DateTimes.HourAndMinute", *t), col, kTimeRow, kTrialWidth,
             HAlign::kCenter, 0, -0.3);
    }
    if (i < m.Trials.Used.R5.size()) {
      g.Cell(f.text, m.Trials.Used.R5[i] ? "+" : "-", col, kQualityRow, kTrialWidth,
             HAlign::kCenter);
    }
    // Without its excitation a trial's rates cannot be told apart: the cells stay empty.
    if (i < all.IsPrn.size()) {
      const bool prn = all.IsPrn[i];
      if (const auto* rates = entry(all.Blocking, i)) {
        g.Cell(f.small, artifactRatioText(*rates, prn), col, kBlockingRow, kTrialWidth,
               HAlign::kCenter, 0, -0.3);
      }
      if (const auto* rates = entry(all.Coughing, i)) {
        g.Cell(f.small, artifactRatioText(*rates, prn), col, kCoughingRow, kTrialWidth,
               HAlign::kCenter, 0, -0.3);
      }
    }
  }
  return reduced;
}

}  // namespace

std::vector<size_t> shownTrials(size_t count, const std::vector<int64_t>& indices) {
  std::vector<size_t> shown;
  // The scan follows trial order, whatever the order of the indices, and a repeated index adds
  // nothing; with more than six averaged trials the first six are kept.
  for (size_t i = 0; i < count && shown.size() < kTrialColumns; ++i) {
    const bool averaged =
        std::find(indices.begin(), indices.end(), static_cast<int64_t>(i)) != indices.end();
    if (count <= kTrialColumns || averaged) shown.push_back(i);
  }
  return shown;
}

std::string artifactRatioText(const report::RateMap& rates, bool prn) {
  auto rate = [&rates](int64_t hz) {
    auto it = rates.find(hz);
    // A non-finite rate counts as 0, so infinity does not become 99. With 12 at 5 Hz, nothing at
    // 10 and 130 at 20 the cell reads "12/0/99".
    const double v = it == rates.end() || !std::isfinite(it->second) ? 0 : it->second;
    return Fixed(std::min(v, 99.0), 0);
  };
  if (prn) return rate(5);
  return rate(5) + "/" + rate(10) + "/" + rate(20);
}

Status RenderDetails(const Context& module, const ModuleArgs& args, bool noTitle) {
  if (!args.fot) return Status();
  const report::FotReportParameters& fot = *args.fot;
  // One processable phase is enough for the table; the columns of the other stay blank between the
  // rules.
  if (!Processable(fot.Metrics.Pre) && !Processable(fot.Metrics.Post)) return Status();
  const report::TextCatalog& c = args.catalog;

  if (!noTitle) {
    const Face title{args.font, 12, colorBlack};
    module.Draw(TextBox(title, T(c, "Pages.Headers.Sections.Fot.Details"), 0, 0, HAlign::kLeft,
                        VAlign::kTop),
                15, -2);
  }
  Path rules;
  // Each rule lies at the top of its row, 4 mm above the bottom of the text: row 2 has its rule at
  // 16 and its text down to 20.
  for (int row = 2; row <= 18; ++row) {
    rules.MoveTo(11, kRows[row] + 16).LineTo(199, kRows[row] + 16);
  }
  rules.MoveTo(56, 8).LineTo(56, 84).MoveTo(127, 8).LineTo(127, 84);
  module.Stroke(rules, Pen{colorBlack, 0.2});

  const DetailFaces f{
      {args.font, 8, colorBlack}, {args.font, 8, colorBlue}, {args.font, 6, colorBlack}};
  const DetailGrid g(module, f);
  referenceColumns(g, fot, c);
  bool reduced_pre = false, reduced_post = false;
  if (Processable(fot.Metrics.Pre)) {
    reduced_pre = phaseBlock(g, *fot.Metrics.Pre, c, kPreMean, "Tables.Pre");
  }
  if (Processable(fot.Metrics.Post)) {
    reduced_post = phaseBlock(g, *fot.Metrics.Post, c, kPostMean, "Tables.Post");
  }

  if (!fot.References || fot.References->Models.IsNull()) return Status();
  std::string models = T(c, "Tables.Pred.Acc") + ": ";
  for (const model::ReferenceValuesModels& m : fot.References->Models) {
    models += m.Name + " (" + m.Scope + ") ";
  }
  models += "; " + T(c, "Details.Fot.Footnote.3");
  // Footnote boxes are 7 mm tall with the text at the bottom, so 81, 83 and 85 give lines ending
  // at 88, 90 and 92, below the table's end at 84.
  auto footnote = [&](const std::string& text, const Color& color, double y) {
    const Face face{args.font, 5, color};
    module.Draw(TextBox(face, text, 185, 7, HAlign::kLeft, VAlign::kBottom), 13, y);
  };
  footnote(models, colorBlack, 81);
  footnote(T(c, "Tables.Fot.Blue"), colorBlue, 83);
  if (reduced_pre || reduced_post) footnote(T(c, "Tables.Fot.Reduced"), colorBlack, 85);
  return Status();
}

}  // namespace pyra::render::fot
