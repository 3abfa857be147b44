#include <cmath>

#include "analysis/fot_reference/coefficients.h"
#include "analysis/fot_reference/curves.h"
#include "analysis/fot_reference/finite.h"
#include "analysis/fot_reference/models.h"
#include "analysis/numeric/gender.h"

namespace pyra::fot_reference {
namespace {

constexpr const char* kId = "Colagero2013";
constexpr double kZ = 1.645;
constexpr double kCurveEnd = 11;  // Hz

model::ReferenceValuesModels record() {
  return {.Doi = "10.1002/ppul.22699",
          .Id = kId,
          .Name = "Colagero et al. 2013",
          .Pmid = "23169525",
          .Scope = "R5, X5, R5-20, AX, Fres"};
}

double square(double v) { return v * v; }

}  // namespace

Result<model::FotReferences> Colagero2013(std::string_view gender, double height, double age) {
  auto sex = numeric::GenderToInteger(gender);
  if (!sex.ok()) return sex.error();
  const CoefficientTables& tables = FotCoefficients();

  model::FotReferences refs;
  refs.Models = {record()};
  CurvePoints r_pred, r_uln, x_pred, x_lln;

  for (const ColageroRow& row : tables.colagero2013) {
    const double lin = row.intercept + row.height * height + row.sex * *sex;
    auto slot = accessFieldForNameColagero(row.name, refs);
    if (!slot.ok()) return slot.error();
    model::FotReferenceValue& v = **slot;
    v.Model = kId;
    v.Sd = row.sd;
    // Children's equations give one limit each, on their own scales: R log-normal,
    // X normal on √(10 − 10·X), AX on √(10·AX), Fres linear.
    switch (row.kind) {
      case Kind::kR:
        v.Pred = std::exp(lin) / 10;
        v.Uln = std::exp(std::log(10 * v.Pred) + kZ * row.sd) / 10;
        r_pred.Add(row.freq, v.Pred);
        r_uln.Add(row.freq, v.Uln);
        break;
      case Kind::kX:
        v.Pred = (10 - square(lin)) / 10;
        v.Lln = (10 - square(std::sqrt(10 - 10 * v.Pred) + kZ * row.sd)) / 10;
        x_pred.Add(row.freq, v.Pred);
        x_lln.Add(row.freq, v.Lln);
        break;
      case Kind::kAx:
        v.Pred = square(lin) / 10;
        v.Uln = square(std::sqrt(10 * v.Pred) + kZ * row.sd) / 10;
        break;
      case Kind::kFres:
        v.Pred = row.intercept + row.height * height;
        v.Uln = v.Pred + kZ * row.sd;
        break;
      case Kind::kDr: return Error("Colagero2013: no equation for a resistance difference");
    }
  }

  // Before the fits, so that a value out of range is named as such.
  PYRA_RETURN_IF_ERROR(RequireFinite(refs));
  auto r_pred_fit = FitCurve(CurveModel::kQuadratic, r_pred);
  if (!r_pred_fit.ok()) return r_pred_fit.error();
  auto r_uln_fit = FitCurve(CurveModel::kQuadratic, r_uln);
  if (!r_uln_fit.ok()) return r_uln_fit.error();
  auto x_pred_fit = FitCurve(CurveModel::kLogarithmic, x_pred);
  if (!x_pred_fit.ok()) return x_pred_fit.error();
  auto x_lln_fit = FitCurve(CurveModel::kLogarithmic, x_lln);
  if (!x_lln_fit.ok()) return x_lln_fit.error();
  refs.Plots.R.Pred = SampleCurve(*r_pred_fit, kCurveEnd);
  refs.Plots.R.Uln = SampleCurve(*r_uln_fit, kCurveEnd);
  refs.Plots.X.Pred = SampleCurve(*x_pred_fit, kCurveEnd);
  refs.Plots.X.Lln = SampleCurve(*x_lln_fit, kCurveEnd);

  // The equations start at 6 Hz; 5 Hz, the value the reports grade, is read off the curves.
  const auto& r6 = refs.Values.R6;
  const auto& x6 = refs.Values.X6;
  if (!r6 || !x6) return Error("Colagero2013: the table lacks R6 or X6");
  refs.Values.R5 = model::FotReferenceValue{
      .Model = kId, .Sd = r6->Sd, .Pred = r_pred_fit->function(5), .Uln = r_uln_fit->function(5)};
  refs.Values.X5 = model::FotReferenceValue{
      .Model = kId, .Sd = x6->Sd, .Pred = x_pred_fit->function(5), .Lln = x_lln_fit->function(5)};
  PYRA_RETURN_IF_ERROR(RequireFinite(refs));
  return refs;
}

}  // namespace pyra::fot_reference
