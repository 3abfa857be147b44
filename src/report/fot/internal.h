#pragma once

// The steps behind the FOT report parameters, exposed for their tests and benchmarks; not an
// interface of the report (that is fot.h).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/numeric/fit.h"
#include "json/types.h"
#include "model/fot_values.h"
#include "model/patient.h"
#include "model/references.h"
#include "report/model/report_types.h"

namespace pyra::report::fot::internal {

// --- Averaging -----------------------------------------------------------------------------

// With `indices` (not null): the plain mean of every value, reported over those indices.
// Without: the mean of the (up to) three values nearest to the median of the values that are
// present, ties going to the smaller value, and their earliest positions in `values`.
// Absent when there is nothing to average.
std::optional<FotMedian> MeanOfThreeNearestToMedian(std::span<const double> values,
                                                    const std::vector<int64_t>* indices);

// The mean of a row: over the given trial indices (an index outside `values` and a
// missingValue entry pick nothing), or around the median when `indices` is null or empty.
// Sd is the sample standard deviation of the averaged values (0 for one value); Cov is
// Sd / Value, +infinity when both are 0.
std::optional<FotMetric> calculateMean(std::span<const double> values,
                                       const std::vector<int64_t>* indices);

// --- Trial classification ------------------------------------------------------------------

// Blocking or coughing level from a rate map (fraction of windows, by Hz): 0 when the rates
// at 5, 10 and 20 Hz are all below 0.1, 1 when all are below 0.5, else 2. A missing
// frequency reads 0.
int rateLevel(const json::Map<double>& rates);

enum class ArtifactClass { kNone, kArtifact, kSignificant };

// 10 x blocking level + coughing level sorted into its class.
ArtifactClass artifactClass(int artifact_code);

// The trial quality letter of a class: 'A', 'U' or 'N'.
char qualityLetter(ArtifactClass c);

// A trial with no or a minor artefact whose X5 and R5 means, where present, are within
// X5 <= -0.01 and R5 <= 4.
bool isUsable(int artifact_code, std::optional<double> x5, std::optional<double> r5);

// One trial's value of every row; absent where the trial has none. The age-gated rows (Fres
// and the four Ax rows) are always computed here; the caller decides whether to file them.
FotRows<std::optional<double>> trialValues(const model::FotValues& values);

// --- Curves --------------------------------------------------------------------------------

// R(p, f) = p0 + |p1| / atan(f). The reactance curve is the references' logarithmic one,
// fot_reference::LogarithmicModel.
double resistanceModel(double f, std::span<const double> p);

// The two-parameter model fitted from (1, 1) through (5, y5), (10, y10), (20, y20) and sampled
// from 4 Hz below 21 Hz by steps of 0.1, as the reference curves are. Absent when the fit fails
// or a sample is not finite.
std::optional<PlotXYFloat> fitCurve(const numeric::ModelFunction& model, double y5, double y10,
                                    double y20);

// --- Grades --------------------------------------------------------------------------------

// The R5 COV limit: 0.10 above 17 years, else 0.15.
double covLimit(double age);

std::optional<std::string> getPreGrade(const FotReportParameters& params,
                                       const model::Patient& patient);
std::optional<std::string> getPostGrade(const FotReportParameters& params,
                                        const model::Patient& patient);

// --- PRE/POST changes ----------------------------------------------------------------------

// The change toward normal in percent: absent unless both means exist with the same strict
// sign.
std::optional<double> getDiffValueHelper(const std::optional<FotMetric>& pre,
                                         const std::optional<FotMetric>& post);

// (nint(100 post) - nint(100 pre)) / |nint(100 pre)| x 100, halves away from zero. A PRE
// value below 0.005 in magnitude divides by zero: the result is then infinite or not a
// number, and is kept so.
double getDiffValue(double pre, double post);

// --- z-scores ------------------------------------------------------------------------------

// The z-score of one mean against one reference value: absent when either is absent.
std::optional<Zscore> getZScoresHelperFot(const std::optional<model::FotReferenceValue>& ref,
                                          std::string_view kind,
                                          const std::optional<FotMetric>& metric);

// The z value and range tag of `value` under the reference model `model_id` for a quantity of
// `kind` ("r", "dr", "x", "ax" or "fres"). An unknown model or kind gives neither; a z that is
// not a number gives neither (the value is left absent rather than stored as NaN).
Zscore getZScoreFot(std::string_view model_id, std::string_view kind, double sd, double pred,
                    double uln, double lln, double value);

}  // namespace pyra::report::fot::internal
