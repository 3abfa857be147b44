#include <cmath>

#include "analysis/fot_reference/coefficients.h"
#include "analysis/fot_reference/curves.h"
#include "analysis/fot_reference/finite.h"
#include "analysis/fot_reference/models.h"
#include "analysis/numeric/gender.h"

namespace pyra::fot_reference {
namespace {

constexpr const char* kId = "Berger2021";
constexpr double kZ = 1.645;  // the limits of normal: 5th and 95th percentile

// The BMI range (kg/m2) within which the equation is used. Its terms are exponential in the
// BMI: past 40 a short adult's predictions leave what healthy lungs show (at 120 cm and BMI
// 50 AX5 9.8 kPa/L and Fres 31 Hz; at 140 cm and BMI 128 R5 9.6 kPa*s/L), and below 13 an
// adult of 180 cm is predicted a positive X5. Outside it, as without a weight, the adult
// has no FOT references.
constexpr double kMinBmi = 13;
constexpr double kMaxBmi = 40;

model::ReferenceValuesModels record() {
  return {.Doi = "10.1183/23120541.00560-2020",
          .Id = kId,
          .Name = "Berger et al. 2021",
          .Pmid = "33816605",
          .Scope = "R5, R20, X5, X10, R5-20, AX, Fres"};
}

}  // namespace

Result<model::FotReferences> Berger2021(std::string_view gender, double age, double height,
                                        double weight) {
  auto sex = numeric::GenderToInteger(gender);
  if (!sex.ok()) return sex.error();
  // The BMI term: without a weight the equation predicts a healthy adult's values for anyone.
  const double bmi = weight / (height * height);
  if (!(weight > 0 && bmi >= kMinBmi && bmi <= kMaxBmi)) return model::FotReferences{};
  const CoefficientTables& tables = FotCoefficients();

  model::FotReferences refs;
  refs.Models = {record()};
  CurvePoints r_pred, r_uln, r_lln, x_pred, x_uln, x_lln;

  for (const BergerRow& row : tables.berger2021) {
    const BergerRow::Sex& c = row.sex[*sex];
    const double lin = c.intercept + c.height * height + c.bmi * bmi;
    auto slot = accessFieldForNameBerger(row.name, refs);
    if (!slot.ok()) return slot.error();
    model::FotReferenceValue& v = **slot;
    v.Model = kId;
    v.Sd = c.sd;
    // Each quantity is log-normal after its own shift: R and AX unshifted, X by 4, the R
    // differences by 1. The equations work in hPa, the records in kPa.
    switch (row.kind) {
      case Kind::kR:
      case Kind::kAx:
        v.Pred = std::exp(lin) / 10;
        v.Uln = std::exp(std::log(10 * v.Pred) + kZ * c.sd) / 10;
        v.Lln = std::exp(std::log(10 * v.Pred) - kZ * c.sd) / 10;
        break;
      case Kind::kX:
        v.Pred = (std::exp(lin) - 4) / 10;
        v.Uln = (std::exp(std::log(10 * v.Pred + 4) + kZ * c.sd) - 4) / 10;
        v.Lln = (std::exp(std::log(10 * v.Pred + 4) - kZ * c.sd) - 4) / 10;
        break;
      case Kind::kDr:
        v.Pred = (std::exp(lin) - 1) / 10;
        v.Uln = (std::exp(std::log(10 * v.Pred + 1) + kZ * c.sd) - 1) / 10;
        v.Lln = (std::exp(std::log(10 * v.Pred + 1) - kZ * c.sd) - 1) / 10;
        break;
      case Kind::kFres:
        v.Pred = std::exp(lin);
        v.Uln = std::exp(std::log(10 * v.Pred) + kZ * c.sd) / 10;
        v.Lln = std::exp(std::log(10 * v.Pred) - kZ * c.sd) / 10;
        break;
    }
    if (row.kind == Kind::kR) {
      r_pred.Add(row.freq, v.Pred);
      r_uln.Add(row.freq, v.Uln);
      r_lln.Add(row.freq, v.Lln);
    } else if (row.kind == Kind::kX) {
      x_pred.Add(row.freq, v.Pred);
      x_lln.Add(row.freq, v.Lln);
      x_uln.Add(row.freq, v.Uln);
    }
  }

  // Before the fits, so that a value out of range is named as such.
  PYRA_RETURN_IF_ERROR(RequireFinite(refs));
  struct Curve {
    const CurvePoints& points;
    CurveModel model;
    double end;
    model::PlotXY& plot;
  };
  const Curve curves[] = {
      {r_pred, CurveModel::kExponential, 21, refs.Plots.R.Pred},
      {r_uln, CurveModel::kExponential, 21, refs.Plots.R.Uln},
      {r_lln, CurveModel::kExponential, 21, refs.Plots.R.Lln},
      {x_pred, CurveModel::kLogarithmic, 14, refs.Plots.X.Pred},
      {x_lln, CurveModel::kLogarithmic, 14, refs.Plots.X.Lln},
      {x_uln, CurveModel::kLogarithmic, 14, refs.Plots.X.Uln},
  };
  for (const Curve& c : curves) {
    auto fit = FitCurve(c.model, c.points);
    if (!fit.ok()) return fit.error();
    c.plot = SampleCurve(*fit, c.end);
  }
  PYRA_RETURN_IF_ERROR(RequireFinite(refs));
  return refs;
}

}  // namespace pyra::fot_reference
