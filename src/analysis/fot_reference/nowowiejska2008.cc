/*
 * Evaluates one height equation per coefficient row and writes the result through a pointer into
 * the references being built; resistance and reactance rows from 5 to 20 Hz are also collected as
 * curve points. The curve fits run after the loop because they need those points. The reactance
 * fits and the predicted resonance frequency then give the area, and the R5 and R20 records give
 * their difference. An error at any of these steps returns at once, so the caller gets no partly
 * filled references.
 */
#include <cmath>

#include "analysis/fot_reference/coefficients.h"
#include "analysis/fot_reference/curves.h"
#include "analysis/fot_reference/finite.h"
#include "analysis/fot_reference/models.h"
#include "analysis/numeric/gender.h"

namespace pyra::fot_reference {
namespace {

constexpr const char* kId = "Nowowiejska2008";
constexpr double kZ = 1.645;
constexpr double kCurveEnd = 21;  // Hz
// Only this band of the equations' frequencies shapes the curves.
constexpr double kCurveLowest = 5, kCurveHighest = 20;

model::ReferenceValuesModels record() {
  return {.Doi = "10.1002/ppul.20926",
          .Id = kId,
          .Name = "Nowowiejska et al. 2008",
          .Pmid = "18988256",
          .Scope = "R5, X5, R5-20, AX, Fres"};
}

}  // namespace

// With p0 = -3, p1 = 1 and F = 20 the two terms are about -20.09 and -11.95, so the integral is
// about -8.13: reactance below zero gives a negative result.
double calculateAXFromX(const model::FotReferenceValue& fres, double p0, double p1) {
  const double f = fres.Pred;
  return f * (p1 * std::log(f) - std::abs(p1) - std::abs(p0)) -
         5 * (p1 * std::log(5.0) - std::abs(p1) - std::abs(p0));
}

Result<model::FotReferences> Nowowiejska2008(std::string_view gender, double height, double age) {
  auto sex = numeric::GenderToInteger(gender);
  if (!sex.ok()) return sex.error();
  const CoefficientTables& tables = FotCoefficients();

  model::FotReferences refs;
  refs.Models = {record()};
  RxCurvePoints curves;

  for (const NowowiejskaRow& row : tables.nowowiejska2008) {
    // Indexed by GenderToInteger's code, so the table must hold F at 0 and M at 1.
    const NowowiejskaRow::Sex& c = row.sex[*sex];
    const double lin = c.intercept + c.height * height;
    auto slot = accessFieldForNameNowowiejska(row.name, refs);
    if (!slot.ok()) return slot.error();
    model::FotReferenceValue& v = **slot;
    v.Model = kId;
    v.Sd = c.sd;
    const bool on_curve = kCurveLowest <= row.freq && row.freq <= kCurveHighest;
    switch (row.kind) {
      case Kind::kR:
      case Kind::kFres:
        v.Pred = std::exp(lin);
        // The spread applies to the logarithm, so the limit is a multiple of the prediction: an sd
        // of 0.2 gives Pred * exp(0.329), about 1.39 times Pred.
        v.Uln = std::exp(std::log(v.Pred) + kZ * c.sd);
        if (row.kind == Kind::kR && on_curve) {
          curves.r_pred.Add(row.freq, v.Pred);
          curves.r_uln.Add(row.freq, v.Uln);
        }
        break;
      case Kind::kX:
        v.Pred = lin;
        v.Lln = lin - kZ * c.sd;
        if (on_curve) {
          curves.x_pred.Add(row.freq, v.Pred);
          curves.x_lln.Add(row.freq, v.Lln);
        }
        break;
      // The area and the resistance difference are derived after the loop, so a row for either is
      // an error.
      case Kind::kAx:
      case Kind::kDr: return Error("Nowowiejska2008: no equation for " + row.name);
    }
  }

  // Before the fits, so that a value out of range is named as such.
  PYRA_RETURN_IF_ERROR(RequireFinite(refs));
  auto fits = FitRxCurves(curves, kCurveEnd, refs);
  if (!fits.ok()) return fits.error();

  const auto& fres = refs.Values.Fres;
  const auto& r5 = refs.Values.R5;
  const auto& r20 = refs.Values.R20;
  if (!fres || !r5 || !r20) return Error("Nowowiejska2008: the table lacks FRES, R5 or R20");
  const auto& xp = fits->x_pred.parameters;
  const auto& xl = fits->x_lln.parameters;
  // Negated so that the area is positive. The lower limit of reactance encloses the larger area
  // and therefore gives the upper limit; both integrals end at the predicted resonance frequency.
  refs.Values.Ax5 = model::FotReferenceValue{.Model = kId,
                                             .Pred = -calculateAXFromX(*fres, xp[0], xp[1]),
                                             .Uln = -calculateAXFromX(*fres, xl[0], xl[1])};
  refs.Values.DR5R20 =
      model::FotReferenceValue{.Model = kId,
                               .Sd = std::sqrt(r5->Sd * r5->Sd + r20->Sd * r20->Sd),
                               .Pred = r5->Pred - r20->Pred,
                               .Uln = r5->Uln - r20->Pred};
  // Ax5 and DR5R20 were set after the first check.
  PYRA_RETURN_IF_ERROR(RequireFinite(refs));
  return refs;
}

}  // namespace pyra::fot_reference
