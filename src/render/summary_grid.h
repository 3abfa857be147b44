#pragma once

// The cell grid of the FOT and spirometry summaries of page 1: nine columns at fixed x of
// the module, rows at the y each summary gives; every cell a 20 mm high box with its text
// on the box's bottom.

#include <optional>
#include <string>
#include <vector>

#include "render/core/canvas.h"
#include "render/core/fonts.h"

namespace pyra::render {

// The left edges of the nine columns (mm of the module): label, unit, predicted, limit,
// PRE value, PRE z-score, POST value, POST z-score, change.
inline constexpr double kSummaryColumns[] = {63, 76, 89, 103, 117, 131, 145, 160, 174};
inline constexpr int kSummaryColumnCount = 9;

class SummaryGrid {
 public:
  SummaryGrid(const Context& module, const FontFamily& font, std::vector<double> rows)
      : module_(module), font_(font), rows_(std::move(rows)) {}

  // A cell: a box `width` mm wide, text bottom-aligned, lifted by `lift` mm. An empty text
  // or a cell outside the grid draws nothing.
  void Cell(const std::string& text, int col, int row, HAlign h, double indent = 0,
            double points = 8, double lift = 0, double width = 10) const;

  // A number right-aligned with the 2 mm indent of the value columns; nothing when it is
  // not printable.
  void Number(std::optional<double> v, int decimals, int col, int row) const;

 private:
  const Context& module_;
  const FontFamily& font_;
  std::vector<double> rows_;
};

}  // namespace pyra::render
