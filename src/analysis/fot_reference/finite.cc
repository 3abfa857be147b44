/*
 * Checks a record's values and its six curves for NaN and infinity, and answers with one fixed
 * message.
 */
#include "analysis/fot_reference/finite.h"

#include <cmath>
#include <tuple>

namespace pyra::fot_reference {
namespace {

// Colagero2013 leaves one limit unset, so its default has to be finite too.
bool finite(const model::FotReferenceValue& v) {
  return std::isfinite(v.Sd) && std::isfinite(v.Pred) && std::isfinite(v.Uln) &&
         std::isfinite(v.Lln);
}

// An empty curve passes, which the check made before the fits relies on.
bool finite(const model::PlotXY& curve) {
  for (double x : curve.X) {
    if (!std::isfinite(x)) return false;
  }
  for (double y : curve.Y) {
    if (!std::isfinite(y)) return false;
  }
  return true;
}

}  // namespace

Status RequireFinite(const model::FotReferences& references) {
  const model::FotReferenceValues& values = references.Values;
  // Fields that hold no value are skipped.
  const bool values_finite = std::apply(
      [&](const auto&... f) {
        return ((!(values.*(f.member)) || finite(*(values.*(f.member)))) && ...);
      },
      model::FotReferenceValues::Fields());
  // Unlike the values, the curves are listed by hand, so a new one must be added here.
  const model::Plots& plots = references.Plots;
  if (!values_finite || !finite(plots.R.Pred) || !finite(plots.R.Uln) || !finite(plots.R.Lln) ||
      !finite(plots.X.Pred) || !finite(plots.X.Lln) || !finite(plots.X.Uln)) {
    return Error(kNotFiniteMessage);
  }
  return Status();
}

}  // namespace pyra::fot_reference
