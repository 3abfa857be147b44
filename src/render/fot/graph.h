#pragma once

// The pieces of the FOT graph, open for tests: the vertical scale, the path texts of the
// curves and the filled graph template.
//
// The template's frequency axis is its y = 0; x runs at 40 units per hertz and y at 1000
// units per kPa*s/L divided by the scale s, upward negative, so the value axis spans
// +-0.4 s kPa*s/L.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/model/report_types.h"

namespace pyra::render::fot {

// The whole number s (at least 1) for which +-0.4 s kPa*s/L holds the largest absolute value
// of the reference curves (when `references` is given) and of both curves of each phase
// that has both. Values that are not finite are passed over.
double graphScale(const report::FotReportParameters& fot);

// "M x0,y0 x0,y0 x1,y1 ..." of the points (frequency in Hz, value in kPa*s/L) of the two
// lists; the first point stands twice. Points that are not finite are left out. A curve
// without points, or with fewer values than frequencies, gives "M 0,0", which draws nothing.
std::string convertXYReferenceData2Path(const std::vector<double>& x, const std::vector<double>& y,
                                        double s);
std::string convertXYCurveData2Path(const std::vector<double>& x, const std::vector<double>& y,
                                    double s);

// The path texts of the curves that exist, by placeholder name (R_50P, X_50P, R_95P, X_5P,
// R_PRE, X_PRE, R_POST, X_POST).
std::vector<std::pair<std::string, std::string>> graphPaths(const report::FotReportParameters& fot,
                                                            double s);

// The graph template with the paths and the PRE markers filled and every missing path made
// "M 0,0". A marker whose mean is absent, missingValue or not finite is taken out of the
// text, so it is never drawn.
std::string filledGraph(const report::FotReportParameters& fot,
                        const std::vector<std::pair<std::string, std::string>>& paths, double s);

// The text of the template with the element that holds "[name]" removed (the first such
// element; the text unchanged when there is none).
std::string withoutElementOf(std::string svg, const std::string& name);

}  // namespace pyra::render::fot
