#pragma once

// The curves of a spirometry manoeuvre as SVG path data for the graph templates: "M" and
// then blank-separated points "x,y" in whole numbers, one polyline.
//
// Flow/volume paths: x is the volume expired from the curve's highest volume in 10 mL, y the
// flow in 10 mL/s with the sign of the data (expiration negative, so upward in the template).
// Volume/time path: x the time in 10 ms, -100 at the window's first sample; y the volume
// below the curve's highest in 20 mL (0 at the top, negative below it).
//
// The inspiratory and resting paths scale their volumes by the BTPS factor (in hundredths)
// about a reference sample. A range that reaches past the plot is cut to the samples that
// exist in both lists; a reference sample or window start that does not exist gives the
// empty path "M", as does a curve without a plot.

#include <cstdint>
#include <string>
#include <vector>

#include "report/model/report_types.h"

namespace pyra::render::spiro {

// The forced expiration, FvcIndices.Start up to (not including) FvcIndices.End.
std::string getFVCurveEX(const report::SpiroFVCurve& curve);
// The inspiration before it, IvcbIndices.Start + 1 to IvcbIndices.End + 4.
std::string getFVCurveInB(const report::SpiroFVCurve& curve, int64_t btps);
// The inspiration after it, FvcIndices.End + 1 to the last sample but one.
std::string getFVCurveInA(const report::SpiroFVCurve& curve, int64_t btps);
// The resting breathing before the manoeuvre, sample 1 to IvcbIndices.Start.
std::string getFVCurveResting(const report::SpiroFVCurve& curve, int64_t btps);
// The first 17 s of the volume/time curve from 199 samples before the forced expiration.
std::string getVTCurve(const report::SpiroVTCurve& curve);

// The same paths as their points x0, y0, x1, y1, ..., each whole number as the nearest
// double (as the SVG reader reads the text): for drawing them without writing and reading
// the text. The resting curve is not drawn from points.
using PathPoints = std::vector<double>;
PathPoints fvCurveEXPoints(const report::SpiroFVCurve& curve);
PathPoints fvCurveInBPoints(const report::SpiroFVCurve& curve, int64_t btps);
PathPoints fvCurveInAPoints(const report::SpiroFVCurve& curve, int64_t btps);
PathPoints vtCurvePoints(const report::SpiroVTCurve& curve);

// Points as path data, "M" and "x,y" pairs, each number written so that it reads back as
// the same double.
std::string PathText(const PathPoints& points);

}  // namespace pyra::render::spiro
