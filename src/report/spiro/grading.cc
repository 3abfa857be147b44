// The quality grades of FEV1 and FVC: how close the two largest acceptable manoeuvres of a
// phase lie together.

#include <algorithm>

#include "report/spiro/internal.h"
#include "report/spiro/spiro.h"

namespace pyra::report::spiro {

namespace {

constexpr double kChildAge = 6;

// Tolerances in litres: above 6 years, and the child's floor below a tenth of the largest.
struct Tolerance {
  double adult, child;
};
constexpr Tolerance kGradeAB{0.150, 0.100};
constexpr Tolerance kGradeC{0.200, 0.150};
constexpr Tolerance kGradeD{0.250, 0.200};

struct Spread {
  double largest = 0;
  double d = 0;  // largest - second largest
};

// The acceptable values sorted ascending; at least two.
Spread spread(const std::vector<double>& sorted) {
  const size_t n = sorted.size();
  return {sorted[n - 1], sorted[n - 1] - sorted[n - 2]};
}

double tolerance(const Tolerance& t, const Spread& s, bool child) {
  if (!child) return t.adult;
  const double tenth = s.largest / 10;
  return tenth > t.child ? tenth : t.child;
}

bool within(const Tolerance& t, std::vector<double> acceptable, bool child) {
  if (acceptable.size() < 2) return false;
  std::sort(acceptable.begin(), acceptable.end());
  const Spread s = spread(acceptable);
  return s.d <= tolerance(t, s, child);
}

// Age 6 counts as a child, 6.5 does not.
bool isChild(const model::Patient& patient) { return !(patient.Age > kChildAge); }

SpiroGrading phaseGrade(const std::optional<SpiroMetrics>& metrics, const model::Patient& patient) {
  SpiroGrading g;
  if (!metrics || metrics->NumberOfTrials <= 0) return g;
  const bool child = isChild(patient);
  g.Fev1 = internal::calculateGrade(metrics->Fev1Acceptable, metrics->Fev1Usable, child);
  g.Fvc = internal::calculateGrade(metrics->FvcAcceptable, metrics->FvcUsable, child);
  return g;
}

// A phase's grades join the visit's list, FVC first, only when the phase has both.
void lead(SpiroGradings& out, const SpiroGrading& grade, const SpiroMetrics& metrics) {
  out.CurrentGrading = grade;
  out.CurrentProcessable = metrics.Processable;
  out.CurrentCount = metrics.NumberOfTrials;
  if (grade.Fvc && grade.Fev1) {
    out.Gradings.push_back(*grade.Fvc);
    out.Gradings.push_back(*grade.Fev1);
  }
}

}  // namespace

namespace internal {

bool getRepeatabilityGradeAB(std::vector<double> acceptable, bool child) {
  return within(kGradeAB, std::move(acceptable), child);
}
bool getRepeatabilityGradeC(std::vector<double> acceptable, bool child) {
  return within(kGradeC, std::move(acceptable), child);
}
bool getRepeatabilityGradeD(std::vector<double> acceptable, bool child) {
  return within(kGradeD, std::move(acceptable), child);
}

std::string calculateGrade(const std::vector<double>& acceptable, const std::vector<double>& usable,
                           bool child) {
  if (acceptable.empty()) return usable.empty() ? "F" : "U";
  if (acceptable.size() == 1) return "E";
  if (getRepeatabilityGradeAB(acceptable, child)) return acceptable.size() >= 3 ? "A" : "B";
  if (getRepeatabilityGradeC(acceptable, child)) return "C";
  if (getRepeatabilityGradeD(acceptable, child)) return "D";
  return "E";
}

SpiroGrading getPreGrade(const SpiroReportParameters& params, const model::Patient& patient) {
  return phaseGrade(params.Metrics.Pre, patient);
}

SpiroGrading getPostGrade(const SpiroReportParameters& params, const model::Patient& patient) {
  return phaseGrade(params.Metrics.Post, patient);
}

}  // namespace internal

SpiroGradings GetGrading(const SpiroReportParameters& params, const model::Patient& patient) {
  SpiroGradings out;
  out.Pre = internal::getPreGrade(params, patient);
  if (params.Metrics.Pre) lead(out, *out.Pre, *params.Metrics.Pre);
  out.Post = internal::getPostGrade(params, patient);
  if (params.Metrics.Post) lead(out, *out.Post, *params.Metrics.Post);
  return out;
}

}  // namespace pyra::report::spiro
