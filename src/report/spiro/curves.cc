// The plots of one manoeuvre in whole millilitres, millilitres per second and milliseconds.

#include <cmath>
#include <cstdint>

#include "report/spiro/internal.h"

namespace pyra::report::spiro::internal {

namespace {

// Truncated toward zero; false when x has no int64 value.
bool truncated(double x, int64_t& out) {
  // 2^63: every double below it in magnitude converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(x) || !(std::fabs(x) < kLimit)) return false;
  out = static_cast<int64_t>(x);
  return true;
}

// The samples paired one to one; a list of another length belongs to no curve of this one.
std::optional<PlotXYInt> plot(const std::vector<double>& x, double x_scale,
                              const std::vector<double>& y, double y_scale) {
  if (x.empty() || x.size() != y.size()) return std::nullopt;
  PlotXYInt p;
  p.X.resize(x.size());
  p.Y.resize(y.size());
  for (size_t i = 0; i < x.size(); ++i) {
    if (!truncated(x[i] * x_scale, p.X[i]) || !truncated(y[i] * y_scale, p.Y[i])) {
      return std::nullopt;
    }
  }
  return p;
}

}  // namespace

std::optional<PlotXYInt> flowVolumePlot(const std::vector<double>& volume,
                                        const std::vector<double>& flow) {
  return plot(volume, 1000, flow, 1000);
}

std::optional<PlotXYInt> volumeTimePlot(const std::vector<double>& volume,
                                        const std::vector<double>& time) {
  return plot(time, 1, volume, 1000);
}

}  // namespace pyra::report::spiro::internal
