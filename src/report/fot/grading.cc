// The quality grade of each FOT phase and the PRE to POST changes of its means.

#include <cmath>

#include "report/fot/fot.h"
#include "report/fot/internal.h"

namespace pyra::report::fot {

namespace {

// A phase mean of X5 above this fails the phase (kPa·s/L).
constexpr double kFailedX5Above = -0.01;

enum class Phase { kPre, kPost };

std::optional<std::string> grade(const FotMetrics& m, double limit, Phase phase) {
  const auto& x5 = m.Mean.X5;
  if (x5 && x5->Value > kFailedX5Above) return "F";
  if (!m.Mean.R5) return std::nullopt;
  const double c = m.Mean.R5->Cov;
  const int64_t u = m.NumberOfTrialsUsable;
  if (u >= 3 && c <= limit) return "A";
  if (u >= 2) {
    if (c <= limit) return "B";
    if (c <= 1.5 * limit) return "C";
    if (c <= limit + limit) return "D";
    if (c <= 2.5 * limit) return "E";
  }
  // Too few usable trials, or a COV beyond every limit (or not a number).
  if (phase == Phase::kPre && u <= 0) return "F";
  return "U";
}

}  // namespace

namespace internal {

double covLimit(double age) { return age > 17 ? 0.10 : 0.15; }

std::optional<std::string> getPreGrade(const FotReportParameters& params,
                                       const model::Patient& patient) {
  const auto& pre = params.Metrics.Pre;
  if (!pre || pre->NumberOfTrials <= 0) return std::nullopt;
  return grade(*pre, covLimit(patient.Age), Phase::kPre);
}

std::optional<std::string> getPostGrade(const FotReportParameters& params,
                                        const model::Patient& patient) {
  const auto& post = params.Metrics.Post;
  if (!post || post->NumberOfTrialsUsable <= 0) return std::nullopt;
  return grade(*post, covLimit(patient.Age), Phase::kPost);
}

}  // namespace internal

FotGrading GetGrading(const FotReportParameters& params, const model::Patient& patient) {
  FotGrading g;
  const auto& pre = params.Metrics.Pre;
  const auto& post = params.Metrics.Post;
  g.Pre = internal::getPreGrade(params, patient);
  if (g.Pre && pre) {
    g.CurrentProcessable = pre->Processable;
    g.CurrentCount = pre->NumberOfTrials;
    g.Gradings.push_back(*g.Pre);
  }
  g.CurrentGrading = g.Pre;
  g.Post = internal::getPostGrade(params, patient);
  if (g.Post && post) {
    g.CurrentGrading = g.Post;
    g.CurrentProcessable = post->Processable;
    g.CurrentCount = post->NumberOfTrials;
    g.Gradings.push_back(*g.Post);
  }
  return g;
}

namespace internal {

double getDiffValue(double pre, double post) {
  // std::round takes halves away from zero.
  const double a = std::round(100 * pre);
  const double b = std::round(100 * post);
  return (b - a) / std::abs(a) * 100;
}

std::optional<double> getDiffValueHelper(const std::optional<FotMetric>& pre,
                                         const std::optional<FotMetric>& post) {
  if (!pre || !post) return std::nullopt;
  const double a = pre->Value, b = post->Value;
  // Positive is toward normal: a fall of a positive quantity, a rise of a negative one.
  // No change is 0, not the -0 that negating it would print.
  if (a > 0 && b > 0) return 0.0 - getDiffValue(a, b);
  if (a < 0 && b < 0) return getDiffValue(a, b) + 0.0;
  return std::nullopt;
}

}  // namespace internal

std::optional<FotPrePost> GetDiffValues(const FotReportParameters& params) {
  const auto& pre = params.Metrics.Pre;
  const auto& post = params.Metrics.Post;
  if (!pre || !post || !pre->Processable || !post->Processable) return std::nullopt;
  FotPrePost d;
  using internal::getDiffValueHelper;
  d.R5 = getDiffValueHelper(pre->Mean.R5, post->Mean.R5);
  d.R20 = getDiffValueHelper(pre->Mean.R20, post->Mean.R20);
  d.X5 = getDiffValueHelper(pre->Mean.X5, post->Mean.X5);
  d.Ax5 = getDiffValueHelper(pre->Mean.Ax5, post->Mean.Ax5);
  d.Fres = getDiffValueHelper(pre->Mean.Fres, post->Mean.Fres);
  return d;
}

}  // namespace pyra::report::fot
