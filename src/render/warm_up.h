#pragma once

// What a thread keeps for its reports, made before the thread serves. Each thread lays text
// out through fonts of its own, and keeps its own laid-out labels, filled trial grids and
// z-score scales; the first report of a thread otherwise pays for all of them. Printing a
// whole report makes exactly what the pages use, at every size and weight they set, with
// no list of them to keep in step with the pages.

#include "base/result.h"

namespace pyra::render {

// Loads both report faces and sets a text in each, regular and bold, on the calling thread:
// a face that cannot be loaded is the error (and is logged, see getFont). Done once before
// the server's threads start, so that they do not wait on one another for the faces.
Status WarmUpFonts();

// The report languages the warm-up prints, one for each report face.
inline constexpr const char* kWarmUpLocales[] = {"en-us", "zh-cn"};

// Prints the measurement report of SampleVisit (render/sample_visit.h), which has every page
// and section, in each of kWarmUpLocales on the calling thread and discards it. The report data
// must be loaded (LoadReportData). An error when a report came back as the fallback report (the
// reason is logged by the printer).
Status WarmUpReports();

}  // namespace pyra::render
