/*
 * Predicts a child's values from height and sex, with one limit each, then draws the resistance
 * and reactance curves. The loop fills the record row by row and collects the curve points on the
 * way. The fits need all those points, and the 5 Hz values need the fits, so the three stages must
 * keep their order.
 */
#include <cmath>

#include "analysis/fot_reference/coefficients.h"
#include "analysis/fot_reference/curves.h"
#include "analysis/fot_reference/finite.h"
#include "analysis/fot_reference/models.h"
#include "analysis/numeric/gender.h"

namespace pyra::fot_reference {
namespace {

constexpr const char* kId = "Colagero2013";
// With a single limit, about 5 % of a normal population lies beyond it.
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

// The height is in centimetres; byAge divides it by 100 only for Berger2021.
Result<model::FotReferences> Colagero2013(std::string_view gender, double height, double age) {
  auto sex = numeric::GenderToInteger(gender);
  if (!sex.ok()) return sex.error();
  const CoefficientTables& tables = FotCoefficients();

  model::FotReferences refs;
  refs.Models = {record()};
  RxCurvePoints curves;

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
      // With lin = 2 and sd = 0.2, Pred is e^2 / 10 = 0.739 and Uln is e^2.329 / 10 = 1.027.
      case Kind::kR:
        v.Pred = std::exp(lin) / 10;
        v.Uln = std::exp(std::log(10 * v.Pred) + kZ * row.sd) / 10;
        curves.r_pred.Add(row.freq, v.Pred);
        curves.r_uln.Add(row.freq, v.Uln);
        break;
      // With lin = 3.5 and sd = 0.2, Pred is (10 − 12.25) / 10 = −0.225. The limit adds 0.329 to
      // the root, so Lln is (10 − 14.66) / 10 = −0.466, further below zero.
      case Kind::kX:
        v.Pred = (10 - square(lin)) / 10;
        v.Lln = (10 - square(std::sqrt(10 - 10 * v.Pred) + kZ * row.sd)) / 10;
        curves.x_pred.Add(row.freq, v.Pred);
        curves.x_lln.Add(row.freq, v.Lln);
        break;
      case Kind::kAx:
        v.Pred = square(lin) / 10;
        v.Uln = square(std::sqrt(10 * v.Pred) + kZ * row.sd) / 10;
        break;
      case Kind::kFres:
        // Computed without the sex term that lin includes.
        v.Pred = row.intercept + row.height * height;
        v.Uln = v.Pred + kZ * row.sd;
        break;
      case Kind::kDr: return Error("Colagero2013: no equation for a resistance difference");
    }
  }

  // Before the fits, so that a value out of range is named as such.
  PYRA_RETURN_IF_ERROR(RequireFinite(refs));
  auto fits = FitRxCurves(curves, kCurveEnd, refs);
  if (!fits.ok()) return fits.error();

  // The equations start at 6 Hz; 5 Hz, the value the reports grade, is read off the curves.
  const auto& r6 = refs.Values.R6;
  const auto& x6 = refs.Values.X6;
  // Both are dereferenced below: the curves carry no spread, so the 6 Hz Sd is borrowed.
  if (!r6 || !x6) return Error("Colagero2013: the table lacks R6 or X6");
  refs.Values.R5 = model::FotReferenceValue{
      .Model = kId, .Sd = r6->Sd, .Pred = fits->r_pred.function(5), .Uln = fits->r_uln.function(5)};
  refs.Values.X5 = model::FotReferenceValue{
      .Model = kId, .Sd = x6->Sd, .Pred = fits->x_pred.function(5), .Lln = fits->x_lln.function(5)};
  PYRA_RETURN_IF_ERROR(RequireFinite(refs));
  return refs;
}

}  // namespace pyra::fot_reference
