#pragma once

// The diagnostic page of a spirometry device verification: the whole recording in four
// plots (volume and flow over time, volume over flow, flow over volume), with every detected
// stroke drawn in its own colour and labelled with its inspiratory and expiratory volume.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "analysis/svg/svg.h"

namespace pyra::spiro_diagnostics {

// Page size in character cells (2304 x 1296 pixels).
inline constexpr double kPageWidth = 240;
inline constexpr double kPageHeight = 135;

// The sample indices of one stroke that the page shows.
struct Stroke {
  size_t volIdx = 0;    // start of the expiration
  size_t startItr = 0;  // end of the expiration
  size_t ivcIdxA = 0;   // end of the following inspiration
};

// One time plot: the whole y over x (ms, drawn in seconds) in black, then each stroke's
// samples volIdx to ivcIdxA in its colour and labelled with its volumes from vol. A stroke
// whose samples the signals do not hold in that order is left out; its colour stays unused.
svg::SubPlotDescription doSubPlot(std::span<const Stroke> strokes, std::span<const double> x,
                                  std::span<const double> y, std::span<const double> vol,
                                  std::string_view yAxisLabel);

// The page as a self-contained HTML document. time in ms, flow in l/s, vol in litres.
std::string SpiroVerificationPage(std::span<const Stroke> strokes, std::span<const double> time,
                                  std::span<const double> flow, std::span<const double> vol);

}  // namespace pyra::spiro_diagnostics
