#pragma once

// The GLI-2012 LMS equations: M (the median), S (the coefficient of variation) and L (the
// Box-Cox power) from height, age, ethnic group and the age splines.

#include "analysis/spiro_reference/spiro_reference.h"
#include "analysis/spiro_reference/tables.h"
#include "base/result.h"
#include "model/references.h"

namespace pyra::spiro_reference {

struct LmsLimit {
  double lln = 0;  // the 5th percentile
  double l = 0;
  double s = 0;
};

// L = q0 + q1·ln A + Lspline; S = exp(p0 + p1·ln A + p2·AfrAm + p3·NEAsia + p4·SEAsia +
// p5·Other + Sspline); LLN = M·(1 − 1.645·L·S)^(1/L), and M·exp(−1.645·S) for L = 0.
LmsLimit getLln(const EthnicityFlags& flags, double age, const GliEquation& eq,
                const SplineRow& splines, double m);

// The record of one quantity at a quarter-year age A (a lookup-table age).
Result<model::SpiroReferenceValueLlnLS> gliValue(const GliEquation& eq, const EthnicityFlags& flags,
                                                 double height, double age);

}  // namespace pyra::spiro_reference
