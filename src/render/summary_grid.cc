/*
 * Fills the cells of a page 1 summary: Number formats a value and passes it to Cell, which sets it
 * as a text box at the column's x and the row's y.
 */
#include "render/summary_grid.h"

#include "render/texts.h"
#include "report/model/report_types.h"

namespace pyra::render {

void SummaryGrid::Cell(const std::string& text, int col, int row, HAlign h, double indent,
                       double points, double lift, double width) const {
  if (text.empty() || col < 0 || col >= kSummaryColumnCount || row < 0 ||
      static_cast<size_t>(row) >= rows_.size()) {
    return;
  }
  const Face face{font_, points, colorBlack};
  // Lift is subtracted from y: a row at 50 with lift 3 is drawn at 47.
  module_.Draw(TextBox(face, text, width, 20, h, VAlign::kBottom, indent), kSummaryColumns[col],
               rows_[static_cast<size_t>(row)] - lift);
}

void SummaryGrid::Number(std::optional<double> v, int decimals, int col, int row) const {
  if (const auto x = report::Printable(v)) Cell(Fixed(*x, decimals), col, row, HAlign::kRight, 2);
}

}  // namespace pyra::render
