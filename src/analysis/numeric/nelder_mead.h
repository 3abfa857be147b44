#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pyra::numeric {

// Nelder–Mead simplex minimisation with the adaptive coefficients for n parameters
// (reflection 1, expansion 1 + 2/n, contraction 0.75 - 1/(2n), shrink 1 - 1/n).
//
// The start simplex is x0 and, per coordinate j, x0 with kSimplexStep added to coordinate j.
// The search stops once the best value has not dropped by more than kConvergedDrop during
// kConvergedIterations consecutive iterations; there is no other limit. A NaN value ranks
// behind every number, so a NaN objective, a collapsed simplex or a region the simplex
// cannot leave all count as "no progress" and end the search by the same rule.
inline constexpr double kSimplexStep = 0.05;
inline constexpr double kConvergedDrop = 1e-10;
inline constexpr int kConvergedIterations = 100;

using Objective = std::function<double(std::span<const double> x)>;

struct Minimum {
  std::vector<double> x;  // the best point found
  double value = 0;       // the objective there (+inf when no point had a number)
  int64_t iterations = 0;
  int64_t evaluations = 0;
};

// x0 must not be empty.
Minimum NelderMead(const Objective& objective, std::span<const double> x0);

}  // namespace pyra::numeric
