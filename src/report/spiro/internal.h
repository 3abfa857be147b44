#pragma once

// The steps behind the spirometry report parameters, exposed for their tests; not an
// interface of the report (that is spiro.h and btps.h).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/environment.h"
#include "model/patient.h"
#include "model/references.h"
#include "model/units.h"
#include "report/model/report_types.h"
#include "report/spiro/btps.h"

namespace pyra::report::spiro::internal {

// --- BTPS ----------------------------------------------------------------------------------

// The embedded water-vapour table, decoded once. A program that skipped
// LoadWaterVapourTable and meets a broken table logs it and gets
// pyra::Abort("Cannot parse pH2O file data.").
const WaterVapourTable& getPH2OTable();

// The table key of a temperature: rounded to a whole degree (halves to even) and written
// with one decimal. A temperature that rounds to minus zero gives "0.0", not "-0.0".
std::string waterVapourKey(double celsius);

// The BTPS factor for inspired volumes:
//   310.15 / (273.15 + T) * (P - rh/100 * pH2O(T)) / (P - pH2O(37 C)),
// P in Pa from the pressure in mbar, rh 40 % when the humidity is absent. A temperature
// outside the table uses 0 Pa for pH2O(T).
double correctBTPSIn(const model::Temperature& temperature,
                     const model::BarometricPressure& pressure, const model::Humidity& humidity);

// --- Curves --------------------------------------------------------------------------------

// The flow/volume plot of one manoeuvre (x volume in mL, y flow in mL/s, truncated toward
// zero). Absent unless the volume curve is non-empty, the flow list has exactly as many
// samples and every sample fits an integer.
std::optional<PlotXYInt> flowVolumePlot(const std::vector<double>& volume,
                                        const std::vector<double>& flow);
// The volume/time plot (x time in ms, y volume in mL), under the same conditions.
std::optional<PlotXYInt> volumeTimePlot(const std::vector<double>& volume,
                                        const std::vector<double>& time);

// --- Grades --------------------------------------------------------------------------------

// Whether the two largest acceptable values (at least two) lie within the tolerance of the
// grade: 0.150, 0.200 and 0.250 L, for a child (6 years or younger) the larger of 0.100,
// 0.150 or 0.200 L and a tenth of the largest value.
bool getRepeatabilityGradeAB(std::vector<double> acceptable, bool child);
bool getRepeatabilityGradeC(std::vector<double> acceptable, bool child);
bool getRepeatabilityGradeD(std::vector<double> acceptable, bool child);

// "A" to "E" from the acceptable values; "U" with only usable ones, "F" with neither.
std::string calculateGrade(const std::vector<double>& acceptable, const std::vector<double>& usable,
                           bool child);

// The FEV1 and FVC grades of one phase; both absent without metrics or trials.
SpiroGrading getPreGrade(const SpiroReportParameters& params, const model::Patient& patient);
SpiroGrading getPostGrade(const SpiroReportParameters& params, const model::Patient& patient);

// --- PRE/POST changes ----------------------------------------------------------------------

// (nint(100 post) - nint(100 pre)) / |nint(100 pre)| x 100, halves away from zero; a fall
// is negative. Infinite or not a number when PRE is below 0.005 in magnitude.
double getDiffValuePercent(double pre, double post);

// --- z-scores ------------------------------------------------------------------------------

// ((v / pred)^l - 1) / (l s), the LMS z-score, with its tag. Absent when z is not finite.
std::optional<Zscore> getZScoreLS(const model::SpiroReferenceValueLlnLS& reference, double value);
// (v - pred) / sd, with its tag. Absent when z is not finite.
std::optional<Zscore> getZScoreSd(const model::SpiroReferenceValueLlnSd& reference, double value);

}  // namespace pyra::report::spiro::internal
