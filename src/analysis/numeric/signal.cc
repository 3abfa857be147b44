/*
 * Computes the root mean square of a signal and locates its sign changes.
 */
#include "analysis/numeric/signal.h"

#include <limits>

namespace pyra::numeric {

double RMS(std::span<const double> list) {
  if (list.empty()) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0;
  for (double x : list) sum += x * x;
  return std::sqrt(sum / static_cast<double>(list.size()));
}

std::vector<size_t> GetZeroCrossings(std::span<const double> list) {
  std::vector<size_t> out;
  // Written as j + 1 because size() - 1 would wrap around for an empty list.
  for (size_t j = 0; j + 1 < list.size(); ++j) {
    if ((list[j] < 0) != (list[j + 1] < 0)) out.push_back(j);
  }
  return out;
}

}  // namespace pyra::numeric
