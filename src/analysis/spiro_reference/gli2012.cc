/*
 * Evaluates the GLI-2012 equations for one quantity. gliValue picks the spline row of the age,
 * computes the median from it and passes both to getLln, which adds the spread, the skewness and
 * the lower limit.
 */
#include "analysis/spiro_reference/gli2012.h"

#include <fmt/format.h>

#include <cmath>

namespace pyra::spiro_reference {

// With l = 1, s = 0.1 and m = 4 the limit is 4 * (1 - 0.1645) = 3.342. If 1.645 * l * s exceeds 1,
// the logarithm gives NaN, which is returned as it is.
LmsLimit getLln(const EthnicityFlags& flags, double age, const GliEquation& eq,
                const SplineRow& splines, double m) {
  const double ln_age = std::log(age);
  const double l = eq.q[0] + eq.q[1] * ln_age + splines.l_spline;
  const double s =
      std::exp(eq.p[0] + eq.p[1] * ln_age + eq.p[2] * flags.afr_am + eq.p[3] * flags.ne_asia +
               eq.p[4] * flags.se_asia + eq.p[5] * flags.other + splines.s_spline);
  // L passes through 0 in some tables (older women's FEF75); the Box-Cox limit at 0 is the
  // log-normal one.
  const double lln =
      l == 0 ? m * std::exp(-1.645 * s) : std::exp(std::log(1 - 1.645 * l * s) / l + std::log(m));
  return {lln, l, s};
}

Result<model::SpiroReferenceValueLlnLS> gliValue(const GliEquation& eq, const EthnicityFlags& flags,
                                                 double height, double age) {
  const double step = (age - kSplineFirstAge) / kSplineStep;
  // The negated comparison also refuses a NaN age. An age between two rows is an error rather than
  // being rounded or interpolated, so callers round first.
  if (!(step >= 0) || step >= static_cast<double>(eq.splines.size()) || step != std::floor(step)) {
    return Error(fmt::format("GLI-2012 {}: no entry for age {:.2f}", eq.name, age));
  }
  const SplineRow& row = eq.splines[static_cast<size_t>(step)];
  const double m = std::exp(eq.a[0] + eq.a[1] * std::log(height) + eq.a[2] * std::log(age) +
                            eq.a[3] * flags.afr_am + eq.a[4] * flags.ne_asia +
                            eq.a[5] * flags.se_asia + eq.a[6] * flags.other + row.m_spline);
  const LmsLimit limit = getLln(flags, age, eq, row, m);
  return model::SpiroReferenceValueLlnLS{
      .L = limit.l, .LLN = limit.lln, .Model = "GLI2012", .Pred = m, .S = limit.s};
}

}  // namespace pyra::spiro_reference
